#include "plane_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "parallel_loops.h"
#include "simd_clones.h"
#include "simd_lanes.h"

namespace {

constexpr int kRefineRepetitions = 20;
constexpr int kReconvolutionSize = 31;
constexpr double kReconvolutionSigma = 1.3;

// Restores the known samples `known` (Wp of them) at the top-left element of
// each z x z block along one row of the estimate whose index is a multiple of z.
void substituteRow(float* row, const float* known, int Wp, int z)
{
    for (int x = 0; x < Wp; ++x)
        row[static_cast<std::ptrdiff_t>(x) * z] = known[x];
}

void pixelSubstitution(float* estimate, const float* lowRes, int Hp, int Wp, int z)
{
    const std::ptrdiff_t colsU = static_cast<std::ptrdiff_t>(Wp) * z;
    for (int y = 0; y < Hp; ++y)
        substituteRow(estimate + static_cast<std::ptrdiff_t>(y) * z * colsU, lowRes + static_cast<std::ptrdiff_t>(y) * Wp,
                      Wp, z);
}

// Taps of a Gaussian whose weights sum to less than this are left out of a
// blur: what they would add is below a millionth of the plane's range.
constexpr double kNegligibleTail = 1e-6;

// out[x] = half[0] * before[0][x] + sum over k = 1 .. radius of half[k] * (before[k][x] + after[k][x]),
// the terms added in that order: the taps of a symmetric kernel on the lines
// before[k] and after[k] at distance k from the centre line before[0]. The
// taps of a block of elements are summed in registers, in one pass over them.
ZENTAVO_SIMD_CLONES
void symmetricTaps(const float* const* before, const float* const* after, const float* half, int radius,
                   float* __restrict out, std::size_t count)
{
    constexpr std::size_t kBlock = 4 * kLanes; // four sums at once share each tap's loads of its weight and lines
    std::size_t x = 0;
    for (; x + kBlock <= count; x += kBlock) {
        Lanes sum0 = half[0] * lanesAt(before[0] + x);
        Lanes sum1 = half[0] * lanesAt(before[0] + x + kLanes);
        Lanes sum2 = half[0] * lanesAt(before[0] + x + 2 * kLanes);
        Lanes sum3 = half[0] * lanesAt(before[0] + x + 3 * kLanes);
        for (int k = 1; k <= radius; ++k) {
            const float weight = half[k];
            const float* const first = before[k] + x;
            const float* const second = after[k] + x;
            sum0 += weight * (lanesAt(first) + lanesAt(second));
            sum1 += weight * (lanesAt(first + kLanes) + lanesAt(second + kLanes));
            sum2 += weight * (lanesAt(first + 2 * kLanes) + lanesAt(second + 2 * kLanes));
            sum3 += weight * (lanesAt(first + 3 * kLanes) + lanesAt(second + 3 * kLanes));
        }
        lanesAt(out + x) = sum0;
        lanesAt(out + x + kLanes) = sum1;
        lanesAt(out + x + 2 * kLanes) = sum2;
        lanesAt(out + x + 3 * kLanes) = sum3;
    }
    for (; x + kLanes <= count; x += kLanes) {
        Lanes sum = half[0] * lanesAt(before[0] + x);
        for (int k = 1; k <= radius; ++k)
            sum += half[k] * (lanesAt(before[k] + x) + lanesAt(after[k] + x));
        lanesAt(out + x) = sum;
    }
    for (; x < count; ++x) {
        float sum = half[0] * before[0][x];
        for (int k = 1; k <= radius; ++k)
            sum += half[k] * (before[k][x] + after[k][x]);
        out[x] = sum;
    }
}

// The most taps either side of the centre a blur keeps (a 31-tap kernel).
constexpr int kMaxRadius = 15;

} // namespace

PsfKernel gaussianKernel2D(float sigma)
{
    PsfKernel kernel{};
    const double twoSigmaSquared = 2.0 * static_cast<double>(sigma) * static_cast<double>(sigma);
    float sum = 0.0f;
    for (int v = -kPsfRadius; v <= kPsfRadius; ++v) {
        for (int u = -kPsfRadius; u <= kPsfRadius; ++u) {
            // exp(-(u^2 + v^2) / 2 sigma^2), the exponent rounded to float first
            const float exponent = static_cast<float>(-(u * u + v * v) / twoSigmaSquared);
            const float value = static_cast<float>(std::exp(static_cast<double>(exponent)));
            kernel[(v + kPsfRadius) * kPsfSize + (u + kPsfRadius)] = value;
            sum += value;
        }
    }
    for (float& value : kernel)
        value /= sum;
    return kernel;
}

void replicatePadArray(const float* source, float* destination, int h, int w,
                       int top, int bottom, int left, int right)
{
    const int rows = h + top + bottom;
    const int cols = w + left + right;
    for (int y = 0; y < rows; ++y) {
        const float* sourceRow = source + static_cast<std::ptrdiff_t>(std::clamp(y - top, 0, h - 1)) * w;
        float* destinationRow = destination + static_cast<std::ptrdiff_t>(y) * cols;
        for (int x = 0; x < cols; ++x)
            destinationRow[x] = sourceRow[std::clamp(x - left, 0, w - 1)];
    }
}

void parallelGaussianBlur(const cv::Mat& source, cv::Mat& destination, int size, double sigma)
{
    CV_Assert(source.data != destination.data);
    destination.create(source.size(), source.type());
    parallelLoop(
        cv::Range(0, source.rows),
        [&](const cv::Range& rows) {
            cv::Mat stripe = destination.rowRange(rows);
            cv::GaussianBlur(source.rowRange(rows), stripe, cv::Size(size, size), sigma, 0, cv::BORDER_REFLECT_101);
        },
        cv::getNumThreads());
}

