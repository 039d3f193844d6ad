// The probe's questions to the CUDA runtime: versions, devices and their
// compute capabilities, and the free memory of the device the jobs use.
#include <cuda_runtime_api.h>

#include "cuda_probe.h"
#include "gpu_failure.h"
#include "gpu_memory.h"

namespace {

// Reads the error back and turns the GPU off when the context is lost.
bool succeeded(cudaError_t status)
{
    if (status == cudaSuccess)
        return true;
    noteCudaFailure(status, cudaGetErrorString(status), [] { cudaGetLastError(); });
    return false;
}

} // namespace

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
    // Every device keeps its place, also one whose properties fail, so that a
    // position in the list is the device's number.
    for (int device = 0; status == cudaSuccess && device < count; ++device) {
        cudaDeviceProp properties{};
        const cudaError_t propertiesStatus = cudaGetDeviceProperties(&properties, device);
        if (propertiesStatus == cudaSuccess)
            report.devices.push_back(CudaDeviceReport{properties.name, 10 * properties.major + properties.minor,
                                                      properties.totalGlobalMem, ""});
        else
            report.devices.push_back(CudaDeviceReport{"", 0, 0, cudaGetErrorString(propertiesStatus)});
    }
    cudaGetLastError(); // the failures above are answers, not errors for the next call
    return report;
}

const char* cudaArchitecturesOfBuild()
{
    return ZENTAVO_CUDA_ARCHITECTURES;
}

int cudaRuntimeVersionOfBuild()
{
    return CUDART_VERSION;
}

std::optional<DeviceMemory> queryCudaDeviceMemory(int device)
{
    std::size_t freeBytes = 0;
    std::size_t totalBytes = 0;
    // The runtime starts each thread on device 0.
    if (!succeeded(cudaSetDevice(device)) || !succeeded(cudaMemGetInfo(&freeBytes, &totalBytes)))
        return std::nullopt;
    return DeviceMemory{freeBytes, totalBytes, 0};
}
