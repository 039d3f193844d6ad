// Tests that run the GPU code on a device: each case once on CUDA (skipped
// without a CUDA device and cuFFT) and once on OpenCL, which every test run
// has: ./scripts/install-deps.sh installs PoCL, an OpenCL implementation on
// the CPU. ZENTAVO_TEST_OPENCL_DEVICE names another OpenCL device (an id of
// zentavo-cli --list-devices).
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compute_devices.h"
#include "cuda_probe.h"
#include "fast_deconv_tvl2.h"
#include "fftw_tvl2_backend.h"
#include "gpu_memory.h"
#include "gpu_session.h"
#include "opencl_tvl2_backend.h"
#include "run_parameters.h"
#include "test_images.h"
#include "tiled_pass.h"
#include "tvl2_solver.h"
#include "tvl2_test_planes.h"
#include "upsample_pass.h"
#if ZENTAVO_BUILT_WITH_CUDA
#include "cuda_tvl2_backend.h"
#endif

// The case's name in gtest's messages.
void PrintTo(DeviceApi api, std::ostream* out)
{
    *out << (api == DeviceApi::Cuda ? "cuda" : "opencl");
}

namespace {

// The OpenCL device the tests run on.
std::optional<ComputeDevice> testOpenClDevice()
{
    const std::vector<ComputeDevice> devices = listComputeDevices();
    if (const char* id = std::getenv("ZENTAVO_TEST_OPENCL_DEVICE")) {
        const ComputeDevice* named = findComputeDevice(devices, id);
        return named ? std::optional(*named) : std::nullopt;
    }
    for (const ComputeDevice& device : devices)
        if (device.api == DeviceApi::OpenCl)
            return device;
    return std::nullopt;
}

// Makes the device of the case's kind the one the GPU code runs on, as the
// program does at start-up.
class GpuDevice : public testing::TestWithParam<DeviceApi> {
protected:
    void SetUp() override
    {
        const std::string cudaProblem = probeGpuAtStartup();
        if (GetParam() == DeviceApi::Cuda) {
            if (!cudaProblem.empty())
                GTEST_SKIP() << cudaProblem;
            device_ = gpuDeviceForJobs();
        } else {
            const std::optional<ComputeDevice> device = testOpenClDevice();
            ASSERT_TRUE(device) << "no OpenCL device: ./scripts/install-deps.sh installs PoCL (pocl-opencl-icd)";
            device_ = *device;
        }
        useGpuDeviceForJobs(device_);
        if (gpuTurnedOff()) // by a test of the lost context run before in this process
            GTEST_SKIP() << gpuTurnOffReason();
    }

    // Calls body(backend) with a backend of the case's device.
    template <class Body>
    void withBackend(const Body& body)
    {
        if (GetParam() == DeviceApi::OpenCl) {
            OpenClBackend backend(device_.platform, device_.index);
            body(backend);
            return;
        }
#if ZENTAVO_BUILT_WITH_CUDA
        CudaBackend backend(*cufftEntryPoints(), device_.index, 1 << 20);
        body(backend);
#endif
    }

