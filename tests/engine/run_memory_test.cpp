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

const cv::Size kPhoto24MP(6000, 4000);
constexpr std::uint64_t kAmple = 1'000'000'000'000;

} // namespace

// Small images run each pass whole, so the estimate follows the passes' own planes.
TEST(EstimateRunFootprint, FindsTheLargestPlaneOfTheRealPasses)
{
    const cv::Mat image = samplePhotoRegion(13, 21);
    for (const float zoom : {1.0f, 2.5f, 4.0f, 4.06f, 6.0f, 20.0f}) {
        const RunParameters parameters = zoomParameters(zoom);
        const RunFootprint footprint = estimateRunFootprint(image.size(), parameters);
        EXPECT_EQ(footprint.largestPlanePixels, largestRealPlane(image, parameters)) << zoom;
        EXPECT_GE(footprint.peakBytes, footprint.largestPlanePixels * kPassBytesPerPlanePixel) << zoom;
    }
}

// The working set follows the tiles; what is left is the images themselves.
TEST(EstimateRunFootprint, TiledRunsNeedTheirImagesAndLittleMore)
{
    const RunParameters zoom4 = zoomParameters(4.0f);
    const double result = 24000.0 * 16000.0 * 3;
    const RunFootprint tiled = estimateRunFootprint(kPhoto24MP, zoom4);
    EXPECT_GT(tiled.peakBytes, result);
    EXPECT_LT(tiled.peakBytes, 3e9);
    EXPECT_LT(tiled.largestPlanePixels, 2100.0 * 2100.0);
    // As one tile, the whole 24096 x 16096 plane is deconvolved at once.
    RunLimits whole;
    whole.tileSize = 0;
    const RunFootprint untiled = estimateRunFootprint(kPhoto24MP, zoom4, whole);
    EXPECT_EQ(untiled.largestPlanePixels, 24096.0 * 16096.0);
    EXPECT_GT(untiled.peakBytes, 15e9);
    // Sixteen bits and alpha: the result alone is 8 bytes a pixel.
    EXPECT_GT(estimateRunFootprint(kPhoto24MP, zoom4, {}, CV_16UC4).peakBytes, 8 * 24000.0 * 16000.0);
}

TEST(CheckRunFits, RefusesWithBothFiguresWhenMemoryIsShort)
{
    // Zoom 8 of a 24-megapixel photo: a 48000 x 32000 result, 4.3 GiB.
    const std::string refusal = checkRunFits(kPhoto24MP, zoomParameters(8.0f), 4'000'000'000);
    EXPECT_EQ(refusal.rfind("Not enough memory for this run: it needs about ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("; 3.7 GiB available"), std::string::npos) << refusal;
    EXPECT_EQ(checkRunFits(kPhoto24MP, zoomParameters(8.0f), 100'000'000'000), "");
    // Whole-image runs keep their measured 48 bytes per pixel of the 2032 x 2032
    // planes, 189 MiB, with the 2.9 MiB input.
    RunLimits whole;
    whole.tileSize = 0;
    EXPECT_EQ(checkRunFits(cv::Size(1000, 1000), zoomParameters(2.0f), 150'000'000, whole),
              "Not enough memory for this run: it needs about 192 MiB; 143 MiB available");
    // Images beyond the image library's limit are refused however much memory there is.
    EXPECT_EQ(checkRunFits(kPhoto24MP, zoomParameters(16.0f), 1'000'000'000'000'000).rfind("This run is too large", 0),
              0u);
}

// On the GPU the tiles also fit the device: smaller ones when it has little free.
TEST(CheckRunFits, TilesFitTheGpusMemory)
{
    RunParameters zoom4 = zoomParameters(4.0f);
    zoom4.processor = kProcessorGpu;
    RunLimits device;
    device.deviceMemoryBytes = 600'000'000;
    const RunPlan plan = planRun(kPhoto24MP, CV_8UC3, zoom4, device, kAmple);
    EXPECT_LE(plan.deviceBytes, 600e6);
    EXPECT_EQ(plan.passes.front().tiling.concurrency, 1); // one device
    EXPECT_EQ(checkPlanFits(plan, kAmple), "");
    // The whole image as one tile cannot.
    device.tileSize = 0;
    EXPECT_EQ(checkRunFits(kPhoto24MP, zoom4, kAmple, device),
              "Not enough GPU memory for this run: it needs about 22 GiB; 572 MiB free on the GPU");
}

// OpenCL devices cap single buffers: a tile's largest, one complex plane (or
// VkFFT's temporary buffer, as large), stays within the cap, and a run whose
// one tile cannot is refused with both figures.
TEST(CheckRunFits, TilesFitTheGpusLargestBuffer)
{
    RunParameters zoom4 = zoomParameters(4.0f);
    zoom4.processor = kProcessorGpu;
    RunLimits device;
    device.deviceMemoryBytes = 1ULL << 40;
    device.deviceBufferBytes = 64ULL << 20;
    const RunPlan plan = planRun(kPhoto24MP, CV_8UC3, zoom4, device, kAmple);
    EXPECT_GT(plan.deviceLargestBuffer, 0.0);
    EXPECT_LE(plan.deviceLargestBuffer, 64.0 * (1 << 20));
    EXPECT_LE(plan.largestPlanePixels * 8.0, 64.0 * (1 << 20));
    EXPECT_EQ(checkPlanFits(plan, kAmple), "");
    device.tileSize = 0;
    EXPECT_EQ(checkRunFits(kPhoto24MP, zoom4, kAmple, device).rfind("This run needs a GPU buffer of about ", 0), 0u);
    // The CPU has no such limit.
    device.tileSize.reset();
    RunParameters cpu = zoom4;
    cpu.processor = kProcessorCpu;
    EXPECT_EQ(planRun(kPhoto24MP, CV_8UC3, cpu, device, kAmple).deviceLargestBuffer, 0.0);
}

// A tile's solver must fit the GPU's free memory: 60 bytes a pixel of its
// plane and 256 MiB besides.
TEST(CheckRunFits, RefusesWithBothFiguresWhenTheGpuIsShort)
{
    // A 12-megapixel photo at zoom 4 as one tile: one pass on 12096 x 16096 planes, 194.7 M pixels.
    RunParameters zoom4 = zoomParameters(4.0f);
    zoom4.processor = kProcessorGpu;
    RunLimits whole;
    whole.tileSize = 0;
    const cv::Size photo12MP(4000, 3000);
    const double needed = 12096.0 * 16096.0 * 60.0 + 256.0 * 1024 * 1024;
    whole.deviceMemoryBytes = 8'000'000'000;
    EXPECT_EQ(checkRunFits(photo12MP, zoom4, kAmple, whole),
              "Not enough GPU memory for this run: it needs about 11 GiB; 7.5 GiB free on the GPU");
    whole.deviceMemoryBytes = static_cast<std::uint64_t>(needed);
    EXPECT_EQ(checkRunFits(photo12MP, zoom4, kAmple, whole), "");
    whole.deviceMemoryBytes = static_cast<std::uint64_t>(needed) - 1;
    EXPECT_NE(checkRunFits(photo12MP, zoom4, kAmple, whole), "");
}
