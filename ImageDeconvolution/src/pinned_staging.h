#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

// The size of a backend's page-locked staging buffer: `wanted` bytes or, when
// the system is short of page-locked memory, the largest of wanted / 2,
// wanted / 4, ... down to `smallest` that allocate(bytes) gets; 0 when not
// even `smallest` can be had. Copies go through the buffer in pieces of its
// size, so a smaller one only costs speed.
inline std::size_t allocateStaging(std::size_t wanted, std::size_t smallest,
                                   const std::function<bool(std::size_t)>& allocate)
{
    for (std::size_t bytes = std::max(wanted, smallest);; bytes = std::max(bytes / 2, smallest)) {
        if (allocate(bytes))
            return bytes;
        if (bytes == smallest)
            return 0;
    }
}
