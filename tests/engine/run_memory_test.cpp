#include <gtest/gtest.h>

#include "run_memory.h"
#include "test_images.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

RunParameters zoomParameters(float zoom)
{
    RunParameters parameters;
    parameters.zoomFactor = zoom;
    parameters.sigma = defaultSigmaForZoom(zoom);
    parameters.wtDeconv = defaultWeightForZoom(zoom);
    return parameters;
}

// The largest plane the passes of `parameters` really deconvolve, chained as the job chains them.
double largestRealPlane(const cv::Mat& image, const RunParameters& parameters)
{
    double largest = 0.0;
    DeconvolutionStep step;
    step.setUp = [&](int rows, int cols) { largest = std::max(largest, static_cast<double>(rows) * cols); };
    step.deconvolve = [](const float* in, float* out, int rows, int cols, float) {
        std::copy(in, in + static_cast<std::ptrdiff_t>(rows) * cols, out);
    };
    cv::Mat current = image;
    for (float factor : passSchedule(parameters.zoomFactor)) {
        const PassContext context = setupPass(factor, current.rows, current.cols, parameters.sigma);
        cv::Mat output;
        passMainRoutine(current, output, static_cast<int>(factor), parameters.sigma, parameters.wtDeconv, 0, nullptr,
                        step, context);
        current = output;
    }
    return largest;
}

} // namespace

TEST(EstimateRunFootprint, FindsTheLargestPlaneOfTheRealPasses)
{
    const cv::Mat image = samplePhotoRegion(13, 21);
    for (const float zoom : {1.0f, 2.5f, 4.0f, 4.06f, 6.0f, 20.0f}) {
        const RunParameters parameters = zoomParameters(zoom);
        const RunFootprint footprint = estimateRunFootprint(image.size(), parameters);
        EXPECT_EQ(footprint.largestPlanePixels, largestRealPlane(image, parameters)) << zoom;
        EXPECT_EQ(footprint.peakBytes, footprint.largestPlanePixels * kRunBytesPerPlanePixel);
    }
}

TEST(CheckRunFits, RefusesWithBothFiguresWhenMemoryIsShort)
{
    const cv::Size photo24MP(6000, 4000);
    // Zoom 8: the second pass deconvolves 32048 x 48048 planes, 1.54 G pixels.
    EXPECT_EQ(checkRunFits(photo24MP, zoomParameters(8.0f), 21'000'000'000),
              "Not enough memory for this run: it needs about 74 GB; 21 GB available");
    EXPECT_EQ(checkRunFits(photo24MP, zoomParameters(8.0f), 100'000'000'000), "");
    // 2032 x 2032 planes: 198.2 MB.
    EXPECT_EQ(checkRunFits(cv::Size(1000, 1000), zoomParameters(2.0f), 150'000'000),
              "Not enough memory for this run: it needs about 198 MB; 150 MB available");
    // Planes beyond the image library's limit are refused however much memory there is.
    EXPECT_NE(checkRunFits(photo24MP, zoomParameters(16.0f), 1'000'000'000'000'000).find("This run is too large"),
              std::string::npos);
}
