#pragma once

#include <cstdint>
#include <optional>

struct DeviceMemory {
    std::uint64_t freeBytes = 0;          // what CUDA has free; an OpenCL device's global memory (it tells no more)
    std::uint64_t totalBytes = 0;
    std::uint64_t largestBufferBytes = 0; // the largest single buffer the device allocates; 0: no limit of its own
};

// The memory of the device the jobs' GPU work runs on; none without a usable GPU.
std::optional<DeviceMemory> queryDeviceMemory();
// The same for CUDA device `device` (empty in a build without CUDA).
std::optional<DeviceMemory> queryCudaDeviceMemory(int device);

// Device bytes the TV-L2 solver holds per pixel of the plane it deconvolves (measured/derived from its buffers).
// Derived: the one-channel solver holds three float planes (the estimate and the shrunk differences h and v),
// two float planes of denominators and three complex planes (the kernel's transfer function, conj(OTF) times
// the observed spectrum, and the plane each step transforms in place): 3 * 4 + 2 * 4 + 3 * 8 = 44 bytes.
// The FFT library's work area is allowed for with two complex planes more: cuFFT's plan takes one for a plane
// of small prime factors, VkFFT's temporary buffer one where it needs one (sizes with a large prime factor need
// more), so 60 in all.
inline constexpr double kTvl2DeviceBytesPerPixel = 60.0;

// Device bytes a solver needs whatever the plane's size: cuFFT's kernels as they load into the context, the
// plans' own state, the difference spectra and the kernel taps. Allowed for, not measured.
inline constexpr double kTvl2DeviceFixedBytes = 256.0 * 1024.0 * 1024.0;

// The largest single buffer the solver of a rows x cols plane allocates: a complex plane, or VkFFT's temporary
// buffer, which is as large as the plane, and up to four times as large along a side VkFFT pads for Bluestein's
// algorithm (a length with a prime factor above 13). OpenCL devices cap single buffers
// (CL_DEVICE_MAX_MEM_ALLOC_SIZE), often at a quarter of their memory.
double tvl2LargestDeviceBufferBytes(long long rows, long long cols);
