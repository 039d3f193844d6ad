#include "fast_deconv_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "fft_plans.h"
#include "parallel_loops.h"
#include "simd_clones.h"
#include "simd_lanes.h"
#include "tvl2_schedule.h"

// The planes handed in are real, so every transform is real-to-complex or
// complex-to-real over the half spectrum of (W/2 + 1) x H values; the kernel's
// transfer function and the difference filters' |D|^2 are made once per pass.
// The denominators of the image update use them N times larger, which folds
// the inverse transform's 1 / N into the update: the backward transform then
// gives x itself.

namespace {

// The exact minimiser of |w| + (beta/2)(w - d)^2, with threshold 1 / beta:
// sign(d) max(|d| - threshold, 0). Written as d minus d clamped to the threshold,
// which rounds alike (d - threshold or d + threshold beyond it, 0 within), in
// four vector instructions without a branch.
inline float shrink(float difference, float threshold)
{
    return difference - std::min(std::max(difference, -threshold), threshold);
}

// out = shrink(to - from)
ZENTAVO_SIMD_CLONES
void shrinkDifferences(const float* from, const float* to, float* __restrict out, std::size_t count, float threshold)
{
    for (std::size_t j = 0; j < count; ++j)
        out[j] = shrink(to[j] - from[j], threshold);
}

// One row of the adjoint of the shrunk forward differences of x:
// out[j] = (vAbove[j] - v[j]) + (h[j-1] - h[j]), where v = shrink(below - current),
// h[j] = shrink(current[j+1] - current[j]) and the row wraps around. v replaces
// vAbove, the row above's, for the next row. One pass: each h is worked out
// twice rather than kept.
ZENTAVO_SIMD_CLONES
void shrinkAdjointRow(const float* __restrict current, const float* __restrict below, float* __restrict vAbove,
                      float* __restrict out, std::size_t w, float threshold)
{
    const float wrapped = shrink(current[0] - current[w - 1], threshold); // h[w-1]
    const auto column = [&](std::size_t j, float hBefore, float h) {
        const float v = shrink(below[j] - current[j], threshold);
        out[j] = (vAbove[j] - v) + (hBefore - h);
        vAbove[j] = v;
    };
    if (w == 1) {
        column(0, wrapped, wrapped);
        return;
    }
    column(0, wrapped, shrink(current[1] - current[0], threshold));
    for (std::size_t j = 1; j + 1 < w; ++j)
        column(j, shrink(current[j] - current[j - 1], threshold), shrink(current[j + 1] - current[j], threshold));
    column(w - 1, shrink(current[w - 1] - current[w - 2], threshold), wrapped);
}

// One row of the half spectrum: spectrum = (ratio * spectrum + nomin1) /
// (ratio * denom2 + denom1), real and imaginary parts alike (the denominator is
// real), where denom2 = N (|Dh|^2 + |Dv|^2) sums the difference filters' gains:
// `horizontal`, which varies along the row only, and |Dv|^2 = `verticalReal` +
// `verticalImaginary`, the squares of Dv's parts, constant along it (added one
// after the other to |Dh|^2, as a whole plane of denom2 would be). Eight
// denominators at a time, each then spread over its value's two parts.
ZENTAVO_SIMD_CLONES
void solveSpectrumRow(float* __restrict spectrum, const float* __restrict nomin1, const float* __restrict denom1,
                      const float* __restrict horizontal, float verticalReal, float verticalImaginary,
                      float pixelCount, float ratio, std::size_t count)
{
    std::size_t n = 0;
    for (; n + kLanes <= count; n += kLanes) {
        const Lanes denom2 = pixelCount * (lanesAt(horizontal + n) + verticalReal + verticalImaginary);
        const Lanes denominators = ratio * denom2 + lanesAt(denom1 + n);
        const Lanes firstHalf = __builtin_shuffle(denominators, LaneIndices{0, 0, 1, 1, 2, 2, 3, 3});
        const Lanes secondHalf = __builtin_shuffle(denominators, LaneIndices{4, 4, 5, 5, 6, 6, 7, 7});
        float* const values = spectrum + 2 * n;
        const float* const known = nomin1 + 2 * n;
        lanesAt(values) = (ratio * lanesAt(values) + lanesAt(known)) / firstHalf;
        lanesAt(values + kLanes) = (ratio * lanesAt(values + kLanes) + lanesAt(known + kLanes)) / secondHalf;
    }
    for (; n < count; ++n) {
        const float denom2 = pixelCount * (horizontal[n] + verticalReal + verticalImaginary);
        const float denominator = ratio * denom2 + denom1[n];
        spectrum[2 * n] = (ratio * spectrum[2 * n] + nomin1[2 * n]) / denominator;
        spectrum[2 * n + 1] = (ratio * spectrum[2 * n + 1] + nomin1[2 * n + 1]) / denominator;
    }
}

// out = conj(K) Y over `count` complex values: real part K0 Y0 + K1 Y1,
// imaginary part K0 Y1 - Y0 K1. Four values at a time: the products of K with
// Y and with Y's parts swapped, each added to or taken from its neighbour.
ZENTAVO_SIMD_CLONES
void conjugateProducts(const float* __restrict K, const float* __restrict Y, float* __restrict out, std::size_t count)
{
    const LaneIndices swapParts{1, 0, 3, 2, 5, 4, 7, 6};
    constexpr std::size_t kValues = kLanes / 2;
    std::size_t n = 0;
    for (; n + kValues <= count; n += kValues) {
        const Lanes k = lanesAt(K + 2 * n);
        const Lanes y = lanesAt(Y + 2 * n);
        const Lanes straight = k * y;                              // K0 Y0, K1 Y1
        const Lanes crossed = k * __builtin_shuffle(y, swapParts); // K0 Y1, K1 Y0
        const Lanes realParts = straight + __builtin_shuffle(straight, swapParts);  // in the even lanes
        const Lanes imaginaryParts = __builtin_shuffle(crossed, swapParts) - crossed; // in the odd lanes
        lanesAt(out + 2 * n) = __builtin_shuffle(realParts, imaginaryParts, LaneIndices{0, 9, 2, 11, 4, 13, 6, 15});
    }
    for (; n < count; ++n) {
        out[2 * n] = K[2 * n] * Y[2 * n] + K[2 * n + 1] * Y[2 * n + 1];
        out[2 * n + 1] = K[2 * n] * Y[2 * n + 1] - Y[2 * n] * K[2 * n + 1];
    }
}

// Splits rows [0, rows) over the cores.
template <typename Body>
void forEachRowRange(int rows, const Body& body)
{
    parallelLoop(cv::Range(0, rows), [&](const cv::Range& range) { body(range.start, range.end); });
}

thread_local bool inConcurrentTile = false;

// Runs FFTW's parallel loops on OpenCV's worker pool, so that the transforms and
// the loops between them share one set of threads instead of two pools
// competing for the same cores. Inside one of several tiles at work, where
// OpenCV runs loops serially, the jobs get threads of their own.
void runFftwJobsOnOpenCvPool(void* (*work)(char*), char* jobData, std::size_t jobSize, int jobCount, void*)
{
    const auto runJob = [=](int job) { work(jobData + jobSize * static_cast<std::size_t>(job)); };
    if (inConcurrentTile) {
        std::vector<std::jthread> helpers;
        for (int job = 1; job < jobCount; ++job)
            helpers.emplace_back(runJob, job);
        if (jobCount > 0)
            runJob(0);
        return;
    }
    parallelLoop(
        cv::Range(0, jobCount),
        [&](const cv::Range& jobs) {
            for (int job = jobs.start; job < jobs.end; ++job)
                runJob(job);
        },
        jobCount);
}

int allCores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

ConcurrentTileScope::ConcurrentTileScope() : previous_(inConcurrentTile)
{
    inConcurrentTile = true;
}

ConcurrentTileScope::~ConcurrentTileScope()
{
    inConcurrentTile = previous_;
}

void initFftwThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fftwf_init_threads();
        fftwf_threads_set_callback(runFftwJobsOnOpenCvPool, nullptr);
        fftwf_make_planner_thread_safe();
    });
}

