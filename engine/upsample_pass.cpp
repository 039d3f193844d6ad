#include "upsample_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "fast_deconv_cpu.h"
#include "fast_deconv_tvl2.h"
#include "job_progress.h"
#include "run_parameters.h"

namespace {

constexpr int kReblurSize = 21;
constexpr float kBackProjectionGain = 0.2f;
constexpr double kWeightDecayTotal = 2.5; // the weight falls by 2.5 over a pass

// Calls the step's release when the iterations end, however they end.
class StepReleaseGuard {
public:
    explicit StepReleaseGuard(const DeconvolutionStep& step) : step_(step) {}
    ~StepReleaseGuard()
    {
        if (step_.release)
            step_.release();
    }
    StepReleaseGuard(const StepReleaseGuard&) = delete;
    StepReleaseGuard& operator=(const StepReleaseGuard&) = delete;

private:
    const DeconvolutionStep& step_;
};

// Re-blurs the deconvolved estimate D and back-projects the error of its
// down-sampled version against the low-resolution plane X0:
// D = blur(D) - 0.2 * cubic(linear(blur(D)) - X0). Keeps its planes from one
// iteration to the next.
class BackProjection {
public:
    void apply(cv::Mat& D, const cv::Mat& X0, float sigma)
    {
        gaussianBlurWithoutTail(D, blurred_, kReblurSize, static_cast<double>(sigma));
        cv::resize(blurred_, error_, X0.size(), 0, 0, cv::INTER_LINEAR);
        cv::subtract(error_, X0, error_);
        cv::resize(error_, correction_, D.size(), 0, 0, cv::INTER_CUBIC);
        cv::addWeighted(blurred_, 1.0, correction_, -static_cast<double>(kBackProjectionGain), 0.0, D);
    }

private:
    cv::Mat blurred_;
    cv::Mat error_;
    cv::Mat correction_;
};

} // namespace

std::vector<float> iterationLambdas(float wtDeconv, int nIteration)
{
    std::vector<float> lambdas;
    float weight = wtDeconv;
    const float exponent = 1.0f / static_cast<float>(nIteration);
    const float decay = static_cast<float>(std::pow(kWeightDecayTotal, static_cast<double>(exponent)));
    for (int i = 0; i < nIteration; ++i) {
        lambdas.push_back(weight / 200.0f);
        weight = weight / decay;
    }
    return lambdas;
}

float roundedPassZoom(float zoomFactor)
{
    const float integerPart = std::trunc(zoomFactor);
    if (std::fabs(zoomFactor - integerPart) > 0.00001f)
        return integerPart + 1.0f;
    return zoomFactor;
}

double paddedLength(double length, float sigma)
{
    // d = 2 trunc(5 sigma + 1), evaluated in double on the float sigma
    const double padded = length + 2.0 * std::trunc(5.0 * static_cast<double>(sigma) + 1.0);
    return std::ceil(padded / 8.0) * 8.0;
}

PassContext setupPass(float& zoomFactor, int rows, int cols, float sigma)
{
    PassContext context;
    PassGeometry& geometry = context.geometry;
    geometry.requestedZoomFactor = zoomFactor;
    const float rounded = roundedPassZoom(zoomFactor);
    geometry.zoomRounded = rounded != zoomFactor;
    zoomFactor = rounded;

    const double Er = paddedLength(rows, sigma);
    const double Ec = paddedLength(cols, sigma);
    CV_Assert(Er <= std::numeric_limits<int>::max() && Ec <= std::numeric_limits<int>::max());
    geometry.padTop = (static_cast<int>(Er) - rows) / 2;
    geometry.padBottom = static_cast<int>(Er) - rows - geometry.padTop;
    geometry.padLeft = (static_cast<int>(Ec) - cols) / 2;
    geometry.padRight = static_cast<int>(Ec) - cols - geometry.padLeft;

    context.psfKernel = gaussianKernel2D(sigma);
    return context;
}

