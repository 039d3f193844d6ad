// What a pass keeps on the GPU for all of its tiles: one device backend, and
// its FFT plans by size.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "fast_deconv_tvl2.h"
#include "fft_plan_cache.h"
#include "fftw_tvl2_backend.h"
#include "run_parameters.h"
#include "test_images.h"
#include "upsample_pass.h"
#include "tvl2_device.h"
#include "tvl2_test_planes.h"

namespace {

// The host emulation, counting the solvers set up on it.
struct CountingBackend : FftwBackend {
    int solvers = 0;
    Plan plan2d(int rows, int cols)
    {
        ++solvers; // one 2-D plan per solver
        return FftwBackend::plan2d(rows, cols);
    }
};

} // namespace

// A 2-D plan of a new size lets go of the other sizes' 2-D plans where the
// cache keeps one grid (cuFFT's plans hold device memory), and of none where
// it keeps all (VkFFT's cost a compilation); 1-D plans are all kept.
TEST(FftPlanCache, MakesEachSizeOnceAndKeepsWhatItsPolicySays)
{
    struct Request {
        int rows, cols;
    };
    const std::vector<Request> tiles = {{0, 64}, {0, 48}, {48, 64}, {0, 64}, {0, 40}, {40, 64},
                                        {48, 64}, {0, 48}, {40, 64}, {48, 64}};
    struct Case {
        bool keepOneGrid;
        int made;
        std::size_t kept;
    };
    for (const Case& c : {Case{false, 5, 5}, Case{true, 8, 4}}) {
        FftPlanCache<int> cache(c.keepOneGrid);
        int made = 0;
        std::vector<std::shared_ptr<int>> held;
        for (const Request& r : tiles)
            held.push_back(cache.get(r.rows, r.cols, [&] { return std::make_shared<int>(++made); }));
        EXPECT_EQ(made, c.made) << "keep one grid: " << c.keepOneGrid;
        EXPECT_EQ(cache.size(), c.kept) << "keep one grid: " << c.keepOneGrid;
        EXPECT_EQ(*held[2], 3); // a plan let go stays with its holders
        EXPECT_EQ(*held[0], 1);
        EXPECT_EQ(held[3], held[0]); // 1-D plans are shared
    }
}

// Solvers of the pass's sizes, made one after the other on its resources, all
// run on the one device the resources hold; and a GPU tile run with them
// uses it too.
TEST(GpuPassResources, TheTilesOfAPassShareOneDevice)
{
    auto device = std::make_unique<Tvl2DeviceOf<CountingBackend>>();
    CountingBackend& backend = device->backend();
    GpuPassResources pass(std::move(device));
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    for (const auto& [rows, cols] : {std::pair{64, 80}, std::pair{64, 48}, std::pair{64, 80}}) {
        const cv::Mat tile = blurredPhotoPlane(rows, cols, 1.3f);
        cv::Mat result(tile.size(), CV_32F);
        Tvl2PlaneSolver solver(kernel.data(), rows, cols, kPsfSize, kPsfSize, &pass);
        ASSERT_TRUE(solver.deconvolve(tile.ptr<float>(), result.ptr<float>(), 1e-4f));
        EXPECT_EQ(maxAbsDifference(result, emulatedTvl2(tile, kernel, 1e-4f)), 0.0) << rows << " x " << cols;
    }
    EXPECT_EQ(backend.solvers, 3);

    const cv::Mat luminance = ycrcbPlanes(samplePhotoRegion(24, 32))[0];
    const cv::Mat gpu = upsampleLuminance(luminance, 2, 1.3f, 0.02f, 2, kProcessorGpu, 1, nullptr, nullptr, nullptr, &pass);
    const cv::Mat cpu = upsampleLuminance(luminance, 2, 1.3f, 0.02f, 2, kProcessorCpu, 1, nullptr);
    EXPECT_EQ(backend.solvers, 4);
    ASSERT_EQ(gpu.size(), cpu.size());
    EXPECT_LE(cv::norm(gpu, cpu, cv::NORM_INF), 1.0);
}
