#include <gtest/gtest.h>

#include "run_plan.h"
#include "upsample_pass.h"

namespace {

struct SideCase {
    int length, z;
    float sigma;
    int maxTileLength;
};

class PlanSide : public testing::TestWithParam<SideCase> {};

RunParameters cpuParameters(float zoom, float sigma = 1.3f)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = sigma;
    return parameters;
}

constexpr std::uint64_t kAmple = 1'000'000'000'000;

} // namespace

// A side is cut when its padded plane has a slow length or is longer than the
// tiles may be; each tile's plane then has a fast length and the whole side's padding.
TEST_P(PlanSide, CutsIntoTilesOfFastLengthsWithTheSidesPadding)
{
    const SideCase& c = GetParam();
    const AxisTiling side = planSide(c.length, c.z, c.sigma, tileMargin(c.sigma, c.z, 10, 0.02f), c.maxTileLength);
    ASSERT_GE(side.count(), 2);
    const int padding = static_cast<int>(paddedLength(c.length, c.sigma)) - c.length;
    EXPECT_EQ(paddedLength(side.tileLength, c.sigma) - side.tileLength, padding);
    EXPECT_TRUE(isFastFftLength(static_cast<long long>(side.tileLength + padding) * c.z)) << side.tileLength;
    EXPECT_LE(side.tileLength, c.maxTileLength);
    EXPECT_EQ(side.keepEnds.back(), c.length);
}

INSTANTIATE_TEST_SUITE_P(Sides, PlanSide,
                         testing::Values(SideCase{1000, 2, 1.3f, 5000}, // 2032 = 16 x 127
                                         SideCase{1024, 2, 1.3f, 5000}, // 2080 = 32 x 5 x 13
                                         SideCase{6000, 4, 1.7f, 476}, SideCase{1001, 3, 5.0f, 400},
                                         SideCase{777, 2, 0.6f, 128}));

TEST(PlanSide, KeepsASideWholeWhenItIsFastAndFitsOrWhenToldTo)
{
    EXPECT_EQ(planSide(1004, 2, 1.3f, 19, 5000).count(), 1); // 2048
    EXPECT_EQ(planSide(100, 2, 1.3f, 19, 5000).count(), 1);  // 240
    EXPECT_EQ(planSide(1000, 2, 1.3f, 19, 0).count(), 1);
    EXPECT_EQ(planSide(60, 2, 5.0f, 48, 32).count(), 1); // too short to cut
    EXPECT_GE(planSide(1004, 2, 1.3f, 19, 600).count(), 2);
}

// Here every padded plane has a fast length: 216 x 120 times the factor.
// The margin grows with the kernel, shrinks with the factor, and grows with
// iterations, most of all with a weak weight.
TEST(TileMargin, FollowsTheReachOfThePass)
{
    EXPECT_EQ(tileMargin(1.3f, 2, 10, 0.02f), 19);  // 36.8 pixels of the enlarged plane
    EXPECT_EQ(tileMargin(5.0f, 2, 10, 0.02f), 48);
    EXPECT_EQ(tileMargin(5.0f, 4, 10, 0.04f), 24);
    EXPECT_EQ(tileMargin(5.0f, 1, 5, 0.05f), 96);
    EXPECT_GT(tileMargin(5.0f, 2, 100, 0.02f), 48);
    EXPECT_GE(tileMargin(5.0f, 4, 100, 0.001f) * 4, 150);
}

TEST(PlanRun, SmallImagesRunWhole)
{
    for (const float zoom : {1.5f, 2.0f, 4.0f}) {
        const RunPlan plan = planRun(cv::Size(200, 100), CV_8UC3, cpuParameters(zoom), {}, kAmple, 2);
        for (const PassPlan& pass : plan.passes)
            EXPECT_TRUE(pass.tiling.grid.isWhole()) << zoom;
    }
}

