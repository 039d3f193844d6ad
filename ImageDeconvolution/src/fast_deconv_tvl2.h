#pragma once

#include <atomic>
#include <memory>

#include <opencv2/core.hpp>

class Tvl2Device;
class Tvl2PlaneSolverOnDevice;

// What the GPU keeps for every deconvolution of one pass, its tiles included:
// the backend of the device the jobs use (compute_devices.h), with its stream
// or queue, staging buffer, compiled kernels and FFT plans by plane size.
// Made empty; the first solver made with it opens the device. Used by one
// thread at a time.
class GpuPassResources {
public:
    GpuPassResources();
    // On a device of the caller's own (the tests' host emulation).
    explicit GpuPassResources(std::unique_ptr<Tvl2Device> device);
    ~GpuPassResources();
    GpuPassResources(const GpuPassResources&) = delete;
    GpuPassResources& operator=(const GpuPassResources&) = delete;

    // The device, opened for planes of `planeBytes` on first use. Throws
    // GpuFailure or std::runtime_error when it cannot be opened.
    Tvl2Device& device(std::size_t planeBytes);

private:
    std::unique_ptr<Tvl2Device> device_;
};

// The GPU TV-L2 solver of one pass: made once with the plane size and the
// kernel (kernelRows x kernelCols, row-major), it holds the kernel's transfer
// function, the difference spectra and the device buffers for every
// deconvolution of the pass; destroying it frees them all. Made with the
// pass's `resources` it shares their device, plans and staging buffer with
// the pass's other solvers; without, it opens the device for itself. Throws
// std::runtime_error when the GPU fails, std::invalid_argument for sizes it
// cannot solve.
class Tvl2PlaneSolver {
public:
    Tvl2PlaneSolver(const float* kernel, int rows, int cols, int kernelRows, int kernelCols,
                    GpuPassResources* resources = nullptr);
    ~Tvl2PlaneSolver();
    Tvl2PlaneSolver(const Tvl2PlaneSolver&) = delete;
    Tvl2PlaneSolver& operator=(const Tvl2PlaneSolver&) = delete;

    // Deconvolves `input` (rows x cols floats, row-major) into `output` with
    // weight lambda. Returns true with `output` written, or false when
    // `cancel` was raised between continuation steps. Throws
    // std::runtime_error when the GPU fails.
    bool deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel = nullptr);

private:
    std::unique_ptr<GpuPassResources> ownResources_; // when none were given
    std::unique_ptr<Tvl2PlaneSolverOnDevice> solver_;
};

// One TV-L2 deconvolution of a float plane on the GPU with a solver of its own
// (see Tvl2PlaneSolver): `channels` must be 1.
bool deconvolveTvl2Plane(const float* input, float* output, const float* kernel, int rows, int cols, int kernelRows,
                         int kernelCols, int channels, float lambda, const std::atomic<bool>* cancel = nullptr);

// The four-channel TV-L2 deconvolution: `inM` is CV_32FC4 and is replaced by
// the deconvolved image (channels 0-2; 3 is zero).
bool fastDeconvTvl2(cv::Mat& inM, const cv::Mat& kernel, float lambda, const std::atomic<bool>* cancel = nullptr);
