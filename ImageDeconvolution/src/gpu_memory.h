#pragma once

#include <cstdint>
#include <optional>

struct DeviceMemory {
    std::uint64_t freeBytes = 0;
    std::uint64_t totalBytes = 0;
};

// Free and total memory of the device the GPU path uses; none without a usable GPU.
std::optional<DeviceMemory> queryDeviceMemory();

// Device bytes the TV-L2 solver holds per pixel of the plane it deconvolves (measured/derived from its buffers).
// Derived: the one-channel solver holds three float planes (the estimate and the shrunk differences h and v),
// two float planes of denominators and three complex planes (the kernel's transfer function, conj(OTF) times
// the observed spectrum, and the plane each step transforms in place): 3 * 4 + 2 * 4 + 3 * 8 = 44 bytes.
// cuFFT's work area for the plan is allowed for with two complex planes more (one is what a plane of small
// prime factors takes; sizes with a large prime factor need more), so 60 in all.
inline constexpr double kTvl2DeviceBytesPerPixel = 60.0;

// Device bytes a solver needs whatever the plane's size: cuFFT's kernels as they load into the context, the
// plans' own state, the difference spectra and the kernel taps. Allowed for, not measured.
inline constexpr double kTvl2DeviceFixedBytes = 256.0 * 1024.0 * 1024.0;