TEST(PlanRun, LargeImagesRunTilesOnEveryCore)
{
    const RunPlan plan = planRun(cv::Size(6000, 4000), CV_8UC3, cpuParameters(4.0f, 1.7f), {}, kAmple, 2);
    ASSERT_EQ(plan.passes.size(), 1u);
    const PassPlan& pass = plan.passes.front();
    EXPECT_GT(pass.tiling.grid.count(), 2);
    EXPECT_EQ(pass.tiling.concurrency, 2);
    EXPECT_EQ(pass.output, cv::Size(24000, 16000));
}

TEST(PlanRun, TilesShrinkAndThenRunOneAtATimeToFitTheMemory)
{
    const cv::Size photo(6000, 4000);
    const RunParameters zoom2 = cpuParameters(2.0f);
    const RunPlan roomy = planRun(photo, CV_8UC3, zoom2, {}, kAmple, 2);
    // The images alone: the input and the 12000 x 8000 enlargement.
    const double images = 6000.0 * 4000 * 3 + 12000.0 * 8000 * 3;
    RunLimits tight;
    tight.memoryBytes = static_cast<std::uint64_t>(images + 0.5 * (roomy.peakBytes - images));
    const RunPlan fitted = planRun(photo, CV_8UC3, zoom2, tight, *tight.memoryBytes, 2);
    EXPECT_LE(fitted.peakBytes, static_cast<double>(*tight.memoryBytes));
    EXPECT_LT(fitted.largestPlanePixels, roomy.largestPlanePixels);

    tight.memoryBytes = static_cast<std::uint64_t>(images + 5e6);
    const RunPlan oneAtATime = planRun(photo, CV_8UC3, zoom2, tight, *tight.memoryBytes, 2);
    EXPECT_LE(oneAtATime.peakBytes, static_cast<double>(*tight.memoryBytes));
    EXPECT_EQ(oneAtATime.passes.front().tiling.concurrency, 1);
}

TEST(PlanRun, TheGivenTileSizeHolds)
{
    RunLimits limits;
    limits.tileSize = 0;
    const RunPlan whole = planRun(cv::Size(6000, 4000), CV_8UC3, cpuParameters(2.0f), limits, 1'000'000, 2);
    EXPECT_TRUE(whole.passes.front().tiling.grid.isWhole()); // even where it cannot fit
    limits.tileSize = 300;
    const RunPlan small = planRun(cv::Size(6000, 4000), CV_8UC3, cpuParameters(2.0f), limits, kAmple, 2);
    EXPECT_LE(small.passes.front().tiling.grid.rows.tileLength, 300);
    EXPECT_LE(small.passes.front().tiling.grid.cols.tileLength, 300);
}

// Writing the result holds the input, the result and what its encoding takes,
// however small the tiles: a peak of its own, counted when the limits say
// what the output's format takes.
TEST(PlanRun, TheWriteIsAPeakOfItsOwn)
{
    const cv::Size photo(6000, 4000);
    const double input = 6000.0 * 4000 * 3, result = 12000.0 * 8000 * 3;
    RunLimits limits;
    const RunPlan unwritten = planRun(photo, CV_8UC3, cpuParameters(2.0f), limits, kAmple, 2);
    EXPECT_EQ(unwritten.writeBytes, 0.0);

    limits.writeBytesPerResultByte = 2.25;
    const RunPlan written = planRun(photo, CV_8UC3, cpuParameters(2.0f), limits, kAmple, 2);
    EXPECT_DOUBLE_EQ(written.writeBytes, result * 3.25);
    EXPECT_DOUBLE_EQ(written.peakBytes, std::max(unwritten.peakBytes, input + result * 3.25));
    // A non-integer zoom writes the shrunk result, in its own pixel size.
    const RunPlan shrunk = planRun(photo, CV_16UC4, cpuParameters(1.5f), limits, kAmple, 2);
    EXPECT_DOUBLE_EQ(shrunk.writeBytes, 9000.0 * 6000 * 8 * 3.25);
    // A budget below it cannot be met by smaller tiles.
    limits.memoryBytes = static_cast<std::uint64_t>(input + result * 3.0);
    EXPECT_GT(planRun(photo, CV_8UC3, cpuParameters(2.0f), limits, *limits.memoryBytes, 2).peakBytes,
              static_cast<double>(*limits.memoryBytes));
}