    ComputeDevice device_;
};

cv::Mat gpuTvl2(const cv::Mat& observed, const PsfKernel& kernel, float lambda)
{
    cv::Mat result(observed.size(), CV_32F, cv::Scalar(-1));
    EXPECT_TRUE(deconvolveTvl2Plane(observed.ptr<float>(), result.ptr<float>(), kernel.data(), observed.rows,
                                    observed.cols, kPsfSize, kPsfSize, 1, lambda));
    return result;
}

template <class T>
std::vector<T> randomValues(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<T> values(count);
    float* floats = reinterpret_cast<float*>(values.data());
    for (std::size_t i = 0; i < count * sizeof(T) / sizeof(float); ++i)
        floats[i] = value(random);
    return values;
}

// Every per-element operation of a step and of the set-up, on random data,
// through `backend`; returns each output buffer as it came back.
template <class Backend>
std::vector<std::vector<float>> elementOperationOutputs(Backend& backend, unsigned W, unsigned H)
{
    const std::size_t N = static_cast<std::size_t>(W) * H;
    std::mt19937 random(26);
    const auto s = randomValues<Pixel>(N, random);
    const auto sPlane = randomValues<float>(N, random);
    const auto otf = randomValues<Complex>(N, random);
    const auto gx = randomValues<Complex>(W, random);
    const auto gy = randomValues<Complex>(H, random);
    const auto nomin1 = randomValues<Complex>(N, random);
    std::vector<float> denom1 = randomValues<float>(N, random);
    denom1[3] = 0.0f; // regularised

    const auto upload = [&](const auto& host) {
        using T = typename std::decay_t<decltype(host)>::value_type;
        auto device = backend.template allocate<T>(host.size());
        backend.upload(device.get(), host.data(), host.size());
        return device;
    };
    std::vector<std::vector<float>> outputs;
    // The buffer's `count` values of the type of `tag`, as floats.
    const auto keep = [&](const auto& device, std::size_t count, auto tag) {
        using T = decltype(tag);
        std::vector<T> host(count);
        backend.download(host.data(), device.get(), count);
        std::vector<float> floats(count * sizeof(T) / sizeof(float));
        std::memcpy(floats.data(), host.data(), count * sizeof(T));
        outputs.push_back(std::move(floats));
    };

    auto dS = upload(s), dSPlane = upload(sPlane), dOtf = upload(otf), dGx = upload(gx), dGy = upload(gy),
         dNomin1 = upload(nomin1), dDenom1 = upload(denom1);
    auto h = backend.template allocate<Pixel>(N), v = backend.template allocate<Pixel>(N);
    auto hPlane = backend.template allocate<float>(N), vPlane = backend.template allocate<float>(N);
    auto n0 = backend.template allocate<Complex>(N), n1 = backend.template allocate<Complex>(N),
         n2 = backend.template allocate<Complex>(N);
    auto denom2 = backend.template allocate<float>(N);
    auto plane = backend.template allocate<float>(N);

    backend.computeDenom2(denom2.get(), dGx.get(), dGy.get(), W, H);
    keep(denom2, N, 0.0f);
    backend.regularDenom1(dDenom1.get(), 1e-30f, W, H);
    keep(dDenom1, N, 0.0f);
    backend.updateHV(h.get(), v.get(), dS.get(), W, H, 0.3f);
    keep(h, N, Pixel{});
    keep(v, N, Pixel{});
    backend.updateN(n0.get(), n1.get(), n2.get(), h.get(), v.get(), W, H);
    keep(n2, N, Complex{});
    backend.updateFS(n0.get(), dDenom1.get(), denom2.get(), dNomin1.get(), W, H, 7.0f);
    keep(n0, N, Complex{});
    backend.updateS(dS.get(), n0.get(), n1.get(), n2.get(), W, H, 1.0f / static_cast<float>(N));
    keep(dS, N, Pixel{});
    backend.updateHV(hPlane.get(), vPlane.get(), dSPlane.get(), W, H, 0.1f);
    keep(vPlane, N, 0.0f);
    backend.updateN(n1.get(), hPlane.get(), vPlane.get(), W, H);
    keep(n1, N, Complex{});
    backend.updateS(dSPlane.get(), n1.get(), W, H, 0.5f);
    keep(dSPlane, N, 0.0f);
    backend.computeNomin1(dNomin1.get(), dOtf.get(), W, H);
    keep(dNomin1, N, Complex{});
    backend.computeDenom1(dOtf.get(), denom2.get(), W, H);
    keep(denom2, N, 0.0f);
    backend.unpackChannel(plane.get(), dS.get(), 1, W, H);
    backend.packChannel(dS.get(), plane.get(), 2, W, H);
    keep(dS, N, Pixel{});
    backend.channelToComplex(n2.get(), dS.get(), 2, W, H);
    keep(n2, N, Complex{});
    backend.planeToComplex(n2.get(), plane.get(), W, H);
    keep(n2, N, Complex{});
    backend.waitForQueuedWork();
    return outputs;
}

} // namespace

// The kernels compute the very arithmetic the host tests check: every
// operation rounds as on the host, bit for bit (no fused multiply-add,
// correctly rounded division), on a plane that is no multiple of the
// work-group side.
TEST_P(GpuDevice, ElementOperationsMatchTheHostBitForBit)
{
    constexpr unsigned W = 37;
    constexpr unsigned H = 21;
    FftwBackend host;
    const std::vector<std::vector<float>> expected = elementOperationOutputs(host, W, H);
    withBackend([&](auto& backend) {
        const std::vector<std::vector<float>> outputs = elementOperationOutputs(backend, W, H);
        ASSERT_EQ(outputs.size(), expected.size());
        for (std::size_t k = 0; k < outputs.size(); ++k)
            for (std::size_t i = 0; i < outputs[k].size(); ++i)
                ASSERT_EQ(std::memcmp(&outputs[k][i], &expected[k][i], sizeof(float)), 0)
                    << "output " << k << ", value " << i << ": " << outputs[k][i] << " on the device, "
                    << expected[k][i] << " on the host";
    });
}

