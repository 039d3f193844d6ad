#include <stdexcept>
#include <string>

#include "cuda_probe.h"
#include "cuda_tvl2_backend.h"
#include "tvl2_device.h"

// Builds the CUDA-backed TV-L2 device on the given device number; cuFFT must already be loaded, or
// this throws a runtime_error naming the library file.
std::unique_ptr<Tvl2Device> makeCudaTvl2Device(int cudaDevice, std::size_t stagingBytes)
{
    const CufftEntryPoints* entryPoints = cufftEntryPoints();
    if (!entryPoints)
        throw std::runtime_error(std::string("GPU error: the cuFFT library (") + cufftLibraryName() +
                                 ") is not loaded");
    return std::make_unique<Tvl2DeviceOf<CudaBackend>>(*entryPoints, cudaDevice, stagingBytes);
}
