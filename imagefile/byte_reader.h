#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

// Bounds-checked reads of the unsigned integers and tags that file headers
// hold; a read past the end gives none.
class ByteReader {
public:
    ByteReader(const std::vector<unsigned char>& bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    std::size_t size() const { return bytes_.size(); }
    bool bigEndian() const { return bigEndian_; }
    bool has(std::size_t at, std::size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    bool matches(std::size_t at, std::string_view text) const
    {
        return has(at, text.size()) && std::memcmp(bytes_.data() + at, text.data(), text.size()) == 0;
    }
    // The `width`-byte (1 to 4) integer at `at`.
    std::optional<std::uint32_t> uint(std::size_t at, std::size_t width) const
    {
        const auto value = uint64(at, width <= 4 ? width : 0);
        return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
    }
    // The `width`-byte (1 to 8) integer at `at`.
    std::optional<std::uint64_t> uint64(std::size_t at, std::size_t width) const
    {
        if (width == 0 || width > 8 || !has(at, width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | bytes_[bigEndian_ ? at + i : at + width - 1 - i];
        return value;
    }

private:
    const std::vector<unsigned char>& bytes_;
    bool bigEndian_;
};
