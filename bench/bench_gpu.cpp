// The GPU pass and its deconvolution against the CPU's, on the same images.
// They run on the GPU zentavo-cli --processor auto picks, or on the device
// ZENTAVO_BENCH_DEVICE names (an id of zentavo-cli --list-devices, such as
// an OpenCL device that is a CPU). Without one the GPU benchmarks report why
// and skip; a case whose GPU work fails is skipped with the failure, and the
// benchmarks after it still run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "bench_gpu_device.h"
#include "cuda_probe.h"
#include "fast_deconv_cpu.h"
#include "fast_deconv_tvl2.h"
#include "upsample_pass.h"

namespace {

// Probes once and chooses the device, then warms it up so that its start-up
// cost stays out of the timings. Returns why no GPU can be used, or "".
const std::string& gpuProblem()
{
    static const std::string problem = [] {
        std::string reason = chooseBenchGpu();
        if (!reason.empty())
            return reason;
        const cv::Mat plane(64, 64, CV_32F, cv::Scalar(0.5f));
        cv::Mat output(plane.size(), CV_32F);
        const PsfKernel kernel = gaussianKernel2D(kSigma);
        try {
            deconvolveTvl2Plane(plane.ptr<float>(), output.ptr<float>(), kernel.data(), 64, 64, kPsfSize, kPsfSize,
                                1, 1e-4f);
        } catch (const std::exception& error) {
            reason = std::string("the GPU failed its warm-up: ") + error.what();
        }
        return reason;
    }();
    return problem;
}

bool skipWithoutGpu(benchmark::State& state)
{
    if (gpuProblem().empty())
        return false;
    state.SkipWithError(gpuProblem().c_str());
    return true;
}

// Runs one timed repetition; a failure skips the case with its reason.
// Returns false when the case was skipped, and the timing loop must end.
template <class Work>
bool runOrSkip(benchmark::State& state, const Work& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return false;
    }
}

// The weights a pass hands its deconvolution, one per iteration.
std::vector<float> passLambdas()
{
    std::vector<float> lambdas;
    float weight = kWeight;
    const float decay = static_cast<float>(std::pow(2.5, static_cast<double>(1.0f / kIterations)));
    for (int i = 0; i < kIterations; ++i) {
        lambdas.push_back(weight / 200.0f);
        weight = weight / decay;
    }
    return lambdas;
}

// The whole GPU pass of a size x size image by the zoom factor.
void BM_GpuPass(benchmark::State& state)
{
    if (skipWithoutGpu(state))
        return;
    const cv::Mat image = photoLikeImage(static_cast<int>(state.range(0)));
    const float zoom = static_cast<float>(state.range(1));
    for (auto _ : state) {
        cv::Mat output;
        if (!runOrSkip(state, [&] { upsamplePassGPU(image, output, zoom, kSigma, kWeight, kIterations, nullptr); }))
            break;
        benchmark::DoNotOptimize(output.data);
    }
    const cv::Size plane = deconvolvedPlaneSize(image, zoom, kSigma);
    state.SetLabel(std::to_string(plane.height) + "x" + std::to_string(plane.width) + " planes");
}

// The deconvolution share of a pass: its ten calls on a pass-sized plane,
// with one solver for the pass (second argument 1), as the pass does, or one
// solver per call (0).
void BM_GpuPassDeconvolutions(benchmark::State& state)
{
    if (skipWithoutGpu(state))
        return;
    const cv::Mat observed = passSizedPlane(static_cast<int>(state.range(0)));
    const bool solverPerPass = state.range(1) != 0;
    const PsfKernel kernel = gaussianKernel2D(kSigma);
    cv::Mat output(observed.size(), CV_32F);
    const auto deconvolutionsOfAPass = [&] {
        if (solverPerPass) {
            Tvl2PlaneSolver solver(kernel.data(), observed.rows, observed.cols, kPsfSize, kPsfSize);
            for (const float lambda : passLambdas())
                solver.deconvolve(observed.ptr<float>(), output.ptr<float>(), lambda);
        } else {
            for (const float lambda : passLambdas())
                deconvolveTvl2Plane(observed.ptr<float>(), output.ptr<float>(), kernel.data(), observed.rows,
                                    observed.cols, kPsfSize, kPsfSize, 1, lambda);
        }
    };
    for (auto _ : state) {
        if (!runOrSkip(state, deconvolutionsOfAPass))
            break;
        benchmark::DoNotOptimize(output.data);
    }
    state.SetLabel(std::to_string(observed.rows) + "x" + std::to_string(observed.cols) + " plane, solver per " +
                   (solverPerPass ? "pass" : "call"));
}

// The same share on the CPU, with its per-pass set-up.
void BM_CpuPassDeconvolutions(benchmark::State& state)
{
    const cv::Mat observed = passSizedPlane(static_cast<int>(state.range(0)));
    const PsfKernel kernel = gaussianKernel2D(kSigma);
    cv::Mat output(observed.size(), CV_32F);
    for (auto _ : state) {
        DeconvBuffersPtr buffers = initDeconvBuffers(observed.rows, observed.cols, kernel);
        for (const float lambda : passLambdas())
            fastDeconvCPU(*buffers, observed.ptr<float>(), output.ptr<float>(), observed.rows, observed.cols, lambda);
        benchmark::DoNotOptimize(output.data);
    }
    state.SetLabel(std::to_string(observed.rows) + "x" + std::to_string(observed.cols) + " plane");
}

} // namespace

// Image size and zoom factor, as BM_CpuPass.
BENCHMARK(BM_GpuPass)
    ->ArgsProduct({{1024, 2048}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_GpuPassDeconvolutions)
    ->Args({1024, 1})
    ->Args({1024, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_CpuPassDeconvolutions)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
