// The OpenCL pass against the CPU pass, interleaved in one run so that a
// shared machine's load weighs on both alike, and what the first run on an
// OpenCL device spends compiling kernels. They run on the device
// ZENTAVO_BENCH_DEVICE names, else on the first OpenCL device (PoCL on the
// test machines: an OpenCL implementation on the CPU, not the hardware the
// OpenCL path is for).
//
// Compilation, cold and warm: OpenCL drivers keep compiled kernels in a
// cache (PoCL's is POCL_CACHE_DIR). Run BM_OpenClFirstUse once with an empty
// cache folder, then again with the same folder:
//   export POCL_CACHE_DIR=$(mktemp -d)
//   zentavo-bench --benchmark_filter=BM_OpenClFirstUse   # cold
//   zentavo-bench --benchmark_filter=BM_OpenClFirstUse   # warm
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "bench_support.h"
#include "compute_devices.h"
#include "cuda_probe.h"
#include "opencl_tvl2_backend.h"
#include "plane_ops.h"
#include "tvl2_solver.h"
#include "upsample_pass.h"

namespace {

std::optional<ComputeDevice> openClDevice()
{
    static const std::optional<ComputeDevice> device = []() -> std::optional<ComputeDevice> {
        probeGpuAtStartup();
        const std::vector<ComputeDevice> devices = listComputeDevices();
        if (const char* id = std::getenv("ZENTAVO_BENCH_DEVICE")) {
            const ComputeDevice* named = findComputeDevice(devices, id);
            return named && named->api == DeviceApi::OpenCl ? std::optional(*named) : std::nullopt;
        }
        for (const ComputeDevice& d : devices)
            if (d.api == DeviceApi::OpenCl)
                return d;
        return std::nullopt;
    }();
    return device;
}

bool skipWithoutOpenCl(benchmark::State& state)
{
    if (openClDevice())
        return false;
    state.SkipWithError("no OpenCL device (./scripts/install-deps.sh installs PoCL)");
    return true;
}

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

template <class Work>
Timing timed(const Work& work)
{
    const double cpuBefore = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {secondsSince(start), processCpuSeconds() - cpuBefore};
}

// One CPU pass and one OpenCL pass of a size x size image by the zoom factor
// per iteration, in turns; the counters give each side's mean wall and CPU
// time and the ratios OpenCL / CPU. The OpenCL pass's first run, which
// compiles the kernels of its sizes, is left out.
void BM_OpenClVsCpuPass(benchmark::State& state)
{
    if (skipWithoutOpenCl(state))
        return;
    useGpuDeviceForJobs(*openClDevice());
    const cv::Mat image = photoLikeImage(static_cast<int>(state.range(0)));
    const float zoom = static_cast<float>(state.range(1));
    cv::Mat output;
    try {
        upsamplePassGPU(image, output, zoom, kSigma, kWeight, kIterations, nullptr);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    Timing cpu, gpu;
    for (auto _ : state) {
        const Timing c = timed([&] { upsamplePassCPU(image, output, zoom, kSigma, kWeight, kIterations, nullptr); });
        const Timing g = timed([&] { upsamplePassGPU(image, output, zoom, kSigma, kWeight, kIterations, nullptr); });
        cpu.wall += c.wall;
        cpu.cpu += c.cpu;
        gpu.wall += g.wall;
        gpu.cpu += g.cpu;
        benchmark::DoNotOptimize(output.data);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_pass_s"] = cpu.wall / n;
    state.counters["opencl_pass_s"] = gpu.wall / n;
    state.counters["wall_ratio"] = gpu.wall / cpu.wall;
    state.counters["cpu_time_ratio"] = gpu.cpu / cpu.cpu;
    const cv::Size plane = deconvolvedPlaneSize(image, zoom, kSigma);
    state.SetLabel(openClDevice()->name + ", " + std::to_string(plane.height) + "x" + std::to_string(plane.width) +
                   " planes");
}

// What the first run on the device spends compiling: opening the device and
// building the solver's kernels, making (and compiling) the FFT plans of a
// pass's plane size, and the compilation drivers such as PoCL do when a
// kernel first runs, the excess of a first one-step deconvolution over a
// second. Once per process: run it with an empty and then with a warm
// driver cache (see the top of this file).
void BM_OpenClFirstUse(benchmark::State& state)
{
    if (skipWithoutOpenCl(state))
        return;
    const ComputeDevice device = *openClDevice();
    const cv::Mat plane = passSizedPlane(static_cast<int>(state.range(0)));
    const PsfKernel kernel = gaussianKernel2D(kSigma);
    cv::Mat result(plane.size(), CV_32F);
    const float* input[] = {plane.ptr<float>()};
    float* output[] = {result.ptr<float>()};
    double kernels = 0.0, plans = 0.0, firstStep = 0.0, secondStep = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        OpenClBackend backend(device.platform, device.index);
        kernels = secondsSince(start);
        start = std::chrono::steady_clock::now();
        backend.plan2d(plane.rows, plane.cols);
        backend.plan1d(plane.rows);
        backend.plan1d(plane.cols);
        plans = secondsSince(start);
        for (double* step : {&firstStep, &secondStep}) {
            start = std::chrono::steady_clock::now();
            Tvl2Solver<OpenClBackend, float> solver(backend, plane.cols, plane.rows, 1, kernel.data(), kPsfSize,
                                                    kPsfSize);
            solver.deconvolve(input, output, 0.5f); // one step, at beta 10
            *step = secondsSince(start);
        }
    }
    state.counters["solver_kernels_s"] = kernels;
    state.counters["fft_plans_s"] = plans;
    state.counters["first_launch_s"] = firstStep - secondStep;
    state.counters["compiling_s"] = kernels + plans + firstStep - secondStep;
    state.SetLabel(device.name + ", " + std::to_string(plane.rows) + "x" + std::to_string(plane.cols) + " plane");
}

} // namespace

BENCHMARK(BM_OpenClVsCpuPass)
    ->ArgsProduct({{512, 1024}, {2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_OpenClFirstUse)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
