#pragma once

#include <cstddef>

// Eight floats, read and written in place at any alignment, for loops that sum
// many terms in registers or rearrange elements, which the compiler does not
// vectorise well on its own. Arithmetic on them is lane by lane, each lane the
// same single-precision operation as a scalar loop's, so results equal the
// scalar ones.
using Lanes = float __attribute__((vector_size(32), aligned(alignof(float)), may_alias));
using LaneIndices = int __attribute__((vector_size(32)));
inline constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);

// The eight floats from `first` on.
inline Lanes& lanesAt(float* first)
{
    return *reinterpret_cast<Lanes*>(first);
}

inline const Lanes& lanesAt(const float* first)
{
    return *reinterpret_cast<const Lanes*>(first);
}
