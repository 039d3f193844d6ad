/*
 * Turns failed CUDA, cuFFT and OpenCL calls into GpuFailure exceptions that carry one line for the
 * user. Each status is classified as out of memory, a lost context or another failure, then worded
 * by failureOf, which for a lost context first turns the GPU off for the session. For cuFFT
 * failures, the stream's runtime status decides whether the context was lost before cuFFT's own
 * code is read.
 */
#include "gpu_failure.h"

#include <algorithm>
#include <utility>

#include "gpu_session.h"

namespace {

// cudaError_t values; the header is not needed to name them.
constexpr int kCudaErrorMemoryAllocation = 2;
// Any of these makes classifyCudaStatus answer ContextLost; the order does not matter to the
// search.
constexpr int kStickyCudaErrors[] = {
    214, // cudaErrorECCUncorrectable
    220, // cudaErrorNvlinkUncorrectable
    226, // cudaErrorContained
    700, // cudaErrorIllegalAddress
    702, // cudaErrorLaunchTimeout
    710, // cudaErrorAssert
    714, // cudaErrorHardwareStackError
    715, // cudaErrorIllegalInstruction
    716, // cudaErrorMisalignedAddress
    717, // cudaErrorInvalidAddressSpace
    718, // cudaErrorInvalidPc
    719, // cudaErrorLaunchFailure
    721, // cudaErrorTensorMemoryLeak
    810, // cudaErrorMpsClientTerminated
    911, // cudaErrorExternalDevice
};

constexpr int kCufftAllocFailed = 2; // CUFFT_ALLOC_FAILED

// OpenCL statuses, from cl.h.
const std::pair<int, const char*> kOpenClStatusNames[] = {
    {-1, "CL_DEVICE_NOT_FOUND"},
    {-2, "CL_DEVICE_NOT_AVAILABLE"},
    {-3, "CL_COMPILER_NOT_AVAILABLE"},
    {-4, "CL_MEM_OBJECT_ALLOCATION_FAILURE"},
    {-5, "CL_OUT_OF_RESOURCES"},
    {-6, "CL_OUT_OF_HOST_MEMORY"},
    {-7, "CL_PROFILING_INFO_NOT_AVAILABLE"},
    {-11, "CL_BUILD_PROGRAM_FAILURE"},
    {-14, "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST"},
    {-30, "CL_INVALID_VALUE"},
    {-33, "CL_INVALID_DEVICE"},
    {-34, "CL_INVALID_CONTEXT"},
    {-36, "CL_INVALID_COMMAND_QUEUE"},
    {-38, "CL_INVALID_MEM_OBJECT"},
    {-45, "CL_INVALID_PROGRAM_EXECUTABLE"},
    {-46, "CL_INVALID_KERNEL_NAME"},
    {-48, "CL_INVALID_KERNEL"},
    {-51, "CL_INVALID_ARG_SIZE"},
    {-52, "CL_INVALID_KERNEL_ARGS"},
    {-54, "CL_INVALID_WORK_GROUP_SIZE"},
    {-61, "CL_INVALID_BUFFER_SIZE"},
    {-63, "CL_INVALID_GLOBAL_WORK_SIZE"},
    {-1001, "CL_PLATFORM_NOT_FOUND_KHR"},
};
// The statuses classifyOpenClStatus singles out; any other number, named in the table or not, is
// Failed.
constexpr int kClMemObjectAllocationFailure = -4;
constexpr int kClOutOfResources = -5;
constexpr int kClOutOfHostMemory = -6;
constexpr int kClInvalidBufferSize = -61;
constexpr int kClDeviceNotAvailable = -2;
constexpr int kClExecStatusErrorForEvents = -14;
constexpr int kClInvalidCommandQueue = -36;

std::string lostContextMessage(const std::string& text)
{
    return "The GPU stopped working (" + text + "); it is turned off until the program restarts, and the CPU "
           "can run this instead";
}

// Every ContextLost built in this file passes through here, so the message given to turnOffGpu is
// the same text the exception carries, and later openJobsDevice calls throw with it.
GpuFailure failureOf(GpuFailureKind kind, const std::string& text)
{
    switch (kind) {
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
    // Allocation failure is tested first and is not in the sticky list: 700 gives ContextLost, 2
    // gives OutOfMemory, and an unlisted status such as 1 gives Failed.
    if (status == kCudaErrorMemoryAllocation)
        return GpuFailureKind::OutOfMemory;
    if (std::find(std::begin(kStickyCudaErrors), std::end(kStickyCudaErrors), status) != std::end(kStickyCudaErrors))
        return GpuFailureKind::ContextLost;
    return GpuFailureKind::Failed;
}

GpuFailure cudaCallFailure(int status, const std::string& text, const std::function<void()>& readBack)
{
    // readBack runs before classification, so the thread's error is cleared in every case, a lost
    // context included.
    readBack();
    return failureOf(classifyCudaStatus(status), text);
}

void noteCudaFailure(int status, const std::string& text, const std::function<void()>& readBack)
{
    readBack();
    // The returned failure is dropped; the call matters only for turning the GPU off on a lost
    // context.
    failureOf(classifyCudaStatus(status), text);
}

GpuFailure cufftCallFailure(int status, const char* text, const std::function<CudaStatus()>& synchronizeStream)
{
    // A sticky runtime error wins whatever cuFFT returned; a non-sticky one is ignored and cuFFT's
    // status decides, and those two outcomes bypass failureOf, so they never turn the GPU off.
    const CudaStatus runtime = synchronizeStream();
    if (runtime.status != 0 && classifyCudaStatus(runtime.status) == GpuFailureKind::ContextLost)
        return failureOf(GpuFailureKind::ContextLost, runtime.text);
    if (status == kCufftAllocFailed)
        return GpuFailure(GpuFailureKind::OutOfMemory, std::string("The GPU ran out of memory (cuFFT ") + text + ")");
    return GpuFailure(GpuFailureKind::Failed, std::string("GPU error: cuFFT ") + text);
}

GpuFailure pinnedMemoryFailure(const std::string& text)
{
    // Reported as Failed, and never turns the GPU off.
    return GpuFailure(GpuFailureKind::Failed, "The system has too little page-locked memory for the GPU's "
                                              "transfers (" + text + ")");
}

GpuFailureKind classifyOpenClStatus(int status, const std::string& call)
{
    switch (status) {
    case kClMemObjectAllocationFailure:
    case kClOutOfHostMemory:
    case kClInvalidBufferSize:
        return GpuFailureKind::OutOfMemory;
    case kClOutOfResources:
        // rfind at position 0 tests for a prefix: CL_OUT_OF_RESOURCES from clCreateBuffer is
        // OutOfMemory, and from clEnqueueNDRangeKernel or clFinish it is ContextLost.
        return call.rfind("clCreate", 0) == 0 ? GpuFailureKind::OutOfMemory : GpuFailureKind::ContextLost;
    case kClDeviceNotAvailable:
    case kClExecStatusErrorForEvents:
    case kClInvalidCommandQueue:
        return GpuFailureKind::ContextLost;
    default:
        return GpuFailureKind::Failed;
    }
}

std::string openClStatusName(int status)
{
    // A status missing from the table, such as -9999, is worded as "OpenCL error -9999".
    for (const auto& [number, name] : kOpenClStatusNames)
        if (number == status)
            return name;
    return "OpenCL error " + std::to_string(status);
}

GpuFailure openClCallFailure(int status, const std::string& call)
{
    return failureOf(classifyOpenClStatus(status, call), openClStatusName(status) + " in " + call);
}
