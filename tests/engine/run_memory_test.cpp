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

// The solver of the largest plane must fit the GPU's free memory: 60 bytes a
// pixel and 256 MiB besides.
TEST(CheckGpuRunFits, RefusesWithBothFiguresWhenTheGpuIsShort)
{
    // A 12-megapixel photo at zoom 4: one pass on 12096 x 16096 planes, 194.7 M pixels.
    const cv::Size photo12MP(4000, 3000);
    const RunParameters zoom4 = zoomParameters(4.0f);
    ASSERT_EQ(estimateRunFootprint(photo12MP, zoom4).largestPlanePixels, 12096.0 * 16096.0);
    const double needed = 12096.0 * 16096.0 * 60.0 + 256.0 * 1024 * 1024;
    EXPECT_EQ(checkGpuRunFits(photo12MP, zoom4, {8'000'000'000, 8'500'000'000}),
              "Not enough GPU memory for this run: it needs about 12 GB; 8.0 GB free on the GPU");
    EXPECT_EQ(checkGpuRunFits(photo12MP, zoom4, {static_cast<std::uint64_t>(needed), 16'000'000'000}), "");
    EXPECT_NE(checkGpuRunFits(photo12MP, zoom4, {static_cast<std::uint64_t>(needed) - 1, 16'000'000'000}), "");
    // 2032 x 2032 planes: 248 MB and the fixed 268 MB.
    EXPECT_EQ(checkGpuRunFits(cv::Size(1000, 1000), zoomParameters(2.0f), {400'000'000, 1'000'000'000}),
              "Not enough GPU memory for this run: it needs about 516 MB; 400 MB free on the GPU");
}
