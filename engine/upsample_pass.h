#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "cancellation.h"
#include "fast_deconv_cpu.h"
#include "fast_deconv_tvl2.h"
#include "pixel_types.h"
#include "plane_ops.h"

// Padding of the low-resolution luminance plane for one pass. The padded size
// Hp x Wp is a multiple of 8 in both directions.
struct PassGeometry {
    int padTop = 0;
    int padBottom = 0;
    int padLeft = 0;
    int padRight = 0;
    bool zoomRounded = false;       // the requested factor was rounded up to an integer
    float requestedZoomFactor = 0.0f;
};

// Everything one pass sets up and its steps read; each pass has its own, so
// several jobs can run at once.
struct PassContext {
    PassGeometry geometry;
    PsfKernel psfKernel{};
};

// The deconvolution a pass driver supplies to the main routine.
struct DeconvolutionStep {
    // Optional, called once with (rowsU, colsU) before the iterations.
    std::function<void(int rows, int cols)> setUp;
    // Deconvolves `estimate` into `output` (both rows x cols) with weight lambda.
    std::function<void(const float* estimate, float* output, int rows, int cols, float lambda)> deconvolve;
    // Optional, called once after the iterations, also when they were cut short.
    std::function<void()> release;
};

// The weights lambda a pass hands its deconvolution, one per iteration:
// wtDeconv / 200, falling by 2.5 over the pass (each the last / 2.5^(1/n)).
std::vector<float> iterationLambdas(float wtDeconv, int nIteration);

// The factor a pass enlarges by before any final shrink: the next integer up,
// unless `zoomFactor` lies within 1e-5 above an integer, which it then counts as.
float roundedPassZoom(float zoomFactor);

// A side of `length` pixels padded for a kernel of `sigma`: length + 2 trunc(5 sigma + 1),
// rounded up to a multiple of 8. In double precision, so that nothing overflows.
double paddedLength(double length, float sigma);

// Rounds `zoomFactor` with roundedPassZoom and derives the padding and the
// point-spread function for an image of rows x cols. Throws cv::Exception when
// the padded size does not fit an int.
PassContext setupPass(float& zoomFactor, int rows, int cols, float sigma);

// Enlarges `input` (BGR or BGRA, 8 or 16 bits) by the integer factor z (then
// shrinks it to the requested factor when that was rounded) and replaces
// `output` with a result of the same type. Luminance goes through the
// deconvolution, chroma and alpha are interpolated bicubically.
// Writes 0, 30, 30 + 69 (i + 1) / n, 100 to `progress` when it is not null.
// Throws JobCancelled when `cancel` is raised, cv::Exception or std::bad_alloc on failure.
int passMainRoutine(const cv::Mat& input, cv::Mat& output, int z, float sigma, float wtDeconv, int nIteration,
                    std::atomic<float>* progress, const DeconvolutionStep& step, const PassContext& context,
                    const CancelFlag* cancel = nullptr);

// The luminance plane `Y` (8 or 16 bits, one channel) enlarged by the
// integer factor z as passMainRoutine enlarges it: padded, refined and
// improved over the iterations, then cropped to Y's size times z and brought
// back to Y's depth. Writes 0 (when the caller does), 30 and 30 + 69 (i + 1) / n
// to `progress`, leaving 100 to the caller.
cv::Mat enlargeLuminance(const cv::Mat& Y, int z, float sigma, float wtDeconv, int nIteration,
                         std::atomic<float>* progress, const DeconvolutionStep& step, const PassContext& context,
                         const CancelFlag* cancel = nullptr);

// A BGR or BGRA image in YCrCb, its alpha left out.
cv::Mat ycrcbImage(const cv::Mat& input);
// The Y, Cr and Cb planes of a BGR or BGRA image, its alpha left out.
std::vector<cv::Mat> ycrcbPlanes(const cv::Mat& input);
// Converts a YCrCb image back to BGR where it lies, without a copy of it all.
void convertYCrCbToBgr(cv::Mat& image);

// The pass's last steps, on `enlarged`, the colour of `input` enlarged by the
// integer factor: the bilinear shrink to the requested factor when it was
// rounded, and the input's alpha, resized bicubically straight to the output size.
cv::Mat finishPass(const cv::Mat& enlarged, const cv::Mat& input, const PassGeometry& geometry);

// One pass with the CPU frequency-domain deconvolution, its transforms on
// `fftThreads` threads (0: every core).
int upsamplePassCPU(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                    int nIteration, std::atomic<float>* progress, const CancelFlag* cancel = nullptr,
                    int fftThreads = 0);

// One pass with the GPU TV-L2 deconvolution, on the device of `gpu` (kept by
// the tiles of one pass; null: the pass opens the device for itself). Throws
// std::runtime_error (a GpuFailure) when the GPU fails; when it cannot hold
// the pass's solver or cannot run at all, before any host work.
int upsamplePassGPU(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                    int nIteration, std::atomic<float>* progress, const CancelFlag* cancel = nullptr,
                    GpuPassResources* gpu = nullptr);

// The luminance `Y` alone enlarged by the integer factor z as a pass on the
// CPU (transforms on `fftThreads` threads, 0: every core; the deconvolution's
// state from `cache` when there is one) or the GPU (on the device of `gpu`, as
// upsamplePassGPU) enlarges it (see enlargeLuminance); progress as there.
// Throws as the passes do.
cv::Mat upsampleLuminance(const cv::Mat& Y, int z, float sigma, float wtDeconv, int nIteration,
                          std::uint8_t processor, int fftThreads, std::atomic<float>* progress,
                          const CancelFlag* cancel = nullptr, DeconvBuffersCache* cache = nullptr,
                          GpuPassResources* gpu = nullptr);
