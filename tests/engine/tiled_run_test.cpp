/*
 * Runs the whole upsampling job on sample photos, once as a single piece and once in tiles, and
 * requires the two results to agree within one 8-bit level. anyPassTiled asks planRun whether the
 * case's tile size really cuts a pass, so a case cannot pass merely by not tiling. Further tests
 * watch progress from a second thread, cancel a running job, make a GPU tile fail, and compare
 * upsampleImageRegion with a crop of the full result. samplePhotoRegion takes rows, then columns.
 */
#include <gtest/gtest.h>

#include <thread>

#include <opencv2/imgproc.hpp>

#include "run_plan.h"
#include "test_images.h"
#include "upsample_region.h"
#include "upsampling_job.h"

namespace {

// The weight comes from defaultWeightForZoom and the sigma is the case's own; the larger images
// run only 2 iterations.
RunParameters cpuParameters(float zoom, float sigma, int iterations = 10)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = sigma;
    parameters.wtDeconv = defaultWeightForZoom(zoom);
    parameters.nIteration = iterations;
    return parameters;
}

// Only the tile size is set and every other limit keeps its default; the tests use tilesOf(0) for
// the whole-image run.
RunLimits tilesOf(int size)
{
    RunLimits limits;
    limits.tileSize = size;
    return limits;
}

// The photo with an alpha that fades from left to right and a hole in the middle.
cv::Mat withAlpha(const cv::Mat& bgr)
{
    cv::Mat alpha(bgr.size(), CV_8UC1);
    for (int x = 0; x < alpha.cols; ++x)
        alpha.col(x).setTo(255 * x / (alpha.cols - 1));
    cv::circle(alpha, cv::Point(alpha.cols / 2, alpha.rows / 2), alpha.rows / 5, cv::Scalar(0), cv::FILLED);
    cv::Mat bgra;
    const cv::Mat parts[] = {bgr, alpha};
    cv::merge(parts, 2, bgra);
    return bgra;
}

cv::Mat sixteenBits(const cv::Mat& image)
{
    cv::Mat wide;
    // Scaling by 257 maps 255 to 65535, so one 8-bit level is 257 in 16 bits, the value oneLevel
    // returns.
    image.convertTo(wide, CV_16U, 257.0);
    return wide;
}

// One level of the image's depth as seen in 8 bits.
double oneLevel(const cv::Mat& image)
{
    return image.depth() == CV_16U ? 257.0 : 1.0;
}

bool anyPassTiled(const cv::Mat& image, const RunParameters& parameters, const RunLimits& limits)
{
    // True when the plan for these limits splits at least one pass into more than one tile.
    const RunPlan plan = planRun(image.size(), image.type(), parameters, limits, 1ULL << 40);
    for (const PassPlan& pass : plan.passes)
        if (!pass.tiling.grid.isWhole())
            return true;
    return false;
}

struct TiledCase {
    const char* name;
    cv::Mat image;
    float zoom;
    float sigma;
    int tileSize;
    int iterations;
};

class TiledRun : public testing::TestWithParam<TiledCase> {};

std::string caseName(const testing::TestParamInfo<TiledCase>& info)
{
    return info.param.name;
}

} // namespace

// Tiles keep a margin wide enough that the tiled result has the whole image's
// size and grid, within one level, for every kind of zoom, the widest kernel,
// alpha and 16 bits.
TEST_P(TiledRun, IsWithinOneLevelOfTheWholeImage)
{
    const TiledCase& c = GetParam();
    const RunParameters parameters = cpuParameters(c.zoom, c.sigma, c.iterations);
    // Without this check a tile size larger than every pass would compare the whole run with
    // itself.
    ASSERT_TRUE(anyPassTiled(c.image, parameters, tilesOf(c.tileSize)));
    const JobOutcome whole = upsampleImage(c.image, parameters, nullptr, nullptr, tilesOf(0));
    const JobOutcome tiled = upsampleImage(c.image, parameters, nullptr, nullptr, tilesOf(c.tileSize));
    ASSERT_TRUE(whole.error.empty() && tiled.error.empty()) << whole.error << tiled.error;
    ASSERT_EQ(tiled.result.size(), whole.result.size());
    ASSERT_EQ(tiled.result.type(), whole.result.type());
    // The bound is the maximum difference over every pixel and channel: 1 for 8-bit images, 257
    // for 16-bit ones.
    EXPECT_LE(cv::norm(tiled.result, whole.result, cv::NORM_INF), oneLevel(c.image));
}

