#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_memory.h"
#include "test_images.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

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

void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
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
    EXPECT_EQ(checkRunFits(photo24MP, zoomParameters(8.0f), 21e9),
              "Not enough memory for this run: it needs about 74 GB; 21 GB available");
    EXPECT_EQ(checkRunFits(photo24MP, zoomParameters(8.0f), 100e9), "");
    EXPECT_EQ(checkRunFits(photo24MP, zoomParameters(8.0f), std::nullopt), ""); // unknown: not held against it
    // 2032 x 2032 planes: 198.2 MB, rounded up.
    EXPECT_EQ(checkRunFits(cv::Size(1000, 1000), zoomParameters(2.0f), 150e6),
              "Not enough memory for this run: it needs about 199 MB; 150 MB available");
    // Planes beyond the image library's limit are refused however much memory there is.
    EXPECT_NE(checkRunFits(photo24MP, zoomParameters(16.0f), 1e15).find("This run is too large"), std::string::npos);
}

TEST(AvailableMemoryBytes, TakesTheLeastOfMemAvailableAndEveryCgroupHeadroom)
{
    const fs::path root = fs::temp_directory_path() / "zentavo-fake-root";
    fs::remove_all(root);
    writeFile(root / "proc/meminfo", "MemTotal:       24000000 kB\nMemAvailable:   20000000 kB\n");
    EXPECT_EQ(availableMemoryBytes(root), 20000000.0 * 1024);

    // cgroup v2: the job's group is unlimited, its parent leaves 3 GB.
    writeFile(root / "proc/self/cgroup", "0::/jobs/run\n");
    writeFile(root / "sys/fs/cgroup/jobs/run/memory.max", "max\n");
    writeFile(root / "sys/fs/cgroup/jobs/run/memory.current", "1000000000\n");
    writeFile(root / "sys/fs/cgroup/jobs/memory.max", "8000000000\n");
    writeFile(root / "sys/fs/cgroup/jobs/memory.current", "5000000000\n");
    EXPECT_EQ(availableMemoryBytes(root), 3e9);

    // cgroup v1 memory controller beside it, with 2 GB left.
    writeFile(root / "proc/self/cgroup", "4:cpu,memory:/box\n0::/jobs/run\n");
    writeFile(root / "sys/fs/cgroup/memory/box/memory.limit_in_bytes", "6000000000\n");
    writeFile(root / "sys/fs/cgroup/memory/box/memory.usage_in_bytes", "4000000000\n");
    EXPECT_EQ(availableMemoryBytes(root), 2e9);

    fs::remove(root / "proc/meminfo");
    EXPECT_EQ(availableMemoryBytes(root), std::nullopt);
    fs::remove_all(root);
}
