#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// How a failed CUDA call leaves the GPU.
enum class GpuFailureKind {
    OutOfMemory, // the device had too little memory; a smaller run may fit
    ContextLost, // the process's CUDA context is gone: every later call fails the same way
    Failed,      // anything else; the next call may succeed
};

// The kind of a CUDA runtime status (cudaError_t's numbers). A lost context is
// one of the errors the runtime calls sticky: an illegal address or
// instruction, a launch failure or timeout, a device assertion, an
// uncorrectable ECC error.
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

// The failure of a cuFFT call that returned `status`; `runtimeStatus` is the
// CUDA error the call left on the thread (0 for none), read back by the caller,
// which decides whether the context went with it.
GpuFailure cufftCallFailure(int status, const char* text, int runtimeStatus, const std::string& runtimeText);
