#pragma once

#include <cstdint>
#include <limits>

// Byte counts that stop at the largest value instead of wrapping round, so that
// a header's absurd claim gives an absurd estimate, never a small one.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t sum = a + b;
    return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

inline std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

template <typename... Factors>
std::uint64_t saturatingProduct(std::uint64_t first, Factors... rest)
{
    std::uint64_t product = first;
    ((product = saturatingMultiply(product, static_cast<std::uint64_t>(rest))), ...);
    return product;
}
