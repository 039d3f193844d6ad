#include <gtest/gtest.h>

#include <algorithm>

#include "plane_lengths.h"
#include "run_plan.h"
#include "tile_plan.h"
#include "upsample_pass.h"

namespace {

RunParameters cpuParameters(float zoom, float sigma = 1.3f)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = sigma;
    return parameters;
}

constexpr std::uint64_t kAmple = 1'000'000'000'000;
constexpr int kUnlimited = 1 << 30;

struct GridCase {
    cv::Size input;
    int z;
    float sigma;
    int maxTileLength; // -1: the planner's own choice
};

class PlanTileGrid : public testing::TestWithParam<GridCase> {};

int paddingOf(int length, float sigma)
{
    return static_cast<int>(paddedLength(length, sigma)) - length;
}

TileGrid gridFor(const GridCase& c, const PassWork& work)
{
    const int margin = tileMargin(c.sigma, c.z, 10, 0.02f);
    return planTileGrid(c.input, c.z, c.sigma, margin, c.maxTileLength, c.maxTileLength < 0 ? 2048 : kUnlimited,
                        work);
}

} // namespace

// Large inputs, and inputs whose own plane has a slow length, are cut into
// tiles with square planes of a listed fast length that take the whole
// side's padding, none longer than the limit; the grid costs no more than
// the whole input or tiles of any other listed length would.
TEST_P(PlanTileGrid, CutsIntoTheCheapestTilesOfFastSquarePlanes)
{
    const GridCase& c = GetParam();
    const PassWork work = PassWork::of(0.02f, 10);
    const TileGrid grid = gridFor(c, work);
    ASSERT_GE(grid.count(), 2);
    const long long rows = (grid.rows.tileLength + paddingOf(c.input.height, c.sigma)) * static_cast<long long>(c.z);
    const long long cols = (grid.cols.tileLength + paddingOf(c.input.width, c.sigma)) * static_cast<long long>(c.z);
    EXPECT_EQ(paddedLength(grid.rows.tileLength, c.sigma) - grid.rows.tileLength, paddingOf(c.input.height, c.sigma));
    EXPECT_TRUE(isFastFftLength(rows) && isFastFftLength(cols)) << rows << " x " << cols;
    if (grid.rows.count() > 1 && grid.cols.count() > 1) {
        EXPECT_EQ(rows, cols);
    }
    if (c.maxTileLength > 0) {
        EXPECT_LE(grid.rows.tileLength, c.maxTileLength);
        EXPECT_LE(grid.cols.tileLength, c.maxTileLength);
    }
    EXPECT_EQ(grid.rows.keepEnds.back(), c.input.height);
    EXPECT_EQ(grid.cols.keepEnds.back(), c.input.width);

    const double cost = grid.count() * tileNanoseconds(static_cast<int>(rows), static_cast<int>(cols), work);
    const long long wholeRows = paddedLength(c.input.height, c.sigma) * c.z;
    const long long wholeCols = paddedLength(c.input.width, c.sigma) * c.z;
    if (c.maxTileLength < 0 && wholeRows <= 2048 && wholeCols <= 2048) {
        EXPECT_LE(cost, tileNanoseconds(static_cast<int>(wholeRows), static_cast<int>(wholeCols), work,
                                        FftPlanning::Estimated));
    }
    for (const int plane : tilePlaneLengths(c.z, c.maxTileLength < 0 ? 2048 : kUnlimited)) {
        const int tile = plane / c.z - paddingOf(c.input.height, c.sigma);
        const int margin = tileMargin(c.sigma, c.z, 10, 0.02f);
        if (tile - 2 * margin < 16 || tile >= std::min(c.input.height, c.input.width) ||
            (c.maxTileLength > 0 && tile > c.maxTileLength) ||
            paddingOf(c.input.height, c.sigma) != paddingOf(c.input.width, c.sigma))
            continue;
        const int count = cutAxis(c.input.height, tile, margin).count() * cutAxis(c.input.width, tile, margin).count();
        EXPECT_LE(cost, count * tileNanoseconds(plane, plane, work) * 1.0000001) << plane;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlanTileGrid,
                         testing::Values(GridCase{{1000, 1000}, 2, 1.3f, -1}, // 2032 = 16 x 127
                                         GridCase{{1024, 1024}, 2, 1.3f, -1}, // 2080 = 32 x 5 x 13
                                         GridCase{{3000, 2000}, 2, 1.3f, -1}, GridCase{{3000, 2000}, 4, 1.7f, -1},
                                         GridCase{{1200, 900}, 3, 1.4f, -1}, GridCase{{6000, 4000}, 4, 1.7f, 476},
                                         GridCase{{1001, 1001}, 3, 5.0f, 400}, GridCase{{777, 600}, 2, 0.6f, 128},
                                         GridCase{{600, 400}, 2, 0.5f, -1})); // 1216 x 816 = 64 x 19 by 48 x 17

TEST(PlanTileGrid, KeepsSmallInputsWholeAndWholeWhenToldTo)
{
    const PassWork work = PassWork::of(0.02f, 10);
    EXPECT_TRUE(planTileGrid({100, 100}, 2, 1.3f, 19, -1, 2048, work).isWhole()); // 240
    EXPECT_TRUE(planTileGrid({200, 100}, 4, 1.7f, 19, -1, 2048, work).isWhole());
    EXPECT_TRUE(planTileGrid({1000, 1000}, 2, 1.3f, 19, 0, 2048, work).isWhole());
    EXPECT_TRUE(planTileGrid({60, 60}, 2, 5.0f, 48, 32, kUnlimited, work).isWhole()); // too short to cut
    EXPECT_GE(planTileGrid({1004, 1004}, 2, 1.3f, 19, 600, kUnlimited, work).count(), 2);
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
    const cv::Size photo(1500, 1000);
    const RunParameters zoom2 = cpuParameters(2.0f);
    const RunPlan roomy = planRun(photo, CV_8UC3, zoom2, {}, kAmple, 2);
    // The images alone: the input and the 3000 x 2000 enlargement.
    const double images = 1500.0 * 1000 * 3 + 3000.0 * 2000 * 3;
    RunLimits tight;
    tight.memoryBytes = static_cast<std::uint64_t>(images + 0.5 * (roomy.peakBytes - images));
    const RunPlan fitted = planRun(photo, CV_8UC3, zoom2, tight, *tight.memoryBytes, 2);
    EXPECT_LE(fitted.peakBytes, static_cast<double>(*tight.memoryBytes));
    EXPECT_LT(fitted.largestPlanePixels, roomy.largestPlanePixels);

    // Room for one chroma plane enlarged (6 MB) and one of the smallest tiles
    // (256 x 256, 3.1 MB), not for two of them.
    tight.memoryBytes = static_cast<std::uint64_t>(images + 6.1e6);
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