class DeconvBuffers {
public:
    DeconvBuffers(int H, int W, const PsfKernel& kernel, int fftThreads);

    void deconvolve(const float* observed, float* output, float weight, const CancelFlag* cancel);
    bool serves(int rows, int cols, const PsfKernel& psf, int threads) const
    {
        return rows == H && cols == W && threads == fftThreads && psf == kernel;
    }

    const int H;
    const int W;

private:
    // Places a small row-major kernel on the grid with its centre at (0, 0)
    // (taps above or left of it wrap around) and transforms it into `spectrum`.
    void transformKernel(const float* taps, int P, int Q);
    void computeNomin1(const float* observed);
    // termS = adjoint differences of the shrunk differences of x.
    void shrinkAndAdjoint(const float* x, float threshold);
    // spectrum = (ratio * spectrum + nomin1) / (ratio * N (|Dh|^2 + |Dv|^2) + denom1)
    void solveSpectrum(float ratio);

    const PsfKernel kernel;
    const int fftThreads;
    const int Wc;        // columns of the half spectrum
    const std::size_t N; // pixels of a real plane
    const std::size_t Nc;

    FftwArray<fftwf_complex> otf;      // transfer function of the kernel
    FftwArray<fftwf_complex> nomin1;   // conj(K) * Y
    FftwArray<fftwf_complex> spectrum; // spectrumS, then spectrumI in place
    FftwArray<float> denom1;           // N |K|^2
    // |Dh|^2 and |Dv|^2: the one filter differences along the rows, the other
    // along the columns, so |Dh|^2 is the same in every row of the spectrum and
    // |Dv|^2 in every column; one line of each is kept.
    std::vector<float> horizontalGain; // |Dh|^2 of each column of the half spectrum
    std::vector<float> verticalSquares; // the squares of the real and imaginary parts of Dv, two per row
    FftwArray<float> termS;            // real input of the forward transform
    FftwArray<float> imageI;           // the next estimate x, from the backward transform
    RealFftPlans plans;                // termS -> spectrum -> imageI
};