// The FFT libraries round differently; everything else is the same arithmetic.
TEST_P(GpuDevice, MatchesTheEmulationAndTheCpuDeconvolution)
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

TEST_P(GpuDevice, FourChannelDriverSolvesEachChannelLikeThePlaneDriver)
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

TEST_P(GpuDevice, RunsAreIndependent)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(128, 144, 1.3f);
    const cv::Mat first = gpuTvl2(observed, kernel, 1e-4f);
    const cv::Mat zeros = gpuTvl2(cv::Mat(64, 64, CV_32F, cv::Scalar(0)), kernel, 1e-4f);
    EXPECT_EQ(cv::countNonZero(zeros), 0);
    EXPECT_EQ(maxAbsDifference(gpuTvl2(observed, kernel, 1e-4f), first), 0.0);
}

// The pass's sequence on the device: one solver, a new estimate and weight per
// call, each result that of a solver made for the call alone; and solvers of
// two sizes made one after the other on one pass's resources, as its tiles
// are, each give what a solver of its own gives.
TEST_P(GpuDevice, OneSolverPerPassGivesEachCallsOwnResult)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat photo = blurredPhotoPlane(200, 232, 1.3f);
    const cv::Mat inverted = 1.0f - photo;
    GpuPassResources pass;
    {
        Tvl2PlaneSolver solver(kernel.data(), 200, 232, kPsfSize, kPsfSize, &pass);
        for (const auto& [estimate, lambda] : {std::pair{photo, 1e-4f}, std::pair{inverted, 4.4e-5f},
                                               std::pair{photo, 5e-6f}}) {
            cv::Mat result(estimate.size(), CV_32F, cv::Scalar(-1));
            ASSERT_TRUE(solver.deconvolve(estimate.ptr<float>(), result.ptr<float>(), lambda));
            EXPECT_EQ(maxAbsDifference(result, gpuTvl2(estimate, kernel, lambda)), 0.0) << "lambda " << lambda;
        }
    }
    const cv::Mat edgeTile = photo(cv::Rect(0, 0, 120, 200)).clone();
    for (const cv::Mat& tile : {edgeTile, photo}) {
        Tvl2PlaneSolver solver(kernel.data(), tile.rows, tile.cols, kPsfSize, kPsfSize, &pass);
        cv::Mat result(tile.size(), CV_32F, cv::Scalar(-1));
        ASSERT_TRUE(solver.deconvolve(tile.ptr<float>(), result.ptr<float>(), 1e-4f));
        EXPECT_EQ(maxAbsDifference(result, gpuTvl2(tile, kernel, 1e-4f)), 0.0) << tile.cols << " columns";
    }
}

// A pass's solver holds what kTvl2DeviceBytesPerPixel says (the tiles are
// sized by it) until it goes, also after a cancelled call, and then gives all
// of it back. CUDA tells its free memory; the OpenCL backend counts what it
// allocates, VkFFT's temporary buffers included.
TEST_P(GpuDevice, SolverHoldsTheDeviceMemoryItIsSizedByAndReturnsIt)
{
    constexpr int kSide = 1024;
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(kSide, kSide, 1.3f);
    cv::Mat result(observed.size(), CV_32F);
    const std::atomic<bool> cancel{true};
    double heldPerPixel = 0.0;
    if (GetParam() == DeviceApi::Cuda) {
        gpuTvl2(observed, kernel, 1e-4f); // cuFFT's own start-up allocations happen here
        const auto freeBytes = [] {
            const std::optional<DeviceMemory> memory = queryDeviceMemory();
            EXPECT_TRUE(memory.has_value());
            return memory ? static_cast<double>(memory->freeBytes) : 0.0;
        };
        const double before = freeBytes();
        {
            Tvl2PlaneSolver solver(kernel.data(), kSide, kSide, kPsfSize, kPsfSize);
            EXPECT_FALSE(solver.deconvolve(observed.ptr<float>(), result.ptr<float>(), 1e-4f, &cancel));
            heldPerPixel = (before - freeBytes()) / (kSide * kSide);
        }
        EXPECT_GE(freeBytes(), before - 2.0 * 1024 * 1024); // allocation granularity
    } else {
        OpenClBackend backend(device_.platform, device_.index);
        {
            Tvl2Solver<OpenClBackend, float> solver(backend, kSide, kSide, 1, kernel.data(), kPsfSize, kPsfSize);
            const float* input[] = {observed.ptr<float>()};
            float* output[] = {result.ptr<float>()};
            EXPECT_FALSE(solver.deconvolve(input, output, 1e-4f, &cancel));
            heldPerPixel = static_cast<double>(backend.heldBytes()) / (kSide * kSide);
        }
        // The plans stay with the backend for the pass's next tile; the buffers go.
        EXPECT_LE(static_cast<double>(backend.heldBytes()), static_cast<double>(kSide) * kSide * sizeof(Complex));
    }
    std::printf("The solver holds %.1f device bytes per pixel\n", heldPerPixel);
    EXPECT_GE(heldPerPixel, 44.0); // its own buffers
    EXPECT_LE(heldPerPixel, kTvl2DeviceBytesPerPixel);
}

