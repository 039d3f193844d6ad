// The CUDA side of a build without CUDA: the probe finds no runtime, and a
// deconvolution on a CUDA device fails its job with a message instead of
// running (OpenCL devices still serve).
#include <stdexcept>

#include "cuda_probe.h"
#include "gpu_memory.h"
#include "tvl2_device.h"

std::optional<CudaSystemReport> queryCudaSystem()
{
    return std::nullopt;
}

const char* cudaArchitecturesOfBuild()
{
    return "";
}

int cudaRuntimeVersionOfBuild()
{
    return 0;
}

std::optional<DeviceMemory> queryCudaDeviceMemory(int)
{
    return std::nullopt;
}

std::unique_ptr<Tvl2Device> makeCudaTvl2Device(int, std::size_t)
{
    throw std::runtime_error("This build has no CUDA support");
}
