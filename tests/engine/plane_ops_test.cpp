/*
 * Checks the plane operations against OpenCV references: kernel sampling, replicate padding and
 * its inverse, border refresh, striped and tail-trimmed Gaussian blurs, and the iterative
 * refinement of an initial estimate. Most comparisons use cv::copyMakeBorder with BORDER_REPLICATE
 * or cv::GaussianBlur with BORDER_REFLECT_101. Exact checks require identical results, not merely
 * close ones.
 */
#include <gtest/gtest.h>

#include <numeric>

#include <opencv2/imgproc.hpp>

#include "plane_ops.h"

namespace {

// The kernel is a flat row-major array of kPsfSize × kPsfSize taps.
float at(const PsfKernel& kernel, int row, int col)
{
    return kernel[static_cast<std::size_t>(row * kPsfSize + col)];
}

// Each value encodes its position while there are fewer than 100 columns: pixel (2, 5) holds 205.
cv::Mat rampPlane(int rows, int cols)
{
    cv::Mat plane(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            plane.at<float>(y, x) = static_cast<float>(y * 100 + x);
    return plane;
}

} // namespace

TEST(GaussianKernel2D, KnownValuesAndSymmetry)
{
    const PsfKernel k13 = gaussianKernel2D(1.3f);
    // The centre tap is 1/(2πσ²): 1/(2π × 1.69) ≈ 0.0941745. The neighbour is that times exp(-1/(2
    // × 1.69)) ≈ 0.0700558.
    EXPECT_NEAR(at(k13, 15, 15), 0.0941745f, 1e-6f);
    EXPECT_NEAR(at(k13, 15, 16), 0.0700558f, 1e-6f);
    // The corner lies 15 taps off on both axes, so its exponent is -450/3.38 ≈ -133, beyond float
    // range.
    EXPECT_EQ(at(k13, 0, 0), 0.0f); // corners underflow

    const PsfKernel k10 = gaussianKernel2D(1.0f);
    EXPECT_NEAR(at(k10, 15, 15), 0.1591549f, 1e-6f);
    // A unit-sigma kernel sums to one within float rounding, so its tails hold nearly nothing.
    EXPECT_NEAR(std::accumulate(k10.begin(), k10.end(), 0.0f), 1.0f, 1e-5f);
    for (int a = 0; a < kPsfSize; ++a)
        for (int b = 0; b < kPsfSize; ++b) {
            ASSERT_EQ(at(k10, a, b), at(k10, b, a));
            ASSERT_EQ(at(k10, a, b), at(k10, kPsfSize - 1 - a, b));
        }

    // With σ = 4 the corner is exp(-450/32)/(2π × 16) ≈ 7.8e-9, still representable.
    EXPECT_NEAR(at(gaussianKernel2D(4.0f), 0, 0), 7.8e-9f, 0.1e-9f);
}

TEST(ReplicatePadArray, MatchesReplicateBorderAndCutUndoesIt)
{
    const cv::Mat source = rampPlane(5, 7);
    const int top = 3, bottom = 4, left = 2, right = 5;
    cv::Mat padded(5 + top + bottom, 7 + left + right, CV_32F);
    // The source is 5 × 7 and the destination is 12 × 14; the margins run top, bottom, left, right
    // as in copyMakeBorder.
    replicatePadArray(source.ptr<float>(), padded.ptr<float>(), 5, 7, top, bottom, left, right);

    cv::Mat expected;
    cv::copyMakeBorder(source, expected, top, bottom, left, right, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::norm(padded, expected, cv::NORM_INF), 0.0);

    cv::Mat cut(5, 7, CV_32F);
    // cutPadding takes the padded dimensions and the same margins, and its output must reproduce
    // the source exactly.
    cutPadding(padded.ptr<float>(), cut.ptr<float>(), padded.rows, padded.cols, top, bottom, left, right);
    EXPECT_EQ(cv::norm(cut, source, cv::NORM_INF), 0.0);
}

TEST(ReplicatePadArray, SinglePixelFillsEverything)
{
    const float value = 0.25f;
    // Prefilling with -1 exposes any cell the padding misses.
    cv::Mat padded(6, 9, CV_32F, cv::Scalar(-1));
    // A 1 × 1 source grown by 2 + 3 rows and 4 + 4 columns fills all 6 × 9 cells with its one
    // value.
    replicatePadArray(&value, padded.ptr<float>(), 1, 1, 2, 3, 4, 4);
    EXPECT_EQ(cv::countNonZero(padded != value), 0);
}

TEST(ReplicateBorder, RefreshesOnlyTheBandFromTheInterior)
{
    cv::Mat plane = rampPlane(10, 12);
    const cv::Mat original = plane.clone();
    // With an empty band the in-place call must leave every pixel as it was.
    replicateBorder(plane.ptr<float>(), plane.ptr<float>(), 10, 12, 0, 0, 0, 0);
    EXPECT_EQ(cv::norm(plane, original, cv::NORM_INF), 0.0);

    const int top = 2, bottom = 1, left = 3, right = 2;
    // Without this, the ramp's own values could already match; setting the first interior row to 5
    // shows the rows above are copied from it.
    plane(cv::Rect(left, top, 12 - left - right, 1)).setTo(5.0f); // interior's first row
    const cv::Mat interior = plane(cv::Rect(left, top, 12 - left - right, 10 - top - bottom)).clone();
    // The call runs in place, and the interior must survive, since the expected plane is padded
    // from its clone.
    replicateBorder(plane.ptr<float>(), plane.ptr<float>(), 10, 12, top, bottom, left, right);

    cv::Mat expected;
    cv::copyMakeBorder(interior, expected, top, bottom, left, right, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::norm(plane, expected, cv::NORM_INF), 0.0);
    // Column 5 lies inside the interior's columns 3 to 9, so both top band rows must now hold 5.
    EXPECT_EQ(plane.at<float>(0, 5), 5.0f);
    EXPECT_EQ(plane.at<float>(1, 5), 5.0f);
}

TEST(ParallelGaussianBlur, EqualsOneWholePlaneBlur)
{
    // Odd, unequal dimensions keep the stripes from dividing the plane evenly.
    cv::Mat plane(301, 257, CV_32F);
    cv::randu(plane, 0.0f, 1.0f);
    for (const int size : {21, 31}) {
        cv::Mat expected, stripes;
        cv::GaussianBlur(plane, expected, cv::Size(size, size), 1.7, 0, cv::BORDER_REFLECT_101);
        parallelGaussianBlur(plane, stripes, size, 1.7);
        // A zero difference means the striped blur matches the single whole-plane blur bit for
        // bit.
        EXPECT_EQ(cv::norm(stripes, expected, cv::NORM_INF), 0.0) << size;
    }
}

// Leaving out the taps that weigh less than a millionth changes the blur by
// less than that, borders included, down to planes narrower than the kernel.
TEST(GaussianBlurWithoutTail, IsWithinAMillionthOfTheWholeKernel)
{
    const struct {
        int size;
        double sigma;
        cv::Size plane;
    } cases[] = {{31, 1.3, {257, 301}}, {21, 1.3, {64, 48}}, {21, 5.0, {64, 48}}, {31, 1.3, {5, 3}},
                 {31, 1.3, {45, 20}}}; // 45 columns: a block of 32, one of 8, then single ones
    for (const auto& c : cases) {
        // cv::Size is width then height, so {5, 3} is 5 columns by 3 rows, far narrower than
        // either kernel.
        cv::Mat plane(c.plane, CV_32F);
        cv::randu(plane, 0.0f, 1.0f);
        cv::Mat expected, fast;
        cv::GaussianBlur(plane, expected, cv::Size(c.size, c.size), c.sigma, 0, cv::BORDER_REFLECT_101);
        gaussianBlurWithoutTail(plane, fast, c.size, c.sigma);
        EXPECT_LT(cv::norm(fast, expected, cv::NORM_INF), 1e-6) << c.size << " " << c.sigma << " " << c.plane;
    }
}

TEST(RefineInitialEstimate, FactorOneIsOneBlurOfTheLowResolutionPlane)
{
    cv::Mat lowRes = rampPlane(16, 24) / 4000.0;
    cv::Mat estimate = lowRes.clone();
    // At factor 1 the estimate equals the low-resolution plane, and the routine must give a single
    // blur, not the twenty-step sequence.
    refineInitialEstimate(estimate.ptr<float>(), lowRes.ptr<float>(), 16, 24, 1);

    cv::Mat expected;
    cv::GaussianBlur(lowRes, expected, cv::Size(31, 31), 1.3, 0, cv::BORDER_REFLECT_101);
    EXPECT_EQ(cv::norm(estimate, expected, cv::NORM_INF), 0.0);
}

TEST(RefineInitialEstimate, SubstitutesAtTheTopLeftOfEachBlock)
{
    // Known samples of 1 in a plane of 0: after the last blur the substituted
    // positions (multiples of z) still stand above their block neighbours.
    const int Hp = 8, Wp = 8, z = 3;
    const cv::Mat lowRes(Hp, Wp, CV_32F, cv::Scalar(1.0f));
    cv::Mat estimate(Hp * z, Wp * z, CV_32F, cv::Scalar(0.0f));
    refineInitialEstimate(estimate.ptr<float>(), lowRes.ptr<float>(), Hp, Wp, z);
    // (12, 12) is the top-left of block (4, 4) because 12 is a multiple of z = 3; its neighbours
    // inside the block are never substituted.
    EXPECT_GT(estimate.at<float>(12, 12), estimate.at<float>(12, 13));
    EXPECT_GT(estimate.at<float>(12, 12), estimate.at<float>(13, 12));
    EXPECT_GT(estimate.at<float>(12, 12), estimate.at<float>(13, 13));
}

TEST(RefineInitialEstimate, IsTwentySubstitutionsEachFollowedByABlur)
{
    // Restoring the known samples inside the blurs must give exactly the plain
    // sequence; the last blur's output keeps its blurred values there.
    for (const int z : {2, 3}) {
        const int Hp = 9, Wp = 11;
        cv::Mat lowRes(Hp, Wp, CV_32F);
        cv::randu(lowRes, 0.0f, 1.0f);
        cv::Mat start;
        // The starting estimate is the nearest-neighbour enlargement of the known samples.
        cv::resize(lowRes, start, cv::Size(Wp * z, Hp * z), 0, 0, cv::INTER_NEAREST);
        cv::Mat expected = start.clone();
        cv::Mat blurred;
        for (int repetition = 0; repetition < 20; ++repetition) {
            for (int y = 0; y < Hp; ++y)
                for (int x = 0; x < Wp; ++x)
                    expected.at<float>(y * z, x * z) = lowRes.at<float>(y, x);
            // The reference uses the tail-trimmed blur with size 31 and sigma 1.3, so exact
            // equality pins the refinement to that same blur.
            gaussianBlurWithoutTail(expected, blurred, 31, 1.3);
            std::swap(expected, blurred);
        }
        cv::Mat estimate = start.clone();
        refineInitialEstimate(estimate.ptr<float>(), lowRes.ptr<float>(), Hp, Wp, z);
        // Exact equality after twenty rounds leaves no room for reordered arithmetic inside the
        // refinement.
        EXPECT_EQ(cv::norm(estimate, expected, cv::NORM_INF), 0.0) << "z " << z;
    }
}