cv::Mat enlargeLuminance(const cv::Mat& Y, int z, float sigma, float wtDeconv, int nIteration,
                         std::atomic<float>* progress, const DeconvolutionStep& step, const PassContext& context,
                         const CancelFlag* cancel)
{
    CV_Assert(!Y.empty() && Y.channels() == 1 && (Y.depth() == CV_8U || Y.depth() == CV_16U));
    CV_Assert(z >= 1 && nIteration >= 0);
    const PassGeometry& geometry = context.geometry;
    const int h = Y.rows;
    const int w = Y.cols;
    const int Hp = h + geometry.padTop + geometry.padBottom;
    const int Wp = w + geometry.padLeft + geometry.padRight;
    const int rowsU = Hp * z;
    const int colsU = Wp * z;
    const double fullScale = Y.depth() == CV_16U ? 65535.0 : 255.0;

    cv::Mat scaled;
    Y.convertTo(scaled, CV_32F, 1, 0);
    scaled = scaled / fullScale;

    // L, the padded low-resolution luminance, doubles as X0: nothing writes it.
    cv::Mat L(Hp, Wp, CV_32FC1);
    replicatePadArray(scaled.ptr<float>(), L.ptr<float>(), h, w, geometry.padTop, geometry.padBottom,
                      geometry.padLeft, geometry.padRight);
    scaled.release();

    cv::Mat E;
    cv::resize(L, E, cv::Size(colsU, rowsU), 0, 0, cv::INTER_NEAREST);
    refineInitialEstimate(E.ptr<float>(), L.ptr<float>(), Hp, Wp, z);
    reportProgress(progress, kPassSetupDonePercent);

    throwIfCancelled(cancel);
    {
        if (step.setUp)
            step.setUp(rowsU, colsU);
        const StepReleaseGuard releaseGuard(step);

        // The estimate and the deconvolved plane trade places each iteration,
        // as do the back-projection's planes: nothing is allocated in the loop.
        cv::Mat D(rowsU, colsU, CV_32FC1);
        BackProjection backProjection;
        const std::vector<float> lambdas = iterationLambdas(wtDeconv, nIteration);
        for (int i = 0; i < nIteration; ++i) {
            throwIfCancelled(cancel);
            step.deconvolve(E.ptr<float>(), D.ptr<float>(), rowsU, colsU, lambdas[static_cast<std::size_t>(i)]);
            replicateBorder(D.ptr<float>(), D.ptr<float>(), rowsU, colsU, geometry.padTop * z,
                            geometry.padBottom * z, geometry.padLeft * z, geometry.padRight * z);
            if (i != nIteration - 1)
                backProjection.apply(D, L, sigma);
            std::swap(E, D);
            reportProgress(progress, kPassSetupDonePercent + (kPassIterationsDonePercent - kPassSetupDonePercent) *
                                                              static_cast<float>(i + 1) / static_cast<float>(nIteration));
        }
    }

    cv::Mat cropped(h * z, w * z, CV_32FC1);
    cutPadding(E.ptr<float>(), cropped.ptr<float>(), rowsU, colsU, geometry.padTop * z, geometry.padBottom * z,
               geometry.padLeft * z, geometry.padRight * z);
    E.release();
    cropped = cropped * fullScale;
    cv::Mat enlarged;
    cropped.convertTo(enlarged, Y.depth());
    return enlarged;
}

int passMainRoutine(const cv::Mat& input, cv::Mat& output, int z, float sigma, float wtDeconv, int nIteration,
                    std::atomic<float>* progress, const DeconvolutionStep& step, const PassContext& context,
                    const CancelFlag* cancel)
{
    CV_Assert(!input.empty() && isSupportedPixelType(input.type()));
    CV_Assert(z >= 1 && nIteration >= 0);
    reportProgress(progress, 0.0f);

    std::vector<cv::Mat> planes = ycrcbPlanes(input);
    for (int c = 1; c <= 2; ++c)
        cv::resize(planes[c], planes[c], cv::Size(input.cols * z, input.rows * z), 0, 0, cv::INTER_CUBIC);
    planes[0] = enlargeLuminance(planes[0], z, sigma, wtDeconv, nIteration, progress, step, context, cancel);

    cv::Mat result;
    cv::merge(planes, result);
    convertYCrCbToBgr(result);
    result = finishPass(result, input, context.geometry);
    reportProgress(progress, 100.0f);
    output = result;
    return 0;
}

cv::Mat ycrcbImage(const cv::Mat& input)
{
    // The colour goes through the pass; the alpha is only interpolated, by finishPass.
    cv::Mat colour = input;
    if (input.channels() == 4)
        cv::cvtColor(input, colour, cv::COLOR_BGRA2BGR);
    cv::Mat ycrcb;
    cv::cvtColor(colour, ycrcb, cv::COLOR_BGR2YCrCb);
    return ycrcb;
}

std::vector<cv::Mat> ycrcbPlanes(const cv::Mat& input)
{
    std::vector<cv::Mat> planes;
    cv::split(ycrcbImage(input), planes);
    return planes;
}

void convertYCrCbToBgr(cv::Mat& image)
{
    // Stripe by stripe: converting an image onto itself, OpenCV first copies all of it.
    constexpr int kStripeRows = 64;
    cv::Mat converted;
    for (int row = 0; row < image.rows; row += kStripeRows) {
        cv::Mat stripe = image.rowRange(row, std::min(image.rows, row + kStripeRows));
        cv::cvtColor(stripe, converted, cv::COLOR_YCrCb2BGR);
        converted.copyTo(stripe);
    }
}

