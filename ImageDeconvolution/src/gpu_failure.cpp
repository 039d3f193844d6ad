#include "gpu_failure.h"

#include <algorithm>

#include "gpu_session.h"

namespace {

// cudaError_t values; the header is not needed to name them.
constexpr int kCudaErrorMemoryAllocation = 2;
constexpr int kStickyCudaErrors[] = {
    214, // cudaErrorECCUncorrectable
    700, // cudaErrorIllegalAddress
    702, // cudaErrorLaunchTimeout
    710, // cudaErrorAssert
    714, // cudaErrorHardwareStackError
    715, // cudaErrorIllegalInstruction
    716, // cudaErrorMisalignedAddress
    717, // cudaErrorInvalidAddressSpace
    718, // cudaErrorInvalidPc
    719, // cudaErrorLaunchFailure
};

constexpr int kCufftAllocFailed = 2; // CUFFT_ALLOC_FAILED

std::string lostContextMessage(const std::string& text)
{
    return "The GPU stopped working (" + text + "); it is turned off until the program restarts, and the CPU "
           "can run this instead";
}

GpuFailure failureOf(int status, const std::string& text)
{
    switch (classifyCudaStatus(status)) {
    case GpuFailureKind::ContextLost: {
        const std::string message = lostContextMessage(text);
        turnOffGpu(message);
        return GpuFailure(GpuFailureKind::ContextLost, message);
    }
    case GpuFailureKind::OutOfMemory:
        return GpuFailure(GpuFailureKind::OutOfMemory, "The GPU ran out of memory (" + text + ")");
    case GpuFailureKind::Failed:
        break;
    }
    return GpuFailure(GpuFailureKind::Failed, "GPU error: " + text);
}

} // namespace

GpuFailureKind classifyCudaStatus(int status)
{
    if (status == kCudaErrorMemoryAllocation)
        return GpuFailureKind::OutOfMemory;
    if (std::find(std::begin(kStickyCudaErrors), std::end(kStickyCudaErrors), status) != std::end(kStickyCudaErrors))
        return GpuFailureKind::ContextLost;
    return GpuFailureKind::Failed;
}

GpuFailure cudaCallFailure(int status, const std::string& text, const std::function<void()>& readBack)
{
    readBack();
    return failureOf(status, text);
}

void noteCudaFailure(int status, const std::string& text, const std::function<void()>& readBack)
{
    readBack();
    failureOf(status, text);
}

GpuFailure cufftCallFailure(int status, const char* text, int runtimeStatus, const std::string& runtimeText)
{
    if (runtimeStatus != 0 && classifyCudaStatus(runtimeStatus) == GpuFailureKind::ContextLost)
        return failureOf(runtimeStatus, runtimeText);
    if (status == kCufftAllocFailed)
        return GpuFailure(GpuFailureKind::OutOfMemory, std::string("The GPU ran out of memory (cuFFT ") + text + ")");
    return GpuFailure(GpuFailureKind::Failed, std::string("GPU error: cuFFT ") + text);
}
