#pragma once

// One GPU behind one interface: the backend of a CUDA or an OpenCL device,
// with the solvers the GPU pass and the four-channel driver make on it. The
// pass keeps one for all of its tiles (GpuPassResources).

#include <atomic>
#include <memory>
#include <utility>

#include "tvl2_solver.h"

// A one-plane solver of one pass size (fast_deconv_tvl2.h's Tvl2PlaneSolver).
class Tvl2PlaneSolverOnDevice {
public:
    virtual ~Tvl2PlaneSolverOnDevice() = default;
    virtual bool deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel) = 0;
};

class Tvl2Device {
public:
    virtual ~Tvl2Device() = default;
    // A solver for rows x cols planes and the kernel (kernelRows x kernelCols).
    virtual std::unique_ptr<Tvl2PlaneSolverOnDevice> makePlaneSolver(const float* kernel, int rows, int cols,
                                                                     int kernelRows, int kernelCols) = 0;
    // runTvl2Deconvolution on the four-float pixels of `channels` planes.
    virtual bool deconvolvePixels(const float* const* observed, float* const* result, int channels, int W, int H,
                                  const float* kernel, int kw, int kh, float lambda,
                                  const std::atomic<bool>* cancel) = 0;
};

// Tvl2Device over a Backend of tvl2_solver.h, made with `args`.
template <class Backend>
class Tvl2DeviceOf : public Tvl2Device {
public:
    template <class... Args>
    explicit Tvl2DeviceOf(Args&&... args) : backend_(std::forward<Args>(args)...)
    {
    }

    std::unique_ptr<Tvl2PlaneSolverOnDevice> makePlaneSolver(const float* kernel, int rows, int cols, int kernelRows,
                                                             int kernelCols) override
    {
        return std::make_unique<PlaneSolver>(backend_, kernel, rows, cols, kernelRows, kernelCols);
    }

    bool deconvolvePixels(const float* const* observed, float* const* result, int channels, int W, int H,
                          const float* kernel, int kw, int kh, float lambda, const std::atomic<bool>* cancel) override
    {
        return runTvl2Deconvolution<Backend, Pixel>(backend_, observed, result, channels, W, H, kernel, kw, kh,
                                                    lambda, cancel);
    }

    Backend& backend() { return backend_; }

private:
    class PlaneSolver : public Tvl2PlaneSolverOnDevice {
    public:
        PlaneSolver(Backend& backend, const float* kernel, int rows, int cols, int kernelRows, int kernelCols)
            : solver_(backend, cols, rows, 1, kernel, kernelCols, kernelRows)
        {
        }
        bool deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel) override
        {
            const float* observed[] = {input};
            float* result[] = {output};
            return solver_.deconvolve(observed, result, lambda, cancel);
        }

    private:
        Tvl2Solver<Backend, float> solver_; // one channel, held as float planes
    };

    Backend backend_;
};

// The device of each kind, as the jobs use it (made by the files of each
// backend). Throw GpuFailure or std::runtime_error when it cannot be opened.
std::unique_ptr<Tvl2Device> makeCudaTvl2Device(int cudaDevice, std::size_t stagingBytes);
std::unique_ptr<Tvl2Device> makeOpenClTvl2Device(int platform, int device);
