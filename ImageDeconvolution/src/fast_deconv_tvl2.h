#pragma once

#include <atomic>
#include <memory>

#include <opencv2/core.hpp>

// The GPU TV-L2 solver of one pass: made once with the plane size and the
// kernel (kernelRows x kernelCols, row-major), it holds the cuFFT plans, the
// kernel's transfer function, the difference spectra and the device buffers
// for every deconvolution of the pass; destroying it frees them all. Throws
// std::runtime_error when the GPU fails, std::invalid_argument for sizes it
// cannot solve.
class Tvl2PlaneSolver {
public:
    Tvl2PlaneSolver(const float* kernel, int rows, int cols, int kernelRows, int kernelCols);
    ~Tvl2PlaneSolver();
    Tvl2PlaneSolver(const Tvl2PlaneSolver&) = delete;
    Tvl2PlaneSolver& operator=(const Tvl2PlaneSolver&) = delete;

    // Deconvolves `input` (rows x cols floats, row-major) into `output` with
    // weight lambda. Returns true with `output` written, or false when
    // `cancel` was raised between continuation steps. Throws
    // std::runtime_error when the GPU fails.
    bool deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel = nullptr);

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

// One TV-L2 deconvolution of a float plane on the GPU with a solver of its own
// (see Tvl2PlaneSolver): `channels` must be 1.
bool deconvolveTvl2Plane(const float* input, float* output, const float* kernel, int rows, int cols, int kernelRows,
                         int kernelCols, int channels, float lambda, const std::atomic<bool>* cancel = nullptr);

// The four-channel TV-L2 deconvolution: `inM` is CV_32FC4 and is replaced by
// the deconvolved image (channels 0-2; 3 is zero).
bool fastDeconvTvl2(cv::Mat& inM, const cv::Mat& kernel, float lambda, const std::atomic<bool>* cancel = nullptr);
