#pragma once

// The OpenCL API, loaded at run time from the ICD loader (libOpenCL.so.1), so
// that the program starts on a machine without OpenCL and links no vendor's
// library. Every OpenCL call of the program, VkFFT's included (vkfft_plan.cpp),
// goes through this table.

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#include <CL/cl.h>

#define ZENTAVO_OPENCL_FUNCTIONS(X)                                                                                   \
    X(clGetPlatformIDs)                                                                                                \
    X(clGetPlatformInfo)                                                                                               \
    X(clGetDeviceIDs)                                                                                                  \
    X(clGetDeviceInfo)                                                                                                 \
    X(clCreateContext)                                                                                                 \
    X(clReleaseContext)                                                                                                \
    X(clCreateCommandQueue)                                                                                            \
    X(clReleaseCommandQueue)                                                                                           \
    X(clCreateBuffer)                                                                                                  \
    X(clReleaseMemObject)                                                                                              \
    X(clCreateProgramWithSource)                                                                                       \
    X(clCreateProgramWithBinary)                                                                                       \
    X(clBuildProgram)                                                                                                  \
    X(clGetProgramInfo)                                                                                                \
    X(clGetProgramBuildInfo)                                                                                           \
    X(clReleaseProgram)                                                                                                \
    X(clCreateKernel)                                                                                                  \
    X(clReleaseKernel)                                                                                                 \
    X(clSetKernelArg)                                                                                                  \
    X(clEnqueueNDRangeKernel)                                                                                          \
    X(clEnqueueWriteBuffer)                                                                                            \
    X(clEnqueueReadBuffer)                                                                                             \
    X(clEnqueueCopyBuffer)                                                                                             \
    X(clEnqueueFillBuffer)                                                                                             \
    X(clEnqueueMarkerWithWaitList)                                                                                     \
    X(clWaitForEvents)                                                                                                 \
    X(clReleaseEvent)                                                                                                  \
    X(clFlush)                                                                                                         \
    X(clFinish)

// The entry points, named as the API names them.
struct OpenClApi {
#define ZENTAVO_OPENCL_SLOT(name) decltype(&::name) name = nullptr;
    ZENTAVO_OPENCL_FUNCTIONS(ZENTAVO_OPENCL_SLOT)
#undef ZENTAVO_OPENCL_SLOT
};

// The API of the ICD loader, loaded on the first call and kept for the life
// of the process; null when the loader is not installed or lacks an entry
// point. Safe to call from any thread.
const OpenClApi* openClApi();
