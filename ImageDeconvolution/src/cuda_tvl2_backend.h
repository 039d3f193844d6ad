#pragma once

// The CUDA device as the backend of Tvl2Solver (tvl2_solver.h): device
// buffers, cuFFT transforms through the loaded entry points, and the kernels of
// fast_deconv_cuda.cu. Each backend has a stream of its own, to which its cuFFT
// plans, copies and kernels all go in order, so that solvers on several host
// threads run side by side; host data passes through a pinned staging buffer
// with asynchronous copies. A pass keeps one backend for all of its tiles: the
// stream, the staging buffer and the plans are made once.
//
// A failing CUDA or cuFFT call writes one line to stderr and throws GpuFailure
// (gpu_failure.h) with a one-line message for the user; buffers and plans
// are owned by RAII handles, so the device memory is released on the way out.
// A backend is used on the host thread that made it.

#include <cstddef>
#include <functional>
#include <memory>

#include "cufft_library.h"
#include "fft_plan_cache.h"
#include "tvl2_types.h"

class CudaBackend {
public:
    struct DeviceFree {
        void operator()(void* memory) const noexcept;
    };
    template <class T>
    using Buffer = std::unique_ptr<T[], DeviceFree>;

    // Shared by the solvers of its size while the backend keeps it (fft_plan_cache.h).
    using Plan = std::shared_ptr<CufftPlan>;

    // Makes `device` the calling thread's current device (the runtime starts
    // every thread on device 0, which may not be the one the probe chose),
    // creates the stream and a staging buffer of `stagingBytes`, or less when
    // the system is short of page-locked memory (larger copies go through it
    // in pieces).
    CudaBackend(const CufftEntryPoints& cufft, int device, std::size_t stagingBytes);
    ~CudaBackend();
    CudaBackend(const CudaBackend&) = delete;
    CudaBackend& operator=(const CudaBackend&) = delete;

    template <class T>
    Buffer<T> allocate(std::size_t count)
    {
        return Buffer<T>(static_cast<T*>(allocateBytes(count * sizeof(T))));
    }
    // The host data has been read when upload returns; download returns with the data in place.
    template <class T>
    void upload(T* device, const T* host, std::size_t count)
    {
        copyToDevice(device, host, count * sizeof(T));
    }
    template <class T>
    void download(T* host, const T* device, std::size_t count)
    {
        copyToHost(host, device, count * sizeof(T));
    }
    template <class T>
    void fillZero(T* device, std::size_t count)
    {
        zeroBytes(device, count * sizeof(T));
    }

    Plan plan1d(int length);
    Plan plan2d(int rows, int cols);
    void transform(const Plan& plan, Complex* in, Complex* out, int direction);

    // Fails with the memory message when the runtime holds an error from an
    // earlier allocation or launch.
    void checkPendingError();
    // Marks the end of the work queued so far and waits for the mark before:
    // the host stays at most one step ahead of the device.
    void throttle();
    // Waits until the stream has run everything queued; a failure is noted,
    // not thrown (this runs on the way out too).
    void waitForQueuedWork() noexcept;
    // The smallest value of `values` that is > 0 (and < FLT_MAX); FLT_MAX if none.
    float smallestPositive(const float* values, std::size_t count);

    void computeDenom2(float* g, const Complex* gx, const Complex* gy, unsigned W, unsigned H);
    void computeNomin1(Complex* B, const Complex* otf, unsigned W, unsigned H);
    void computeDenom1(const Complex* otf, float* denom1, unsigned W, unsigned H);
    void regularDenom1(float* denom1, float minVal, unsigned W, unsigned H);
    void updateHV(Pixel* h, Pixel* v, const Pixel* s, unsigned W, unsigned H, float thre);
    void updateHV(float* h, float* v, const float* s, unsigned W, unsigned H, float thre);
    void updateN(Complex* n0, Complex* n1, Complex* n2, const Pixel* h, const Pixel* v, unsigned W, unsigned H);
    void updateN(Complex* n0, const float* h, const float* v, unsigned W, unsigned H);
    void updateFS(Complex* FS, const float* denom1, const float* denom2, const Complex* nomin1, unsigned W,
                  unsigned H, float beta);
    void updateS(Pixel* s, const Complex* n0, const Complex* n1, const Complex* n2, unsigned W, unsigned H,
                 float normalFactor);
    void updateS(float* s, const Complex* n0, unsigned W, unsigned H, float normalFactor);
    void placeKernel(Complex* grid, const float* kernel, int kw, int kh, unsigned W, unsigned H);
    void packChannel(Pixel* image, const float* plane, unsigned c, unsigned W, unsigned H);
    void unpackChannel(float* plane, const Pixel* image, unsigned c, unsigned W, unsigned H);
    void channelToComplex(Complex* out, const Pixel* image, unsigned c, unsigned W, unsigned H);
    void planeToComplex(Complex* out, const float* plane, unsigned W, unsigned H);

private:
    struct Stream; // the stream, its events and the staging buffer

    void* allocateBytes(std::size_t bytes);
    void copyToDevice(void* device, const void* host, std::size_t bytes);
    void copyToHost(void* host, const void* device, std::size_t bytes);
    void zeroBytes(void* device, std::size_t bytes);
    Plan makePlan(const std::function<CufftResult(CufftHandle*)>& make);
    void checkCufft(CufftResult status, int line);

    const CufftEntryPoints& cufft_;
    std::unique_ptr<Stream> stream_;
    FftPlanCache<CufftPlan> plans_{true}; // a plan holds its work area on the device
};
