#pragma once

#include <cstdint>
#include <optional>

struct DeviceMemory {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
};

// Free and total memory of the device the GPU path uses; none without a usable GPU.
std::optional<DeviceMemory> queryDeviceMemory();

// Device bytes the TV-L2 solver holds per pixel of the plane it deconvolves.
inline constexpr double kTvl2DeviceBytesPerPixel = 92.0;
