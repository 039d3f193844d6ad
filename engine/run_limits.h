#pragma once

#include <cstdint>
#include <optional>

// What a run may take of the machine.
struct RunLimits {
    // Bytes for reading the image and enlarging it; what the system has available when unset.
    std::optional<std::uint64_t> memoryBytes;
};
