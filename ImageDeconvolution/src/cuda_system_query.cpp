// The probe's questions to the CUDA runtime: versions, devices and their
// compute capabilities.
#include <cuda_runtime_api.h>

#include "cuda_probe.h"
#include "gpu_memory.h"

std::optional<CudaSystemReport> queryCudaSystem()
{
    CudaSystemReport report;
    if (cudaDriverGetVersion(&report.driverVersion) != cudaSuccess)
        report.driverVersion = 0;
    cudaRuntimeGetVersion(&report.runtimeVersion);
    int count = 0;
    const cudaError_t status = cudaGetDeviceCount(&count);
    report.deviceCountStatus = static_cast<int>(status);
    report.deviceCountError = cudaGetErrorString(status);
    for (int device = 0; status == cudaSuccess && device < count; ++device) {
        cudaDeviceProp properties{};
        if (cudaGetDeviceProperties(&properties, device) != cudaSuccess)
            continue;
        report.devices.push_back(CudaDeviceReport{properties.name, 10 * properties.major + properties.minor});
    }
    return report;
}

const char* cudaArchitecturesOfBuild()
{
    return ZENTAVO_CUDA_ARCHITECTURES;
}

std::optional<DeviceMemory> queryDeviceMemory()
{
    if (!gpuAvailable || cufftMissing)
        return std::nullopt;
    std::size_t freeBytes = 0;
    std::size_t totalBytes = 0;
    // The runtime starts each thread on device 0, which may not be the one the probe chose.
    if (cudaSetDevice(cudaDeviceForJobs()) != cudaSuccess || cudaMemGetInfo(&freeBytes, &totalBytes) != cudaSuccess) {
        cudaGetLastError(); // an answer, not an error for the next call
        return std::nullopt;
    }
    return DeviceMemory{freeBytes, totalBytes};
}
