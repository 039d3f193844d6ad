#pragma once

// An OpenCL device as the backend of Tvl2Solver (tvl2_solver.h): typed device
// buffers, VkFFT transforms (vkfft_plan.h) and the kernels of tvl2_kernels.cl,
// built at run time from the same per-element arithmetic the host emulation
// checks. Every command goes to the backend's one in-order queue. A pass
// keeps one backend for all of its tiles: the context, the queue, the
// compiled kernels and the FFT plans (by size) are made once.
//
// A failing OpenCL or VkFFT call writes one line to stderr and throws
// GpuFailure (gpu_failure.h) with a one-line message for the user; a lost
// device turns the GPU off for the session. Buffers and plans are owned by
// RAII handles. A backend is used on one host thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "fft_plan_cache.h"
#include "opencl_api.h"
#include "tvl2_types.h"

class VkfftPlan;

class OpenClBackend {
public:
    // Where `T` values live on the device: a buffer handle, typed. Null for a
    // buffer that was not made (a channel not solved).
    template <class T>
    struct Pointer {
        cl_mem memory = nullptr;
    };

    // Owns one device buffer of T values.
    template <class T>
    class Buffer {
    public:
        Buffer() = default;
        Pointer<T> get() const { return Pointer<T>{memory_.get()}; }
        void reset() { memory_.reset(); }

    private:
        friend class OpenClBackend;
        struct Release {
            std::size_t bytes = 0;
            std::uint64_t* heldBytes = nullptr;
            void operator()(cl_mem memory) const noexcept { releaseBuffer(memory, bytes, heldBytes); }
        };
        Buffer(cl_mem memory, std::size_t bytes, std::uint64_t* heldBytes)
            : memory_(memory, Release{bytes, heldBytes})
        {
        }
        std::unique_ptr<std::remove_pointer_t<cl_mem>, Release> memory_;
    };

    // An in-place VkFFT plan over `elements` complex values; shared by the
    // solvers of its size while the backend keeps it.
    struct PlanObject;
    using Plan = std::shared_ptr<PlanObject>;

    // Opens device `device` of platform `platform` (positions as
    // queryOpenClDevices lists them) and builds the kernels for it.
    OpenClBackend(int platform, int device);
    ~OpenClBackend();
    OpenClBackend(const OpenClBackend&) = delete;
    OpenClBackend& operator=(const OpenClBackend&) = delete;

    template <class T>
    Buffer<T> allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        return Buffer<T>(allocateBytes(bytes), bytes, &heldBytes_);
    }
    // Both wait until the copy is done.
    template <class T>
    void upload(Pointer<T> device, const T* host, std::size_t count)
    {
        copyToDevice(device.memory, host, count * sizeof(T));
    }
    template <class T>
    void download(T* host, Pointer<T> device, std::size_t count)
    {
        copyToHost(host, device.memory, count * sizeof(T));
    }
    template <class T>
    void fillZero(Pointer<T> device, std::size_t count)
    {
        zeroBytes(device.memory, count * sizeof(T));
    }

    Plan plan1d(int length);
    Plan plan2d(int rows, int cols);
    // Out of place copies `in` to `out` first: VkFFT transforms in place.
    void transform(const Plan& plan, Pointer<Complex> in, Pointer<Complex> out, int direction);

    // Errors come back from the calls themselves: nothing is left pending.
    void checkPendingError() {}
    // Marks the end of the work queued so far and waits for the mark before:
    // the host stays at most one step ahead of the device.
    void throttle();
    // Waits until the queue has run everything queued; a failure is noted,
    // not thrown (this runs on the way out too).
    void waitForQueuedWork() noexcept;
    // The smallest value of `values` that is > 0 (and < FLT_MAX); FLT_MAX if none.
    float smallestPositive(Pointer<float> values, std::size_t count);

    // Device bytes held by this backend's buffers and plans.
    std::uint64_t heldBytes() const;

    void computeDenom2(Pointer<float> g, Pointer<Complex> gx, Pointer<Complex> gy, unsigned W, unsigned H);
    void computeNomin1(Pointer<Complex> B, Pointer<Complex> otf, unsigned W, unsigned H);
    void computeDenom1(Pointer<Complex> otf, Pointer<float> denom1, unsigned W, unsigned H);
    void regularDenom1(Pointer<float> denom1, float minVal, unsigned W, unsigned H);
    void updateHV(Pointer<Pixel> h, Pointer<Pixel> v, Pointer<Pixel> s, unsigned W, unsigned H, float thre);
    void updateHV(Pointer<float> h, Pointer<float> v, Pointer<float> s, unsigned W, unsigned H, float thre);
    void updateN(Pointer<Complex> n0, Pointer<Complex> n1, Pointer<Complex> n2, Pointer<Pixel> h, Pointer<Pixel> v,
                 unsigned W, unsigned H);
    void updateN(Pointer<Complex> n0, Pointer<float> h, Pointer<float> v, unsigned W, unsigned H);
    void updateFS(Pointer<Complex> FS, Pointer<float> denom1, Pointer<float> denom2, Pointer<Complex> nomin1,
                  unsigned W, unsigned H, float beta);
    void updateS(Pointer<Pixel> s, Pointer<Complex> n0, Pointer<Complex> n1, Pointer<Complex> n2, unsigned W,
                 unsigned H, float normalFactor);
    void updateS(Pointer<float> s, Pointer<Complex> n0, unsigned W, unsigned H, float normalFactor);
    void placeKernel(Pointer<Complex> grid, Pointer<float> taps, int kw, int kh, unsigned W, unsigned H);
    void packChannel(Pointer<Pixel> image, Pointer<float> plane, unsigned c, unsigned W, unsigned H);
    void unpackChannel(Pointer<float> plane, Pointer<Pixel> image, unsigned c, unsigned W, unsigned H);
    void channelToComplex(Pointer<Complex> out, Pointer<Pixel> image, unsigned c, unsigned W, unsigned H);
    void planeToComplex(Pointer<Complex> out, Pointer<float> plane, unsigned W, unsigned H);

private:
    struct Device; // the context, queue, program and kernels

    static void releaseBuffer(cl_mem memory, std::size_t bytes, std::uint64_t* heldBytes) noexcept;
    cl_mem allocateBytes(std::size_t bytes);
    void copyToDevice(cl_mem device, const void* host, std::size_t bytes);
    void copyToHost(void* host, cl_mem device, std::size_t bytes);
    void zeroBytes(cl_mem device, std::size_t bytes);
    Plan makePlan(int rows, int cols);
    template <class... Args>
    void launch(cl_kernel kernel, const char* name, cl_uint dimensions, const std::size_t* global,
                const std::size_t* local, const Args&... args);
    template <class... Args>
    void launchPerElement(cl_kernel kernel, const char* name, unsigned W, unsigned H, const Args&... args);

    std::unique_ptr<Device> device_;
    std::uint64_t heldBytes_ = 0; // by the buffers
    std::uint64_t planBytes_ = 0; // by VkFFT's temporary buffers
    FftPlanCache<PlanObject> plans_{false}; // compiling a plan's kernels costs more than its memory
};
