#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// How a failed GPU call leaves the GPU.
enum class GpuFailureKind {
    OutOfMemory, // the device had too little memory; a smaller run may fit
    ContextLost, // the process's CUDA context or the OpenCL device is gone: every later call fails the same way
    Failed,      // anything else; the next call may succeed
};

// The kind of a CUDA runtime status (cudaError_t's numbers). A lost context is
// one of the errors that CUDA's driver_types.h says leave the process in an
// inconsistent state until it is relaunched (an illegal address or
// instruction, a launch failure or timeout, a device assertion, a contained
// or external-device error, ...), or an uncorrectable ECC or NVLink error.
GpuFailureKind classifyCudaStatus(int status);

// A failed GPU call, with one line for the user.
class GpuFailure : public std::runtime_error {
public:
    GpuFailure(GpuFailureKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    GpuFailureKind kind() const { return kind_; }

private:
    GpuFailureKind kind_;
};

// The failure of a CUDA runtime call that returned `status` (`text` is the
// runtime's words for it). `readBack` first takes the error off the calling
// thread, so that the next solver on the thread does not report it again. A
// lost context turns the GPU off for the session (gpu_session.h).
GpuFailure cudaCallFailure(int status, const std::string& text, const std::function<void()>& readBack);

// The same for a call that cannot throw (a release): reads the error back and
// turns the GPU off when the context is lost.
void noteCudaFailure(int status, const std::string& text, const std::function<void()>& readBack);

// A CUDA runtime status with the runtime's words for it.
struct CudaStatus {
    int status = 0; // 0: success
    std::string text;
};

// The failure of a cuFFT call that returned `status`. cuFFT carries a CUDA
// runtime of its own, so an error its work caused is not on our runtime's
// thread state: `synchronizeStream` waits, through our runtime, for the
// stream the plan runs on and returns what that says, which tells whether the
// context went with it.
GpuFailure cufftCallFailure(int status, const char* text, const std::function<CudaStatus()>& synchronizeStream);

// The failure to get page-locked host memory for the transfers, which is the
// system's memory, not the GPU's.
GpuFailure pinnedMemoryFailure(const std::string& text);

// The kind of an OpenCL status (cl.h's numbers) returned by the call named
// `call`: a failed allocation is OutOfMemory; a device that is no longer
// available, or a queue whose work failed, is a lost device. Out of resources
// is a shortage when an object is created (clCreate...), the sign of a failed
// kernel when work is queued or waited for.
GpuFailureKind classifyOpenClStatus(int status, const std::string& call);

// cl.h's name for an OpenCL status ("CL_OUT_OF_RESOURCES"), or its number.
std::string openClStatusName(int status);

// The failure of the OpenCL call `call` that returned `status`; a lost device
// turns the GPU off for the session.
GpuFailure openClCallFailure(int status, const std::string& call);
