/*
 * Wraps VkFFT's OpenCL backend behind the VkfftPlan interface. create fills a VkFFT configuration
 * from the caller's context, device, queue and sizes, then initialises a VkFFT application, and
 * hands it to a new plan only when initialisation succeeds. The hidden Application keeps the
 * OpenCL handles at fixed heap addresses, because the configuration and the launch parameters pass
 * VkFFT pointers to them. transform rewrites the stored queue before each append. The macros above
 * the include send every OpenCL call inside VkFFT's header through openClApi(), so they must come
 * before that include.
 */
#include "vkfft_plan.h"

#include "cufft_library.h"

// VkFFT calls the OpenCL API by name; here every such call goes through the
// table of the loaded ICD loader instead, so the program links no OpenCL
// library (opencl_api.h).
#define clBuildProgram(...) openClApi()->clBuildProgram(__VA_ARGS__)
#define clCreateBuffer(...) openClApi()->clCreateBuffer(__VA_ARGS__)
#define clCreateCommandQueue(...) openClApi()->clCreateCommandQueue(__VA_ARGS__)
#define clCreateKernel(...) openClApi()->clCreateKernel(__VA_ARGS__)
#define clCreateProgramWithBinary(...) openClApi()->clCreateProgramWithBinary(__VA_ARGS__)
#define clCreateProgramWithSource(...) openClApi()->clCreateProgramWithSource(__VA_ARGS__)
#define clEnqueueNDRangeKernel(...) openClApi()->clEnqueueNDRangeKernel(__VA_ARGS__)
#define clEnqueueWriteBuffer(...) openClApi()->clEnqueueWriteBuffer(__VA_ARGS__)
#define clFinish(...) openClApi()->clFinish(__VA_ARGS__)
#define clGetDeviceInfo(...) openClApi()->clGetDeviceInfo(__VA_ARGS__)
#define clGetProgramBuildInfo(...) openClApi()->clGetProgramBuildInfo(__VA_ARGS__)
#define clGetProgramInfo(...) openClApi()->clGetProgramInfo(__VA_ARGS__)
#define clReleaseCommandQueue(...) openClApi()->clReleaseCommandQueue(__VA_ARGS__)
#define clReleaseKernel(...) openClApi()->clReleaseKernel(__VA_ARGS__)
#define clReleaseMemObject(...) openClApi()->clReleaseMemObject(__VA_ARGS__)
#define clReleaseProgram(...) openClApi()->clReleaseProgram(__VA_ARGS__)
#define clSetKernelArg(...) openClApi()->clSetKernelArg(__VA_ARGS__)

// Must precede the include, as the macros above must, since vkFFT.h reads both when it is
// compiled.
#define VKFFT_BACKEND 3 // OpenCL
#include <vkFFT.h>

// Owns a VkFFT application together with the handles it points to; copying is deleted because a
// copy would free the same application twice and leave its pointers aimed at the original's
// fields.
struct VkfftPlan::Application {
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // This also runs when initializeVkFFT fails, since create then lets the unique_ptr destroy the
    // Application.
    ~Application() { deleteVkFFT(&application); }

    // VkFFT keeps pointers to these.
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    cl_command_queue queue = nullptr;
    VkFFTApplication application = {};
};

// Private, so create is the only way to get a plan, and every plan holds an application that
// initialised successfully.
VkfftPlan::VkfftPlan(std::unique_ptr<Application> application) : application_(std::move(application)) {}

VkfftPlan::~VkfftPlan() = default;

// rows == 0 selects a 1-D plan. For example, rows 0 and cols 1024 give FFTdim 1 and size {1024,
// 1}, while rows 480 and cols 640 give FFTdim 2 and size {640, 480}, with size[0] the contiguous
// axis.
std::unique_ptr<VkfftPlan> VkfftPlan::create(cl_context context, cl_device_id device, cl_command_queue queue,
                                             int rows, int cols, int& status)
{
    auto application = std::make_unique<Application>();
    application->context = context;
    application->device = device;
    application->queue = queue;
    VkFFTConfiguration configuration = {};
    configuration.FFTdim = rows == 0 ? 1 : 2;
    configuration.size[0] = static_cast<std::uint64_t>(cols);
    configuration.size[1] = rows == 0 ? 1 : static_cast<std::uint64_t>(rows);
    // VkFFT is given the addresses of the Application's fields, not the handles themselves, so
    // make_unique above keeps them at one heap address while ownership later moves into the plan.
    configuration.device = &application->device;
    configuration.context = &application->context;
    // VkFFT uploads its tables through it while it makes the plan.
    configuration.commandQueue = &application->queue;
    // status receives VkFFT's result either way; on failure the unique_ptr frees the Application
    // as this returns.
    status = initializeVkFFT(&application->application, configuration);
    if (status != VKFFT_SUCCESS)
        return nullptr;
    return std::unique_ptr<VkfftPlan>(new VkfftPlan(std::move(application)));
}

int VkfftPlan::transform(cl_command_queue queue, cl_mem buffer, int direction)
{
    // The queue may differ from the one the plan was made with; it is stored first because VkFFT
    // takes the queue through a pointer.
    application_->queue = queue;
    VkFFTLaunchParams launch = {};
    launch.commandQueue = &application_->queue;
    launch.buffer = &buffer;
    // VkFFT's inverse flag: -1 forward (exp(-i...), as cuFFT's and FFTW's), 1 inverse.
    return VkFFTAppend(&application_->application, direction == kCufftForward ? -1 : 1, &launch);
}

std::uint64_t VkfftPlan::temporaryBytes() const
{
    const VkFFTConfiguration& configuration = application_->application.configuration;
    // tempBufferSize is a pointer in the configuration, so it is checked for null before its first
    // element is read; when allocateTempBuffer is false, no buffer was allocated and 0 is
    // returned.
    return configuration.allocateTempBuffer && configuration.tempBufferSize ? configuration.tempBufferSize[0] : 0;
}

const char* vkfftStatusText(int status)
{
    // Statuses not listed, success included, fall to the generic text; the radix and length errors
    // share one message.
    switch (status) {
    case VKFFT_ERROR_MALLOC_FAILED: return "VkFFT ran out of host memory";
    case VKFFT_ERROR_FAILED_TO_ALLOCATE: return "VkFFT could not allocate device memory";
    case VKFFT_ERROR_UNSUPPORTED_RADIX:
    case VKFFT_ERROR_UNSUPPORTED_FFT_LENGTH: return "VkFFT does not support this transform size";
    case VKFFT_ERROR_FAILED_TO_COMPILE_PROGRAM: return "VkFFT's kernels did not compile";
    case VKFFT_ERROR_FAILED_TO_LAUNCH_KERNEL: return "VkFFT could not launch its kernel";
    default: return "VkFFT failed";
    }
}

bool vkfftOutOfMemory(int status)
{
    // Both host and device allocation failures count as running out of memory.
    return status == VKFFT_ERROR_FAILED_TO_ALLOCATE || status == VKFFT_ERROR_MALLOC_FAILED;
}
