/*
 * Reports the memory of the device the jobs use and sizes the solver's largest buffer; an OpenCL
 * device gives its global memory as both free and total, since it tells nothing finer.
 */
#include "gpu_memory.h"

#include "compute_devices.h"
#include "cuda_probe.h"
#include "gpu_session.h"
#include "opencl_devices.h"
#include "tvl2_types.h"

namespace {

// Whether VkFFT transforms a side of `length` with its own radices (2 to 13) rather than by Bluestein's algorithm.
bool vkfftRadixLength(long long length)
{
    // Strips factors 2 to 13: 720 reaches 1, while 34 stops at 17; 0 never enters the loop and
    // fails.
    for (const long long prime : {2, 3, 5, 7, 11, 13})
        while (length > 1 && length % prime == 0)
            length /= prime;
    return length == 1;
}

} // namespace

std::optional<DeviceMemory> queryDeviceMemory()
{
    if (gpuTurnedOff())
        return std::nullopt;
    const ComputeDevice device = gpuDeviceForJobs();
    if (device.api == DeviceApi::Cuda) {
        if (!gpuAvailable || cufftMissing)
            return std::nullopt;
        return queryCudaDeviceMemory(device.index);
    }
    const std::optional<OpenClDeviceReport> report = findOpenClDevice(device.platform, device.index);
    if (!report)
        return std::nullopt;
    return DeviceMemory{report->globalMemoryBytes, report->globalMemoryBytes, report->largestBufferBytes};
}

double tvl2LargestDeviceBufferBytes(long long rows, long long cols)
{
    // One side needing Bluestein is enough: 720 x 34 gets four times the plane's bytes.
    const double padding = vkfftRadixLength(rows) && vkfftRadixLength(cols) ? 1.0 : 4.0;
    return static_cast<double>(rows) * static_cast<double>(cols) * sizeof(Complex) * padding;
}