INSTANTIATE_TEST_SUITE_P(
    Zooms, TiledRun,
    testing::Values(TiledCase{"zoom1_5_sigma0_6", samplePhotoRegion(241, 199), 1.5f, 0.6f, 96, 10},
                    TiledCase{"zoom1_5_sigma5", samplePhotoRegion(171, 165), 1.5f, 5.0f, 150, 10},
                    TiledCase{"zoom2_sigma0_6", samplePhotoRegion(241, 199), 2.0f, 0.6f, 96, 10},
                    TiledCase{"zoom2_sigma5", samplePhotoRegion(171, 165), 2.0f, 5.0f, 150, 10},
                    TiledCase{"zoom2_5_sigma0_6", samplePhotoRegion(241, 199), 2.5f, 0.6f, 96, 10},
                    TiledCase{"zoom2_5_sigma5", samplePhotoRegion(151, 133), 2.5f, 5.0f, 120, 10},
                    TiledCase{"zoom4_sigma0_6", samplePhotoRegion(163, 131), 4.0f, 0.6f, 64, 10},
                    TiledCase{"zoom4_sigma5", samplePhotoRegion(113, 105), 4.0f, 5.0f, 95, 10},
                    TiledCase{"zoom6_sigma0_6", samplePhotoRegion(97, 83), 6.0f, 0.6f, 64, 10},
                    TiledCase{"zoom6_sigma5", samplePhotoRegion(67, 59), 6.0f, 5.0f, 200, 10},
                    TiledCase{"rgba_zoom2_5", withAlpha(samplePhotoRegion(241, 199)), 2.5f, 1.3f, 96, 10},
                    TiledCase{"sixteen_bits_zoom2", sixteenBits(samplePhotoRegion(241, 199)), 2.0f, 1.3f, 96, 10},
                    TiledCase{"photo1001x777", samplePhotoRegion(777, 1001), 1.5f, 1.3f, 512, 2},
                    // Wider than 512 pixels, where the image library's bicubic
                    // coefficients for a factor of 3 depend on the column.
                    TiledCase{"wide_zoom3", samplePhotoRegion(120, 560), 3.0f, 1.4f, 128, 2},
                    TiledCase{"wide_zoom2_5", samplePhotoRegion(100, 600), 2.5f, 1.4f, 160, 2}),
    caseName);

