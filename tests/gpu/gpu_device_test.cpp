// Tests that need a CUDA device and the cuFFT library; they skip without them.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <limits>
#include <utility>
#include <vector>

#include <cuda_runtime_api.h>

#include "cuda_probe.h"
#include "cuda_tvl2_backend.h"
#include "fast_deconv_tvl2.h"
#include "test_images.h"
#include "tvl2_test_planes.h"
#include "upsample_pass.h"

namespace {

class GpuDevice : public testing::Test {
protected:
    void SetUp() override
    {
        const CudaProbeResult probe = probeCuda();
        if (!probe.usable)
            GTEST_SKIP() << probe.problem;
        if (!cufftEntryPoints() && !loadCufft())
            GTEST_SKIP() << "no cuFFT library";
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

// A pass's solver holds its device memory until it goes, also after a
// cancelled call, and then gives all of it back.
TEST_F(GpuDevice, SolverReturnsItsDeviceMemory)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(1024, 1024, 1.3f);
    gpuTvl2(observed, kernel, 1e-4f); // cuFFT's own start-up allocations happen here
    const auto freeBytes = [] {
        std::size_t free = 0, total = 0;
        EXPECT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
        return static_cast<double>(free);
    };
    const double before = freeBytes();
    {
        Tvl2PlaneSolver solver(kernel.data(), 1024, 1024, kPsfSize, kPsfSize);
        cv::Mat result(observed.size(), CV_32F);
        const std::atomic<bool> cancel{true};
        EXPECT_FALSE(solver.deconvolve(observed.ptr<float>(), result.ptr<float>(), 1e-4f, &cancel));
        EXPECT_LT(freeBytes(), before - 64.0 * 1024 * 1024); // 1 M pixels at over 64 bytes each
    }
    EXPECT_GE(freeBytes(), before - 2.0 * 1024 * 1024); // allocation granularity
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
    CudaBackend backend(*cufftEntryPoints(), cudaDeviceForJobs());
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
