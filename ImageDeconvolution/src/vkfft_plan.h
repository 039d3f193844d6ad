#pragma once

#include <cstdint>
#include <memory>

#include "opencl_api.h"

// A complex-to-complex single-precision FFT of VkFFT's OpenCL backend, in
// place in one buffer: 1-D over `cols` values when `rows` is 0, else 2-D over
// rows x cols values (row-major). The forward transform has FFTW's and cuFFT's
// sign; the inverse is unnormalised. VkFFT writes and compiles its kernels
// when the plan is made (OpenCL drivers cache the compiled programs), and may
// allocate a temporary buffer as large as the data (four-step and Bluestein
// sizes). This is the only file that includes VkFFT's header, whose
// compilation is slow.
class VkfftPlan {
public:
    // Returns the plan, or null with VkFFT's status in `status`.
    static std::unique_ptr<VkfftPlan> create(cl_context context, cl_device_id device, cl_command_queue queue, int rows,
                                             int cols, int& status);
    ~VkfftPlan();
    VkfftPlan(const VkfftPlan&) = delete;
    VkfftPlan& operator=(const VkfftPlan&) = delete;

    // Queues the transform of `buffer` (kCufftForward or kCufftInverse) on
    // `queue`; returns VkFFT's status, 0 on success.
    int transform(cl_command_queue queue, cl_mem buffer, int direction);

    // Device bytes of the temporary buffer VkFFT allocated for the plan; 0 when it needs none.
    std::uint64_t temporaryBytes() const;

private:
    struct Application;
    explicit VkfftPlan(std::unique_ptr<Application> application);
    std::unique_ptr<Application> application_;
};

// VkFFT's words for one of its statuses; whether it failed to allocate device memory.
const char* vkfftStatusText(int status);
bool vkfftOutOfMemory(int status);