// The tiles' progress shows in their pass's window, rising to 100.
TEST(TiledRun, ProgressRisesThroughEachPassToTheEnd)
{
    const cv::Mat image = samplePhotoRegion(241, 199);
    JobProgress progress;
    std::atomic<bool> finished{false};
    std::vector<float> seen;
    // The watcher alone writes seen, and the main thread reads it only after join, so the vector
    // needs no lock.
    std::thread watcher([&] {
        while (!finished.load()) {
            seen.push_back(progress.overall());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const JobOutcome outcome = upsampleImage(image, cpuParameters(2.0f, 1.3f), &progress, nullptr, tilesOf(96));
    finished = true;
    watcher.join();
    ASSERT_TRUE(outcome.error.empty()) << outcome.error;
    EXPECT_EQ(progress.overall(), 100.0f);
    // Progress must never fall between polls, even as one pass hands over to the next.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]) << i;
    // Some value between the start and the end was shown.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float p) { return p > 1.0f && p < 99.0f; }));
}

TEST(TiledRun, CancelStopsBetweenAndWithinTiles)
{
    const cv::Mat image = samplePhotoRegion(241, 199);
    CancelFlag cancel{false};
    JobOutcome outcome;
    // 200 iterations keep the run busy past the 300 ms wait, so the cancel lands while tiles are
    // running.
    std::thread job([&] { outcome = upsampleImage(image, cpuParameters(2.0f, 1.3f, 200), nullptr, &cancel, tilesOf(96)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    cancel = true;
    job.join();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.result.empty());
    // The job must stop within 5 s of the request, with no partial result.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

// A tile that fails fails the run with its reason, and no result.
TEST(TiledRun, AFailingTileFailsTheRun)
{
    RunParameters gpu = cpuParameters(2.0f, 1.3f);
    gpu.processor = kProcessorGpu;
    RunLimits limits = tilesOf(96);
    // A large device memory limit is set with tiles of 96. When a GPU runs the tiles the test is
    // skipped; otherwise the reported error must not be marked as a cancel.
    limits.deviceMemoryBytes = 1ULL << 40;
    const JobOutcome outcome = upsampleImage(samplePhotoRegion(241, 199), gpu, nullptr, nullptr, limits);
    if (outcome.error.empty())
        GTEST_SKIP() << "a GPU ran the tiles";
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.result.empty());
}

struct RegionCase {
    const char* name;
    cv::Mat image;
    float zoom;
    // In result pixels: 241 rows by 199 columns at zoom 2 give a 398 by 482 result, so Rect(348,
    // 452, 50, 30) ends exactly at its bottom-right corner.
    cv::Rect region;
};

class Region : public testing::TestWithParam<RegionCase> {};

std::string regionName(const testing::TestParamInfo<RegionCase>& info)
{
    return info.param.name;
}

// A region of the result, made from only the tiles it needs, has the whole
// run's pixels there: in the middle and at the corners, where tiles wrap.
TEST_P(Region, HasTheWholeRunsPixels)
{
    const RegionCase& c = GetParam();
    const RunParameters parameters = cpuParameters(c.zoom, 1.3f);
    const JobOutcome full = upsampleImage(c.image, parameters, nullptr, nullptr, tilesOf(96));
    const JobOutcome region = upsampleImageRegion(c.image, parameters, c.region, nullptr, nullptr, tilesOf(96));
    ASSERT_TRUE(full.error.empty() && region.error.empty()) << full.error << region.error;
    ASSERT_EQ(region.result.size(), c.region.size());
    // The region is compared with the same rectangle cut from the full tiled run.
    EXPECT_LE(cv::norm(region.result, full.result(c.region), cv::NORM_INF), oneLevel(c.image));
}

INSTANTIATE_TEST_SUITE_P(
    Regions, Region,
    testing::Values(RegionCase{"zoom2_middle", samplePhotoRegion(241, 199), 2.0f, cv::Rect(150, 200, 60, 40)},
                    RegionCase{"zoom2_corner", samplePhotoRegion(241, 199), 2.0f, cv::Rect(348, 452, 50, 30)},
                    RegionCase{"zoom2_5_rgba_top_left", withAlpha(samplePhotoRegion(241, 199)), 2.5f,
                               cv::Rect(0, 0, 70, 90)},
                    RegionCase{"zoom2_5_sixteen_bits", sixteenBits(samplePhotoRegion(241, 199)), 2.5f,
                               cv::Rect(211, 7, 80, 200)},
                    RegionCase{"zoom6_rgba_edge", withAlpha(samplePhotoRegion(97, 83)), 6.0f,
                               cv::Rect(440, 100, 58, 120)}),
    regionName);

TEST(Region, OutsideTheResultIsRefused)
{
    // 40 rows by 30 columns at zoom 2 give a 60 by 80 result; the rectangle reaches x 70 and y 90,
    // past both edges.
    const JobOutcome outcome =
        upsampleImageRegion(samplePhotoRegion(40, 30), cpuParameters(2.0f, 1.3f), cv::Rect(50, 70, 20, 20), nullptr);
    EXPECT_EQ(outcome.error, "The region lies outside the result");
    EXPECT_TRUE(outcome.result.empty());
}
