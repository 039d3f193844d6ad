/*
 * Cuts square crops from a photo and scores enlargements of their shrunk copies against the crops'
 * own luminance. makeFitSamples lowers the low side until its enlargement fits the photo's short
 * side. It then lays a centred grid of tiles of that enlarged side over the photo and ranks the
 * tiles by the detail tileDetail measures. It keeps crops at the ranks spreadRanks picks.
 * luminanceOf is the shared measure, and luminanceError compares two planes away from their edges.
 */
#include "fit_samples.h"

#include <algorithm>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

// The detail map is measured on tiles of about this many pixels a side.
constexpr int kDetailTileSide = 32;

// The mean gradient magnitude |dx| + |dy| of the luminance over each tile of a
// grid of `tiles` tiles of `side` pixels starting at `origin`.
cv::Mat tileDetail(const cv::Mat& image, cv::Point origin, cv::Size tiles, int side)
{
    // The grid's rectangle, centred by the caller, must lie inside the image.
    const cv::Rect covered(origin, cv::Size(tiles.width * side, tiles.height * side));
    // Tiles are scaled to about 32 pixels before the Sobel filters: a side of 256 gives reduction
    // 8 and a reduced side of 32, while a side of 40 gives reduction 1 and stays at 40.
    const int reduction = std::max(1, side / kDetailTileSide);
    const int reducedSide = side / reduction;
    cv::Mat luminance;
    cv::resize(luminanceOf(image(covered)), luminance,
               cv::Size(tiles.width * reducedSide, tiles.height * reducedSide), 0, 0, cv::INTER_AREA);
    cv::Mat dx, dy;
    cv::Sobel(luminance, dx, CV_32F, 1, 0);
    cv::Sobel(luminance, dy, CV_32F, 0, 1);
    const cv::Mat magnitude = cv::abs(dx) + cv::abs(dy);
    cv::Mat detail;
    // Each tile covers exactly reducedSide pixels, so the area shrink averages whole tiles.
    cv::resize(magnitude, detail, tiles, 0, 0, cv::INTER_AREA); // an exact mean per tile
    return detail;
}

// `count` ranks spread evenly over the more detailed half of `total` tiles, from the top.
std::vector<int> spreadRanks(int total, int count)
{
    // The pool is at least half the tiles, and at least `count` unless that exceeds `total`. With
    // 20 tiles and 3 wanted, the pool is 10 and the ranks are 0, 3 and 6. With 4 tiles and 6
    // wanted, the ranks are 0 to 3. With 0 tiles there are none.
    const int pool = std::max(std::min(total, count), total / 2);
    std::vector<int> ranks;
    for (int k = 0; k < std::min(count, pool); ++k)
        ranks.push_back(k * pool / std::min(count, pool));
    return ranks;
}

} // namespace

// A factor that roundedPassZoom leaves unchanged multiplies the length exactly; any other factor
// truncates the product, so 50 pixels by such a factor of 1.5 gives 75.
int enlargedLength(int length, float zoomFactor)
{
    for (const float factor : passSchedule(zoomFactor)) {
        const float rounded = roundedPassZoom(factor);
        if (rounded != factor)
            length = static_cast<int>(static_cast<float>(length) * factor);
        else
            length *= static_cast<int>(rounded);
    }
    return length;
}

cv::Mat luminanceOf(const cv::Mat& image)
{
    cv::Mat colour;
    // 16-bit values are scaled to 0 to 255, so both depths give errors on one scale.
    image.convertTo(colour, CV_32F, image.depth() == CV_16U ? 255.0 / 65535.0 : 1.0);
    cv::Mat luminance;
    // The YCrCb conversion is given three channels, so alpha is dropped first.
    if (colour.channels() == 4)
        cv::cvtColor(colour, colour, cv::COLOR_BGRA2BGR);
    cv::cvtColor(colour, luminance, cv::COLOR_BGR2YCrCb);
    cv::extractChannel(luminance, luminance, 0);
    return luminance;
}

std::vector<FitSample> makeFitSamples(const cv::Mat& image, float zoomFactor, int count, int lowSide,
                                      int minLowSide)
{
    CV_Assert(!image.empty() && count > 0 && minLowSide > 0);
    const int shortSide = std::min(image.rows, image.cols);
    // Each step scales the low side by how far its enlargement overshoots and lowers it by at
    // least one. With a short side of 200 and a low side of 64 that enlarges to 256, the next try
    // is 64 * 200 / 256 = 50.
    while (lowSide >= minLowSide && enlargedLength(lowSide, zoomFactor) > shortSide)
        lowSide = std::min(lowSide - 1, static_cast<int>(lowSide * static_cast<double>(shortSide) /
                                                         enlargedLength(lowSide, zoomFactor)));
    // The photo cannot give crops of minLowSide pixels, so no samples come back.
    if (lowSide < minLowSide)
        return {};
    const int side = enlargedLength(lowSide, zoomFactor);

    // The grid uses whole tiles only; the leftover margin is split evenly on both sides by the
    // origin.
    const cv::Size tiles(image.cols / side, image.rows / side);
    const cv::Point origin((image.cols - tiles.width * side) / 2, (image.rows - tiles.height * side) / 2);
    const cv::Mat detail = tileDetail(image, origin, tiles, side);
    std::vector<int> order(static_cast<std::size_t>(tiles.area()));
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps tiles of equal detail in grid order, so the same photo always yields the
    // same crops.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return detail.at<float>(a) > detail.at<float>(b); });

    std::vector<FitSample> samples;
    for (const int rank : spreadRanks(tiles.area(), count)) {
        const int tile = order[static_cast<std::size_t>(rank)];
        // Tile indices run row by row, matching the layout of the detail map.
        const cv::Rect crop(origin.x + tile % tiles.width * side, origin.y + tile / tiles.width * side, side, side);
        cv::Mat colour = image(crop);
        if (colour.channels() == 4)
            cv::cvtColor(colour, colour, cv::COLOR_BGRA2BGR); // alpha never reaches the luminance
        FitSample sample;
        // The shrunk copy keeps the photo's depth, while the target luminance comes from the
        // full-size crop.
        cv::resize(colour, sample.shrunk, cv::Size(lowSide, lowSide), 0, 0, cv::INTER_AREA);
        sample.luminance = luminanceOf(colour);
        samples.push_back(std::move(sample));
    }
    return samples;
}

double luminanceError(const FitSample& sample, const cv::Mat& enlarged, int border)
{
    CV_Assert(enlarged.size() == sample.luminance.size());
    // The border must stay under half the side, or the interior rectangle is invalid.
    const cv::Rect interior(border, border, enlarged.cols - 2 * border, enlarged.rows - 2 * border);
    const cv::Mat difference = luminanceOf(enlarged)(interior) - sample.luminance(interior);
    // The difference is one float channel, so its dot product with itself is the sum of squared
    // differences.
    return difference.dot(difference);
}
