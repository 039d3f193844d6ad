// Tests that need a CUDA device and the cuFFT library; they skip without them.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cuda_probe.h"
#include "cuda_tvl2_backend.h"
#include "fast_deconv_tvl2.h"
#include "fftw_tvl2_backend.h"
#include "gpu_memory.h"
#include "gpu_session.h"
#include "tvl2_solver.h"
#include "test_images.h"
#include "tvl2_test_planes.h"
#include "upsample_pass.h"

namespace {

// Probes as the program does at start-up, so that every test runs on the
// device the probe chose, with the cuFFT the program would load.
class GpuDevice : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string problem = probeGpuAtStartup();
        if (!problem.empty())
            GTEST_SKIP() << problem;
        if (gpuTurnedOff()) // by a test of the lost context run before in this process
            GTEST_SKIP() << gpuTurnOffReason();
    }
};

cv::Mat gpuTvl2(const cv::Mat& observed, const PsfKernel& kernel, float lambda)
{
    cv::Mat result(observed.size(), CV_32F, cv::Scalar(-1));
    EXPECT_TRUE(deconvolveTvl2Plane(observed.ptr<float>(), result.ptr<float>(), kernel.data(), observed.rows,
                                    observed.cols, kPsfSize, kPsfSize, 1, lambda));
    return result;
}

} // namespace

// cuFFT and FFTW round differently; everything else is the same arithmetic.
TEST_F(GpuDevice, MatchesTheEmulationAndTheCpuDeconvolution)
{
    struct Case {
        int rows, cols;
        float lambda;
    };
    for (const Case& c : {Case{240, 240, 1e-4f}, Case{200, 232, 5e-6f}}) {
        const cv::Mat observed = blurredPhotoPlane(c.rows, c.cols, 1.3f);
        const PsfKernel kernel = gaussianKernel2D(1.3f);
        const cv::Mat gpu = gpuTvl2(observed, kernel, c.lambda);
        EXPECT_LE(maxAbsDifference(gpu, emulatedTvl2(observed, kernel, c.lambda)), 2e-5) << c.rows << "x" << c.cols;
        EXPECT_LE(maxAbsDifference(gpu, cpuTvl2(observed, kernel, c.lambda)), 2e-5) << c.rows << "x" << c.cols;
    }
}

TEST_F(GpuDevice, FourChannelDriverSolvesEachChannelLikeThePlaneDriver)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    std::vector<cv::Mat> planes = {blurredPhotoPlane(96, 112, 1.3f), 1.0f - blurredPhotoPlane(96, 112, 1.3f),
                                   cv::Mat(96, 112, CV_32F, cv::Scalar(0.25f)), cv::Mat(96, 112, CV_32F, cv::Scalar(7))};
    cv::Mat packed;
    cv::merge(planes, packed);
    const cv::Mat kernelHeader(kPsfSize, kPsfSize, CV_32FC1, const_cast<float*>(kernel.data()));
    ASSERT_TRUE(fastDeconvTvl2(packed, kernelHeader, 1e-4f));
    std::vector<cv::Mat> results;
    cv::split(packed, results);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(maxAbsDifference(results[c], gpuTvl2(planes[c], kernel, 1e-4f)), 1e-6) << "channel " << c;
    EXPECT_EQ(cv::countNonZero(results[3]), 0);
}

TEST_F(GpuDevice, RunsAreIndependent)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(128, 144, 1.3f);
    const cv::Mat first = gpuTvl2(observed, kernel, 1e-4f);
    const cv::Mat zeros = gpuTvl2(cv::Mat(64, 64, CV_32F, cv::Scalar(0)), kernel, 1e-4f);
    EXPECT_EQ(cv::countNonZero(zeros), 0);
    EXPECT_EQ(maxAbsDifference(gpuTvl2(observed, kernel, 1e-4f), first), 0.0);
}

// The pass's sequence on the device: one solver, a new estimate and weight per
// call, each result that of a solver made for the call alone.
TEST_F(GpuDevice, OneSolverPerPassGivesEachCallsOwnResult)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat photo = blurredPhotoPlane(200, 232, 1.3f);
    const cv::Mat inverted = 1.0f - photo;
    Tvl2PlaneSolver solver(kernel.data(), 200, 232, kPsfSize, kPsfSize);
    for (const auto& [estimate, lambda] : {std::pair{photo, 1e-4f}, std::pair{inverted, 4.4e-5f},
                                           std::pair{photo, 5e-6f}}) {
        cv::Mat result(estimate.size(), CV_32F, cv::Scalar(-1));
        ASSERT_TRUE(solver.deconvolve(estimate.ptr<float>(), result.ptr<float>(), lambda));
        EXPECT_EQ(maxAbsDifference(result, gpuTvl2(estimate, kernel, lambda)), 0.0) << "lambda " << lambda;
    }
}

