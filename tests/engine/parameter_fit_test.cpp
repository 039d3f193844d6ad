/*
 * Tests the parameter fit, which picks sigma, deconvolution weight and iteration count for a zoom
 * from samples of the photo itself. `makeFitSamples` cuts detailed crops and shrinks them by the
 * zoom, and `fitParameters` searches lattice points over them. The chosen point is then run
 * through `upsampleImage`, with the parameters built by `cpuParameters`, and scored by luminance
 * PSNR against the photo before it was shrunk. Other tests cover the output size, quick and
 * quality-first goals, fallback to the defaults, refusals and cancellation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "fit_samples.h"
#include "parameter_fit.h"
#include "test_images.h"
#include "upsampling_job.h"

namespace {

// Integer division truncates odd sides; every caller here uses sides that divide evenly.
cv::Mat shrunkByArea(const cv::Mat& image, int factor)
{
    cv::Mat shrunk;
    cv::resize(image, shrunk, cv::Size(image.cols / factor, image.rows / factor), 0, 0, cv::INTER_AREA);
    return shrunk;
}

// Sigma and weight come from the lattice point's own conversions, so the run uses exactly the
// values the slider steps give.
RunParameters cpuParameters(float zoom, const LatticePoint& point)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = point.sigma();
    parameters.wtDeconv = point.weight();
    parameters.nIteration = point.iterations;
    return parameters;
}

// Luminance PSNR of `enlarged` against `original`, a 4-pixel border left out.
double luminancePsnr(const cv::Mat& original, const cv::Mat& enlarged)
{
    // Both images must be the same size and larger than 8 pixels on each side. For example, a mean
    // square of 1 gives 10·log10(65025) ≈ 48.1 dB; a mean square of 0 gives infinity.
    const cv::Rect interior(4, 4, original.cols - 8, original.rows - 8);
    const cv::Mat difference = luminanceOf(enlarged)(interior) - luminanceOf(original)(interior);
    const double meanSquare = difference.dot(difference) / static_cast<double>(interior.area());
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

void expectOnTheSliderSteps(const LatticePoint& chosen, float zoom)
{
    EXPECT_TRUE(kFitBounds.contains(chosen));
    EXPECT_EQ(validateRunParameters(cpuParameters(zoom, chosen)), "");
    // Exact float equality: the point's accessors must round to the same float as the tenths and
    // thousandths computed in double.
    EXPECT_EQ(chosen.sigma(), static_cast<float>(chosen.sigmaTenths / 10.0));
    EXPECT_EQ(chosen.weight(), static_cast<float>(chosen.weightThousandths / 1000.0));
}

} // namespace

TEST(EnlargedLength, IsTheSideTheScheduleMakes)
{
    const cv::Mat input = samplePhotoRegion(13, 40);
    // Covers whole zooms, fractional zooms, a zoom just below 3 and large zooms. Every output side
    // must equal `enlargedLength` for that zoom.
    for (const float zoom : {1.0f, 1.5f, 2.0f, 2.5f, 2.99999f, 3.0f, 4.0f, 4.5f, 6.25f, 8.0f, 16.5f}) {
        RunParameters parameters = cpuParameters(zoom, {13, 20, 0});
        const JobOutcome outcome = upsampleImage(input, parameters, nullptr);
        ASSERT_EQ(outcome.error, "") << zoom;
        EXPECT_EQ(outcome.result.rows, enlargedLength(13, zoom)) << zoom;
        EXPECT_EQ(outcome.result.cols, enlargedLength(40, zoom)) << zoom;
    }
}

TEST(FitSamples, AreDetailedCropsShrunkByTheZoom)
{
    // The photo on the right half, flat grey on the left: every crop is of the photo.
    cv::Mat image(256, 512, CV_8UC3, cv::Scalar(128, 128, 128));
    // The photo fills columns 256–511, so any crop that reaches the grey half would fail the
    // deviation check below.
    samplePhotoRegion(256, 256).copyTo(image(cv::Rect(256, 0, 256, 256)));
    const std::vector<FitSample> samples = makeFitSamples(image, 2.0f, 4, 32, 8);
    ASSERT_EQ(samples.size(), 4u);
    for (const FitSample& sample : samples) {
        EXPECT_EQ(sample.shrunk.size(), cv::Size(32, 32));
        EXPECT_EQ(sample.shrunk.type(), CV_8UC3);
        // Each luminance crop is the shrunk side times the zoom: 32 × 2 = 64.
        EXPECT_EQ(sample.luminance.size(), cv::Size(64, 64));
        cv::Scalar mean, deviation;
        cv::meanStdDev(sample.luminance, mean, deviation);
        EXPECT_GT(deviation[0], 5.0);
    }

    // Too small for crops of 64: smaller ones; too small for 8 low-resolution pixels: none.
    EXPECT_EQ(makeFitSamples(samplePhotoRegion(40, 50), 2.0f, 4, 64, 8).front().shrunk.size(), cv::Size(20, 20));
    // At zoom 6, 40 / 6 gives fewer than the 8 low-resolution pixels required, so there are no
    // samples.
    EXPECT_TRUE(makeFitSamples(samplePhotoRegion(40, 50), 6.0f, 4, 64, 8).empty());
}

TEST(FitParameters, BeatsTheZoomDefaultsOnAPhotoOneScaleDown)
{
    // What the fit is for: at zoom 2 the defaults over-sharpen.
    const cv::Mat photo = samplePhotoRegion(256, 256);
    const cv::Mat lowRes = shrunkByArea(photo, 2);
    // Starts at -1 so the check below shows that the fit wrote a final 100.
    std::atomic<float> progress{-1.0f};
    const FitOutcome fit = fitParameters(lowRes, 2.0f, &progress);
    ASSERT_EQ(fit.error, "");
    EXPECT_TRUE(fit.fromPhoto);
    EXPECT_GT(fit.gainDb, 0.0);
    EXPECT_EQ(progress.load(), 100.0f);
    expectOnTheSliderSteps(fit.chosen, 2.0f);

    const JobOutcome fitted = upsampleImage(lowRes, cpuParameters(2.0f, fit.chosen), nullptr);
    const JobOutcome defaults = upsampleImage(lowRes, cpuParameters(2.0f, defaultLatticePoint(2.0f)), nullptr);
    // The photo is 256×256 and the low-resolution input 128×128, so at zoom 2 both results match
    // the photo's size for the PSNR.
    EXPECT_GT(luminancePsnr(photo, fitted.result), luminancePsnr(photo, defaults.result) + 0.5);
}

// A quick fit gives up at most the tolerance for a run no slower than the
// best's; a quality-first fit chooses the best. Both say what they chose.
TEST(FitParameters, QuickFitTradesAtMostTheToleranceForTime)
{
    const cv::Mat lowRes = shrunkByArea(samplePhotoRegion(256, 256), 2);
    const FitOutcome quick = fitParameters(lowRes, 2.0f);
    const FitOutcome best = fitParameters(lowRes, 2.0f, nullptr, nullptr, {}, FitGoal::BestQuality);
    ASSERT_EQ(quick.error, "");
    ASSERT_EQ(best.error, "");
    EXPECT_EQ(best.chosen, best.best);
    EXPECT_EQ(best.gainDb, best.bestGainDb);
    EXPECT_EQ(quick.best, best.best);
    // The 1e-9 absorbs rounding in the subtraction, so a choice exactly at the tolerance still
    // passes.
    EXPECT_GE(quick.gainDb, quick.bestGainDb - predictedToleranceDb(2.0f) - 1e-9);
    EXPECT_LE(quick.timeRatio, quick.bestTimeRatio);
    EXPECT_GT(quick.timeRatio, 0.0);
    expectOnTheSliderSteps(quick.chosen, 2.0f);
}

TEST(FitParameters, FitsWhatMultiPassAndFractionalZoomsRun)
{
    const cv::Mat photo = samplePhotoRegion(192, 192);
    for (const float zoom : {2.5f, 8.0f}) {
        // Covers a fractional zoom and zoom 8.
        const FitOutcome fit = fitParameters(photo, zoom);
        ASSERT_EQ(fit.error, "") << zoom;
        EXPECT_TRUE(fit.fromPhoto) << zoom;
        expectOnTheSliderSteps(fit.chosen, zoom);
    }
}

TEST(FitParameters, ChoosesTheDefaultsForAPhotoTooSmallToFitFrom)
{
    // A 20×30 photo is too small for samples, so the fit reports the zoom's defaults and no error.
    const FitOutcome fit = fitParameters(samplePhotoRegion(20, 30), 3.0f);
    EXPECT_EQ(fit.error, "");
    EXPECT_FALSE(fit.fromPhoto);
    EXPECT_EQ(fit.chosen, defaultLatticePoint(3.0f));
    EXPECT_EQ(fit.chosen, (LatticePoint{15, 30, 10}));
}

TEST(FitParameters, RefusesWhatARunRefuses)
{
    // Refuses an empty image, a single-channel image, a zoom below 1 and a NaN zoom.
    EXPECT_NE(fitParameters(cv::Mat(), 2.0f).error, "");
    EXPECT_NE(fitParameters(cv::Mat(64, 64, CV_8UC1, cv::Scalar(9)), 2.0f).error, "");
    EXPECT_NE(fitParameters(samplePhotoRegion(64, 64), 0.5f).error, "");
    EXPECT_NE(fitParameters(samplePhotoRegion(64, 64), NAN).error, "");
}

TEST(FitParameters, StopsSoonAfterItIsCancelled)
{
    const cv::Mat photo = samplePhotoRegion(256, 256);
    CancelFlag cancel{false};
    std::chrono::steady_clock::time_point cancelled;
    // The flag is raised 300 ms into the fit; `cancelled` is read only after `join`, so the main
    // thread sees its write.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // amid the first candidates
        cancelled = std::chrono::steady_clock::now();
        cancel = true;
    });
    const FitOutcome fit = fitParameters(photo, 2.0f, nullptr, &cancel);
    canceller.join();
    const std::chrono::duration<double> stopping = std::chrono::steady_clock::now() - cancelled;
    EXPECT_TRUE(fit.cancelled);
    EXPECT_EQ(fit.error, "Cancelled");
    // Measured from the moment the flag was raised, not from the start of the fit.
    EXPECT_LT(stopping.count(), 2.0);
}