cv::Mat finishPass(const cv::Mat& enlarged, const cv::Mat& input, const PassGeometry& geometry)
{
    cv::Mat result = enlarged;
    cv::Size outputSize = result.size();
    if (geometry.zoomRounded) {
        outputSize.width = static_cast<int>(static_cast<float>(input.cols) * geometry.requestedZoomFactor);
        outputSize.height = static_cast<int>(static_cast<float>(input.rows) * geometry.requestedZoomFactor);
        cv::resize(result, result, outputSize, 0, 0, cv::INTER_LINEAR);
    }
    if (input.channels() == 4) {
        // Bicubic straight to the pass's output size; resizing an integer plane saturates to its range.
        cv::Mat alpha;
        cv::extractChannel(input, alpha, 3);
        cv::resize(alpha, alpha, outputSize, 0, 0, cv::INTER_CUBIC);
        const cv::Mat parts[] = {result, alpha};
        cv::merge(parts, 2, result);
    }
    return result;
}

namespace {

// Calls `run` with the CPU frequency-domain deconvolution as the step of the
// pass of `context`, its transforms on `fftThreads` threads, its state taken
// from and given back to `cache` when there is one.
template <typename Run>
auto withCpuStep(const PassContext& context, int fftThreads, const CancelFlag* cancel, DeconvBuffersCache* cache,
                 const Run& run)
{
    DeconvBuffersPtr buffers;
    DeconvolutionStep step;
    step.setUp = [&](int rows, int cols) {
        buffers = cache ? cache->take(rows, cols, context.psfKernel, fftThreads)
                        : initDeconvBuffers(rows, cols, context.psfKernel, fftThreads);
    };
    step.deconvolve = [&](const float* estimate, float* out, int rows, int cols, float lambda) {
        fastDeconvCPU(*buffers, estimate, out, rows, cols, lambda, cancel);
    };
    step.release = [&] {
        if (cache)
            cache->give(std::move(buffers));
        else
            releaseDeconvBuffers(buffers);
    };
    return run(step);
}

// Calls `run` with the GPU TV-L2 deconvolution as the step of the pass of
// `context` on an input of `rows` x `cols`, on the device of `gpu` (null: its own).
template <typename Run>
auto withGpuStep(const PassContext& context, int rows, int cols, int z, GpuPassResources* gpu,
                 const CancelFlag* cancel, const Run& run)
{
    const PassGeometry& geometry = context.geometry;
    // One solver for the whole pass: its plans, transfer function and device
    // buffers are made once; each iteration only uploads, steps and downloads.
    // It comes first, so that a GPU that cannot hold it (or cannot run at all)
    // fails the pass before any host work.
    auto solver = std::make_unique<Tvl2PlaneSolver>(context.psfKernel.data(),
                                                    (rows + geometry.padTop + geometry.padBottom) * z,
                                                    (cols + geometry.padLeft + geometry.padRight) * z, kPsfSize,
                                                    kPsfSize, gpu);
    DeconvolutionStep step;
    step.deconvolve = [&](const float* estimate, float* out, int, int, float lambda) {
        if (!solver->deconvolve(estimate, out, lambda, cancel))
            throw JobCancelled();
    };
    step.release = [&] { solver.reset(); };
    return run(step);
}

} // namespace

int upsamplePassCPU(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                    int nIteration, std::atomic<float>* progress, const CancelFlag* cancel, int fftThreads)
{
    const PassContext context = setupPass(zoomFactor, input.rows, input.cols, sigma);
    return withCpuStep(context, fftThreads, cancel, nullptr, [&](const DeconvolutionStep& step) {
        return passMainRoutine(input, output, static_cast<int>(zoomFactor), sigma, wtDeconv, nIteration, progress,
                               step, context, cancel);
    });
}

int upsamplePassGPU(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                    int nIteration, std::atomic<float>* progress, const CancelFlag* cancel, GpuPassResources* gpu)
{
    const PassContext context = setupPass(zoomFactor, input.rows, input.cols, sigma);
    const int z = static_cast<int>(zoomFactor);
    return withGpuStep(context, input.rows, input.cols, z, gpu, cancel, [&](const DeconvolutionStep& step) {
        return passMainRoutine(input, output, z, sigma, wtDeconv, nIteration, progress, step, context, cancel);
    });
}

cv::Mat upsampleLuminance(const cv::Mat& Y, int z, float sigma, float wtDeconv, int nIteration,
                          std::uint8_t processor, int fftThreads, std::atomic<float>* progress,
                          const CancelFlag* cancel, DeconvBuffersCache* cache, GpuPassResources* gpu)
{
    float zoomFactor = static_cast<float>(z);
    const PassContext context = setupPass(zoomFactor, Y.rows, Y.cols, sigma);
    reportProgress(progress, 0.0f);
    const auto run = [&](const DeconvolutionStep& step) {
        return enlargeLuminance(Y, z, sigma, wtDeconv, nIteration, progress, step, context, cancel);
    };
    if (processor == kProcessorCpu)
        return withCpuStep(context, fftThreads, cancel, cache, run);
    return withGpuStep(context, Y.rows, Y.cols, z, gpu, cancel, run);
}