// Solvers on several host threads at once, each on its own stream or queue,
// give what they give one after the other.
TEST_P(GpuDevice, SolversOnSeveralThreadsGiveTheirSequentialResults)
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
// thread takes several rows (1,050,000 = 2^4 3 5^5 7, sizes the FFT
// libraries like).
TEST_P(GpuDevice, CoversPlanesTallerThanTheGridLimit)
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

TEST_P(GpuDevice, StopsBetweenStepsWhenCancelled)
{
    const PsfKernel kernel = gaussianKernel2D(1.3f);
    const cv::Mat observed = blurredPhotoPlane(64, 64, 1.3f);
    cv::Mat result(64, 64, CV_32F, cv::Scalar(-1));
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(deconvolveTvl2Plane(observed.ptr<float>(), result.ptr<float>(), kernel.data(), 64, 64, kPsfSize,
                                     kPsfSize, 1, 1e-4f, &cancel));
}

TEST_P(GpuDevice, SmallestPositiveValueAgreesWithTheHostScan)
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
    const std::vector<float> noPositive = {0.0f, -1.0f, nan, inf};
    withBackend([&](auto& backend) {
        auto device = backend.template allocate<float>(values.size());
        backend.upload(device.get(), values.data(), values.size());
        EXPECT_EQ(backend.smallestPositive(device.get(), values.size()), 1e-39f);
        backend.upload(device.get(), noPositive.data(), noPositive.size());
        EXPECT_EQ(backend.smallestPositive(device.get(), noPositive.size()), FLT_MAX);
    });
}

// The whole pass on both processors, compared in 8-bit grey levels: on one
// tile, and cut into four tiles that share the pass's device resources.
TEST_P(GpuDevice, GpuPassAgreesWithTheCpuPass)
{
    const cv::Mat image = samplePhotoRegion(96, 128);
    for (const int tiles : {1, 4}) {
        PassTiling tiling;
        tiling.grid.rows = cutAxis(96, tiles == 1 ? 96 : 72, 12);
        tiling.grid.cols = cutAxis(128, tiles == 1 ? 128 : 88, 12);
        ASSERT_EQ(tiling.grid.count(), tiles);
        cv::Mat cpu, gpu;
        upsampleTiledPass(image, cpu, 2.0f, 1.3f, 0.02f, 10, kProcessorCpu, tiling, nullptr);
        upsampleTiledPass(image, gpu, 2.0f, 1.3f, 0.02f, 10, kProcessorGpu, tiling, nullptr);
        ASSERT_EQ(gpu.size(), cpu.size());
        cv::Mat difference;
        cv::absdiff(gpu, cpu, difference);
        EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2.0) << tiles << " tiles";
        EXPECT_LE(cv::mean(difference.reshape(1))[0], 0.05) << tiles << " tiles";
    }
}

INSTANTIATE_TEST_SUITE_P(, GpuDevice, testing::Values(DeviceApi::Cuda, DeviceApi::OpenCl),
                         [](const testing::TestParamInfo<DeviceApi>& info) {
                             return info.param == DeviceApi::Cuda ? "cuda" : "opencl";
                         });