DeconvBuffers::DeconvBuffers(int rows, int cols, const PsfKernel& psf, int threads)
    : H(rows), W(cols), kernel(psf), fftThreads(threads), Wc(cols / 2 + 1), N(static_cast<std::size_t>(rows) * cols),
      Nc(static_cast<std::size_t>(rows) * (cols / 2 + 1)),
      otf(allocateFftw<fftwf_complex>(Nc)), nomin1(allocateFftw<fftwf_complex>(Nc)),
      spectrum(allocateFftw<fftwf_complex>(Nc)), denom1(allocateFftw<float>(Nc)), horizontalGain(Wc),
      verticalSquares(2 * static_cast<std::size_t>(rows)), termS(allocateFftw<float>(N)), imageI(allocateFftw<float>(N)),
      plans(makeRealFftPlans({rows, cols, threads > 0 ? threads : allCores()}, termS.get(), spectrum.get(),
                             imageI.get()))
{
    const float pixelCount = static_cast<float>(N);
    transformKernel(kernel.data(), kPsfSize, kPsfSize);
    std::memcpy(otf.get(), spectrum.get(), sizeof(fftwf_complex) * Nc);
    for (std::size_t n = 0; n < Nc; ++n)
        denom1[n] = pixelCount * (otf[n][0] * otf[n][0] + otf[n][1] * otf[n][1]);

    const float difference[2] = {1.0f, -1.0f};
    transformKernel(difference, 1, 2); // horizontal [1, -1]: -1 on (0, 0), 1 on (0, W-1)
    for (int c = 0; c < Wc; ++c)
        horizontalGain[c] = spectrum[c][0] * spectrum[c][0] + spectrum[c][1] * spectrum[c][1];
    transformKernel(difference, 2, 1); // vertical [1; -1]: -1 on (0, 0), 1 on (H-1, 0)
    for (int r = 0; r < H; ++r) {
        const float* const value = spectrum[static_cast<std::size_t>(r) * Wc];
        verticalSquares[2 * r] = value[0] * value[0];
        verticalSquares[2 * r + 1] = value[1] * value[1];
    }
}

void DeconvBuffers::transformKernel(const float* taps, int P, int Q)
{
    std::fill_n(termS.get(), N, 0.0f);
    for (int a = 0; a < P; ++a) {
        const int row = ((H - P / 2 + a) % H + H) % H;
        for (int b = 0; b < Q; ++b) {
            const int col = ((W - Q / 2 + b) % W + W) % W;
            termS[static_cast<std::size_t>(row) * W + col] = taps[a * Q + b];
        }
    }
    fftwf_execute(plans.forward.get());
}

void DeconvBuffers::computeNomin1(const float* observed)
{
    // FFTW transforms arrays other than its plan's of the same alignment
    // where they lie; the forward transform leaves its input as it was.
    auto* plane = const_cast<float*>(observed);
    if (fftwf_alignment_of(plane) == fftwf_alignment_of(termS.get())) {
        fftwf_execute_dft_r2c(plans.forward.get(), plane, spectrum.get());
    } else {
        std::memcpy(termS.get(), observed, sizeof(float) * N);
        fftwf_execute(plans.forward.get());
    }
    forEachRowRange(H, [&](int firstRow, int endRow) {
        const std::size_t begin = static_cast<std::size_t>(firstRow) * Wc;
        const std::size_t count = static_cast<std::size_t>(endRow - firstRow) * Wc;
        conjugateProducts(otf[begin], spectrum[begin], nomin1[begin], count);
    });
}

