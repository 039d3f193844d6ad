/*
 * Reproduces cv::resize's bilinear and bicubic results for chosen rows and columns of the
 * destination, while reading only some rows and columns of the source. An ImagePart keeps just the
 * pixels of its listed row and column ranges, packed together, alongside the full image size.
 * resizeSourceRanges tells a caller which source ranges a set of destination ranges needs, and
 * resizePart then computes those destination pixels from a part holding them. Both map positions
 * through tapsAt, so the ranges asked for and the taps read agree. The filter runs separably: rows
 * first into doubles, then columns, rounded once at the end.
 */
#include "part_resize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// The source taps of one destination position and their weights; unused taps weigh 0.
struct Taps {
    // The linear case fills only the first two; the other two repeat the first position with
    // weight 0.
    std::array<int, 4> positions{};
    std::array<double, 4> weights{};
};

// Keys' cubic with a = -0.75, as cv::resize's INTER_CUBIC weighs its four taps.
std::array<float, 4> cubicWeights(float x)
{
    // Weights for the taps at first - 1 to first + 2, for the fraction x in [0, 1). The last is 1
    // minus the others, so they sum to 1. At x = 0 they are 0, 1, 0, 0; at x = 0.5 they are about
    // -0.094, 0.594, 0.594, -0.094.
    constexpr float A = -0.75f;
    std::array<float, 4> w{};
    w[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
    w[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
    w[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
    w[3] = 1.f - w[0] - w[1] - w[2];
    return w;
}

// The taps of destination position d, as cv::resize maps it: the source point
// (d + 0.5) * scale - 0.5, with scale = source / destination; taps past the
// border repeat the border pixel, and a linear tap before the start or at the
// end is the border pixel alone.
Taps tapsAt(int d, int sourceLength, int destinationLength, int interpolation)
{
    // Example: source 100 to destination 200 gives scale 0.5. Position d = 0 maps to -0.25, so
    // first = -1 and fraction = 0.75; d = 1 maps to 0.75.
    const double scale = 1.0 / (static_cast<double>(destinationLength) / sourceLength);
    float fraction = static_cast<float>((d + 0.5) * scale - 0.5);
    int first = cvFloor(fraction);
    fraction -= static_cast<float>(first);
    Taps taps;
    if (interpolation == cv::INTER_LINEAR) {
        // For d = 0 above, this makes the linear result source pixel 0 alone, while d = 1 weighs
        // source 0 by 0.25 and source 1 by 0.75.
        if (first < 0)
            first = 0, fraction = 0.0f;
        if (first >= sourceLength - 1)
            first = sourceLength - 1, fraction = 0.0f;
        taps.positions = {first, std::min(first + 1, sourceLength - 1), first, first};
        taps.weights = {1.0 - fraction, fraction, 0.0, 0.0};
        return taps;
    }
    const std::array<float, 4> weights = cubicWeights(fraction);
    for (int k = 0; k < 4; ++k) {
        // Clamping repeats the border pixel: for d = 0 above, the cubic taps read source 0, 0, 0
        // and 1.
        taps.positions[static_cast<std::size_t>(k)] = std::clamp(first - 1 + k, 0, sourceLength - 1);
        taps.weights[static_cast<std::size_t>(k)] = weights[static_cast<std::size_t>(k)];
    }
    return taps;
}

int tapCount(int interpolation)
{
    return interpolation == cv::INTER_LINEAR ? 2 : 4;
}

template <typename T>
void resizeInto(const ImagePart& source, const std::vector<Taps>& rowTaps, const std::vector<Taps>& colTaps,
                int taps, ImagePart& result)
{
    const int channels = source.pixels.channels();
    // The packed source row and column of each image position the taps use.
    const auto packed = [](const Ranges& ranges, int length) {
        // -1 marks a position the part does not hold. A tap on it trips the assertions below, so
        // the source part must cover what resizeSourceRanges asks for.
        std::vector<int> at(static_cast<std::size_t>(length), -1);
        int offset = 0;
        for (const cv::Range& range : ranges)
            for (int p = range.start; p < range.end; ++p)
                at[static_cast<std::size_t>(p)] = offset++;
        return at;
    };
    const std::vector<int> sourceRow = packed(source.rows, source.imageSize.height);
    const std::vector<int> sourceCol = packed(source.cols, source.imageSize.width);
    // One row of the vertical pass: every held source column and channel, summed over the row taps
    // in double.
    std::vector<double> across(static_cast<std::size_t>(source.pixels.cols) * channels);
    std::vector<double> sums(static_cast<std::size_t>(channels));
    for (int y = 0; y < result.pixels.rows; ++y) {
        const Taps& vertical = rowTaps[static_cast<std::size_t>(y)];
        // sum over the row taps, weighted, of every source column the part holds
        std::fill(across.begin(), across.end(), 0.0);
        for (int i = 0; i < taps; ++i) {
            const int row = sourceRow[static_cast<std::size_t>(vertical.positions[static_cast<std::size_t>(i)])];
            CV_Assert(row >= 0);
            const T* line = source.pixels.ptr<T>(row);
            const double weight = vertical.weights[static_cast<std::size_t>(i)];
            for (std::size_t n = 0; n < across.size(); ++n)
                across[n] += weight * line[n];
        }
        T* out = result.pixels.ptr<T>(y);
        for (int x = 0; x < result.pixels.cols; ++x) {
            const Taps& horizontal = colTaps[static_cast<std::size_t>(x)];
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int j = 0; j < taps; ++j) {
                const int col = sourceCol[static_cast<std::size_t>(horizontal.positions[static_cast<std::size_t>(j)])];
                CV_Assert(col >= 0);
                for (int c = 0; c < channels; ++c)
                    sums[static_cast<std::size_t>(c)] +=
                        horizontal.weights[static_cast<std::size_t>(j)] * across[static_cast<std::size_t>(col) * channels + c];
            }
            // saturate_cast rounds and clamps. This matters for the cubic filter, whose negative
            // outer weights can push a sum below 0 or above the type's maximum.
            for (int c = 0; c < channels; ++c)
                out[x * channels + c] = cv::saturate_cast<T>(sums[static_cast<std::size_t>(c)]);
        }
    }
}

} // namespace

Ranges resizeSourceRanges(int sourceLength, int destinationLength, const Ranges& positions, int interpolation)
{
    Ranges read;
    for (const cv::Range& range : positions) {
        if (range.empty())
            continue;
        // Tap positions never decrease as d grows, so the span from the first position's lowest
        // tap to the last position's highest covers every tap in between. Example: source 100,
        // destination 200, cubic, range [0, 10) needs source [0, 7).
        const Taps first = tapsAt(range.start, sourceLength, destinationLength, interpolation);
        const Taps last = tapsAt(range.end - 1, sourceLength, destinationLength, interpolation);
        const int taps = tapCount(interpolation);
        const int start = *std::min_element(first.positions.begin(), first.positions.begin() + taps);
        const int end = *std::max_element(last.positions.begin(), last.positions.begin() + taps) + 1;
        read.emplace_back(start, end);
    }
    // Neighbouring destination ranges can need overlapping source spans, so the spans go through
    // mergeRanges before being returned.
    return mergeRanges(read);
}

ImagePart resizePart(const ImagePart& source, cv::Size destinationSize, const Ranges& rows, const Ranges& cols,
                     int interpolation)
{
    // Only these two filters have tap rules here, and only 8- and 16-bit unsigned samples are
    // summed; anything else throws cv::Exception.
    CV_Assert(interpolation == cv::INTER_LINEAR || interpolation == cv::INTER_CUBIC);
    CV_Assert(source.pixels.depth() == CV_8U || source.pixels.depth() == CV_16U);
    ImagePart result = ImagePart::allocate(destinationSize, rows, cols, source.pixels.type());
    const auto tapsOf = [&](const Ranges& ranges, int sourceLength, int destinationLength) {
        std::vector<Taps> taps;
        for (const cv::Range& range : ranges)
            for (int d = range.start; d < range.end; ++d)
                taps.push_back(tapsAt(d, sourceLength, destinationLength, interpolation));
        return taps;
    };
    // Taps are listed one per position, in the order of the result's ranges, so entry y belongs to
    // the y-th listed position, the index resizeInto uses for each packed result row.
    const std::vector<Taps> rowTaps = tapsOf(result.rows, source.imageSize.height, destinationSize.height);
    const std::vector<Taps> colTaps = tapsOf(result.cols, source.imageSize.width, destinationSize.width);
    if (source.pixels.depth() == CV_8U)
        resizeInto<uchar>(source, rowTaps, colTaps, tapCount(interpolation), result);
    else
        resizeInto<ushort>(source, rowTaps, colTaps, tapCount(interpolation), result);
    return result;
}
