#pragma once

#include <cstdint>
#include <optional>

// What a run may take of the machine.
struct RunLimits {
    // Bytes for reading the image, enlarging it and (see writeBytesPerResultByte)
    // writing the result; what the system has available when unset.
    std::optional<std::uint64_t> memoryBytes;
    // The longest side of a tile, in pixels of each pass's input; 0 runs each
    // pass on the whole image as one tile. Chosen from the machine when unset.
    std::optional<int> tileSize;
    // GPU memory a run may use; what the device has free when unset.
    std::optional<std::uint64_t> deviceMemoryBytes;
    // Cores a run may use; all of OpenCV's when unset.
    std::optional<int> threads;
    // The largest single buffer the GPU allocates (0: no limit of its own); what the device says when unset.
    std::optional<std::uint64_t> deviceBufferBytes;
    // What writing the result takes beyond the result, per byte of it (its
    // format's writeBytesPerPixelByte); 0 leaves the write out of the plan.
    double writeBytesPerResultByte = 0.0;
};