// A pass's solver holds what kTvl2DeviceBytesPerPixel says (the tiles are
// sized by it) until it goes, also after a cancelled call, and then gives all
// of it back.
TEST_F(GpuDevice, SolverHoldsTheDeviceMemoryItIsSizedByAndReturnsIt)
{
    constexpr int kSide = 1024;
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(kSide, kSide, 1.3f);
    gpuTvl2(observed, kernel, 1e-4f); // cuFFT's own start-up allocations happen here
    const auto freeBytes = [] {
        const std::optional<DeviceMemory> memory = queryDeviceMemory();
        EXPECT_TRUE(memory.has_value());
        return memory ? static_cast<double>(memory->freeBytes) : 0.0;
    };
    const double before = freeBytes();
    {
        Tvl2PlaneSolver solver(kernel.data(), kSide, kSide, kPsfSize, kPsfSize);
        cv::Mat result(observed.size(), CV_32F);
        const std::atomic<bool> cancel{true};
        EXPECT_FALSE(solver.deconvolve(observed.ptr<float>(), result.ptr<float>(), 1e-4f, &cancel));
        const double heldPerPixel = (before - freeBytes()) / (kSide * kSide);
        std::printf("The solver holds %.1f device bytes per pixel\n", heldPerPixel);
        EXPECT_GE(heldPerPixel, 44.0); // its own buffers
        EXPECT_LE(heldPerPixel, kTvl2DeviceBytesPerPixel);
    }
    EXPECT_GE(freeBytes(), before - 2.0 * 1024 * 1024); // allocation granularity
}

// Solvers on several host threads at once, each on its stream, give what
// they give one after the other.
TEST_F(GpuDevice, SolversOnSeveralThreadsGiveTheirSequentialResults)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat planes[] = {blurredPhotoPlane(240, 240, 1.3f), 1.0f - blurredPhotoPlane(200, 232, 1.3f)};
    cv::Mat sequential[2], concurrent[2];
    for (int i = 0; i < 2; ++i)
        sequential[i] = gpuTvl2(planes[i], kernel, 1e-4f);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] { concurrent[i] = gpuTvl2(planes[i], kernel, 1e-4f); });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(maxAbsDifference(concurrent[i], sequential[i]), 0.0) << "plane " << i;
}

// Taller than 65535 blocks of 16 rows: the grid's rows are capped and each
// thread takes several rows (1,050,000 = 2^4 3 5^5 7, sizes cuFFT likes).
TEST_F(GpuDevice, CoversPlanesTallerThanTheGridLimit)
{
    constexpr int kRows = 1050000;
    constexpr int kCols = 4;
    cv::Mat observed(kRows, kCols, CV_32F);
    cv::randu(observed, 0.0f, 1.0f);
    const float kernel[9] = {0.05f, 0.1f, 0.05f, 0.1f, 0.4f, 0.1f, 0.05f, 0.1f, 0.05f};
    cv::Mat gpu(observed.size(), CV_32F, cv::Scalar(-1)), emulated(observed.size(), CV_32F, cv::Scalar(-1));
    ASSERT_TRUE(deconvolveTvl2Plane(observed.ptr<float>(), gpu.ptr<float>(), kernel, kRows, kCols, 3, 3, 1, 1e-4f));
    FftwBackend backend;
    const float* input[] = {observed.ptr<float>()};
    float* output[] = {emulated.ptr<float>()};
    ASSERT_TRUE((runTvl2Deconvolution<FftwBackend, float>(backend, input, output, 1, kCols, kRows, kernel, 3, 3,
                                                          1e-4f)));
    EXPECT_LE(maxAbsDifference(gpu, emulated), 2e-5);
}

TEST_F(GpuDevice, StopsBetweenStepsWhenCancelled)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(64, 64, 1.3f);
    cv::Mat result(64, 64, CV_32F, cv::Scalar(-1));
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(deconvolveTvl2Plane(observed.ptr<float>(), result.ptr<float>(), kernel.data(), 64, 64, kPsfSize,
                                     kPsfSize, 1, 1e-4f, &cancel));
}

TEST_F(GpuDevice, SmallestPositiveValueAgreesWithTheHostScan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Long enough for several blocks, with the smallest value near the end.
    std::vector<float> values(300000, 0.75f);
    values[5] = 0.0f;
    values[17] = nan;
    values[4000] = -1.0f;
    values[70000] = inf;
    values[299990] = 1e-39f;
    CudaBackend backend(*cufftEntryPoints(), cudaDeviceForJobs(), values.size() * sizeof(float));
    auto device = backend.allocate<float>(values.size());
    backend.upload(device.get(), values.data(), values.size());
    EXPECT_EQ(backend.smallestPositive(device.get(), values.size()), 1e-39f);

    const std::vector<float> noPositive = {0.0f, -1.0f, nan, inf};
    backend.upload(device.get(), noPositive.data(), noPositive.size());
    EXPECT_EQ(backend.smallestPositive(device.get(), noPositive.size()), FLT_MAX);
}

// The whole pass on both processors, compared in 8-bit grey levels.
TEST_F(GpuDevice, GpuPassAgreesWithTheCpuPass)
{
    const cv::Mat image = samplePhotoRegion(96, 128);
    cv::Mat cpu, gpu;
    upsamplePassCPU(image, cpu, 2.0f, 1.3f, 0.02f, 10, nullptr);
    upsamplePassGPU(image, gpu, 2.0f, 1.3f, 0.02f, 10, nullptr);
    ASSERT_EQ(gpu.size(), cpu.size());
    cv::Mat difference;
    cv::absdiff(gpu, cpu, difference);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2.0);
    EXPECT_LE(cv::mean(difference.reshape(1))[0], 0.05);
}