void DeconvBuffers::shrinkAndAdjoint(const float* x, float threshold)
{
    const std::size_t w = static_cast<std::size_t>(W);
    const auto row = [&](int i) { return x + static_cast<std::size_t>((i + H) % H) * w; };
    forEachRowRange(H, [&](int firstRow, int endRow) {
        // The shrunk vertical differences of the row above; a range may be a
        // single row, so the scratch is left uninitialised.
        const auto vAbove = std::make_unique_for_overwrite<float[]>(w);
        shrinkDifferences(row(firstRow - 1), row(firstRow), vAbove.get(), w, threshold);
        for (int i = firstRow; i < endRow; ++i)
            shrinkAdjointRow(row(i), row(i + 1), vAbove.get(), termS.get() + static_cast<std::size_t>(i) * w, w,
                             threshold);
    });
}

void DeconvBuffers::solveSpectrum(float ratio)
{
    const float pixelCount = static_cast<float>(N);
    forEachRowRange(H, [&](int firstRow, int endRow) {
        for (int r = firstRow; r < endRow; ++r) {
            const std::size_t begin = static_cast<std::size_t>(r) * Wc;
            solveSpectrumRow(spectrum[begin], nomin1[begin], denom1.get() + begin, horizontalGain.data(),
                             verticalSquares[2 * r], verticalSquares[2 * r + 1], pixelCount, ratio,
                             static_cast<std::size_t>(Wc));
        }
    });
}

void DeconvBuffers::deconvolve(const float* observed, float* output, float weight, const CancelFlag* cancel)
{
    const Tvl2Schedule schedule = tvl2Schedule(weight);
    if (schedule.betas.empty()) {
        std::memcpy(output, observed, sizeof(float) * N);
        return;
    }
    computeNomin1(observed);

    // x starts as the observed plane; after each stage it is imageI, and the
    // last stage's goes straight to the output when FFTW can write it there.
    const bool straightToOutput = fftwf_alignment_of(output) == fftwf_alignment_of(imageI.get());
    const float* estimate = observed;
    for (std::size_t stage = 0; stage < schedule.betas.size(); ++stage) {
        throwIfCancelled(cancel);
        const float beta = schedule.betas[stage];
        const float ratio = beta / schedule.dataWeight;
        const float threshold = 1.0f / beta;
        shrinkAndAdjoint(estimate, threshold);
        fftwf_execute(plans.forward.get());
        solveSpectrum(ratio);
        if (straightToOutput && stage + 1 == schedule.betas.size())
            fftwf_execute_dft_c2r(plans.backward.get(), spectrum.get(), output);
        else
            fftwf_execute(plans.backward.get());
        estimate = imageI.get();
    }
    if (!straightToOutput)
        std::memcpy(output, imageI.get(), sizeof(float) * N);
}

void DeconvBuffersDeleter::operator()(DeconvBuffers* buffers) const
{
    delete buffers;
}

DeconvBuffersPtr initDeconvBuffers(int H, int W, const PsfKernel& kernel, int fftThreads)
{
    return DeconvBuffersPtr(new DeconvBuffers(H, W, kernel, fftThreads));
}

void releaseDeconvBuffers(DeconvBuffersPtr& buffers)
{
    buffers.reset();
}

DeconvBuffersPtr DeconvBuffersCache::take(int H, int W, const PsfKernel& kernel, int fftThreads)
{
    {
        const std::lock_guard lock(mutex_);
        for (auto kept = idle_.begin(); kept != idle_.end(); ++kept) {
            if ((*kept)->serves(H, W, kernel, fftThreads)) {
                DeconvBuffersPtr buffers = std::move(*kept);
                idle_.erase(kept);
                return buffers;
            }
        }
    }
    return initDeconvBuffers(H, W, kernel, fftThreads);
}

void DeconvBuffersCache::give(DeconvBuffersPtr buffers)
{
    if (!buffers)
        return;
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(buffers));
}

void fastDeconvCPU(DeconvBuffers& buffers, const float* observed, float* output, int H, int W, float weight,
                   const CancelFlag* cancel)
{
    CV_Assert(H == buffers.H && W == buffers.W);
    buffers.deconvolve(observed, output, weight, cancel);
}