namespace {

// gaussianBlurWithoutTail, calling finishRow(y, row) on each row of the
// destination as soon as it is written, while it is still in the cache.
template <typename FinishRow>
void blurWithoutTail(const cv::Mat& source, cv::Mat& destination, int size, double sigma, const FinishRow& finishRow)
{
    CV_Assert(source.type() == CV_32FC1 && source.data != destination.data && size % 2 == 1);
    destination.create(source.size(), source.type());
    const cv::Mat kernel = cv::getGaussianKernel(size, sigma, CV_32F);
    const float* const full = kernel.ptr<float>();
    int radius = size / 2;
    double tail = 0.0;
    while (radius > 0 && tail + 2.0 * full[size / 2 + radius] < kNegligibleTail)
        tail += 2.0 * full[size / 2 + radius--];
    const float* const half = full + size / 2; // the centre tap, then those beside it
    const int rows = source.rows;
    const int cols = source.cols;
    CV_Assert(radius <= kMaxRadius);
    parallelLoop(cv::Range(0, rows), [&](const cv::Range& stripe) {
        // The vertical sums of a row, with `radius` reflected columns on either
        // side; a stripe may be a single row, so they are left uninitialised.
        const auto padded = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(cols + 2 * radius));
        float* const sums = padded.get() + radius;
        const float* above[kMaxRadius + 1];
        const float* below[kMaxRadius + 1];
        const float* left[kMaxRadius + 1];
        const float* right[kMaxRadius + 1];
        for (int k = 0; k <= radius; ++k) {
            left[k] = sums - k;
            right[k] = sums + k;
        }
        for (int y = stripe.start; y < stripe.end; ++y) {
            for (int k = 0; k <= radius; ++k) {
                above[k] = source.ptr<float>(cv::borderInterpolate(y - k, rows, cv::BORDER_REFLECT_101));
                below[k] = source.ptr<float>(cv::borderInterpolate(y + k, rows, cv::BORDER_REFLECT_101));
            }
            symmetricTaps(above, below, half, radius, sums, static_cast<std::size_t>(cols));
            for (int k = 1; k <= radius; ++k) {
                sums[-k] = sums[cv::borderInterpolate(-k, cols, cv::BORDER_REFLECT_101)];
                sums[cols - 1 + k] = sums[cv::borderInterpolate(cols - 1 + k, cols, cv::BORDER_REFLECT_101)];
            }
            float* const out = destination.ptr<float>(y);
            symmetricTaps(left, right, half, radius, out, static_cast<std::size_t>(cols));
            finishRow(y, out);
        }
    });
}

} // namespace

void gaussianBlurWithoutTail(const cv::Mat& source, cv::Mat& destination, int size, double sigma)
{
    blurWithoutTail(source, destination, size, sigma, [](int, float*) {});
}

void refineInitialEstimate(float* estimate, const float* lowRes, int Hp, int Wp, int z)
{
    cv::Mat current(Hp * z, Wp * z, CV_32FC1, estimate);
    cv::Mat other(current.size(), CV_32FC1);
    if (z == 1) { // every element is a known sample: each repetition blurs the low-resolution plane again
        pixelSubstitution(current.ptr<float>(), lowRes, Hp, Wp, z);
        parallelGaussianBlur(current, other, kReconvolutionSize, kReconvolutionSigma);
        other.copyTo(current);
        return;
    }
    // Blurs alternate between the estimate and a scratch plane; after an even
    // number of them the result is back in the estimate. Each blur but the last
    // restores the known samples of the next one's input as it writes its rows.
    const auto substituteKnown = [&](int y, float* row) {
        if (y % z == 0)
            substituteRow(row, lowRes + static_cast<std::ptrdiff_t>(y / z) * Wp, Wp, z);
    };
    pixelSubstitution(current.ptr<float>(), lowRes, Hp, Wp, z);
    for (int repetition = 0; repetition < kRefineRepetitions; ++repetition) {
        if (repetition + 1 < kRefineRepetitions)
            blurWithoutTail(current, other, kReconvolutionSize, kReconvolutionSigma, substituteKnown);
        else
            gaussianBlurWithoutTail(current, other, kReconvolutionSize, kReconvolutionSigma);
        std::swap(current, other);
    }
    if (current.ptr<float>() != estimate)
        current.copyTo(cv::Mat(current.size(), CV_32FC1, estimate));
}

void replicateBorder(const float* source, float* destination, int rows, int cols,
                     int top, int bottom, int left, int right)
{
    const int lastRow = rows - bottom - 1;
    const int lastCol = cols - right - 1;
    for (int y = 0; y < rows; ++y) {
        const float* sourceRow = source + static_cast<std::ptrdiff_t>(std::clamp(y, top, lastRow)) * cols;
        float* destinationRow = destination + static_cast<std::ptrdiff_t>(y) * cols;
        if (y < top || y > lastRow) {
            for (int x = 0; x < cols; ++x)
                destinationRow[x] = sourceRow[std::clamp(x, left, lastCol)];
        } else {
            for (int x = 0; x < left; ++x)
                destinationRow[x] = sourceRow[left];
            for (int x = lastCol + 1; x < cols; ++x)
                destinationRow[x] = sourceRow[lastCol];
        }
    }
}

void cutPadding(const float* source, float* destination, int rows, int cols,
                int top, int bottom, int left, int right)
{
    const int outRows = rows - top - bottom;
    const int outCols = cols - left - right;
    for (int y = 0; y < outRows; ++y)
        std::memcpy(destination + static_cast<std::ptrdiff_t>(y) * outCols,
                    source + static_cast<std::ptrdiff_t>(y + top) * cols + left,
                    sizeof(float) * static_cast<std::size_t>(outCols));
}
