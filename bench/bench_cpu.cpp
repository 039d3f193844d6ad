// The CPU pass at the sizes the GPU pass is measured at, and against its FFT
// floor: the time the real transforms alone take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <vector>

#include <fftw3.h>

#include "bench_support.h"
#include "fast_deconv_cpu.h"
#include "tvl2_schedule.h"
#include "upsample_pass.h"

namespace {

// Transforms one pass performs: per iteration one of the observed plane and two per stage.
int transformsPerPass()
{
    int transforms = 0;
    float weight = kWeight;
    const float decay = static_cast<float>(std::pow(2.5, static_cast<double>(1.0f / kIterations)));
    for (int i = 0; i < kIterations; ++i) {
        transforms += 1 + 2 * static_cast<int>(tvl2Schedule(weight / 200.0f).betas.size());
        weight = weight / decay;
    }
    return transforms;
}

// Real transforms of the plane with the planner flags and threads the
// deconvolution uses, alternating forward and backward.
class RealTransforms {
public:
    explicit RealTransforms(cv::Size plane)
        : real_(fftwf_alloc_real(static_cast<std::size_t>(plane.area()))),
          spectrum_(fftwf_alloc_complex(static_cast<std::size_t>(plane.height) * (plane.width / 2 + 1)))
    {
        initFftwThreads();
        std::fill_n(real_, plane.area(), 0.5f);
        forward_ = fftwf_plan_dft_r2c_2d(plane.height, plane.width, real_, spectrum_, FFTW_ESTIMATE);
        backward_ = fftwf_plan_dft_c2r_2d(plane.height, plane.width, spectrum_, real_, FFTW_ESTIMATE);
    }
    ~RealTransforms()
    {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(backward_);
        fftwf_free(spectrum_);
        fftwf_free(real_);
    }
    RealTransforms(const RealTransforms&) = delete;
    RealTransforms& operator=(const RealTransforms&) = delete;

    double secondsFor(int transforms)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < transforms; ++i)
            fftwf_execute(i % 2 == 0 ? forward_ : backward_);
        return secondsSince(start);
    }

private:
    float* real_;
    fftwf_complex* spectrum_;
    fftwf_plan forward_;
    fftwf_plan backward_;
};

// One whole pass of a size x size image by the zoom factor, and the peak of
// resident memory it adds per pixel of its deconvolved plane.
void BM_CpuPass(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(static_cast<int>(state.range(0)));
    const float zoom = static_cast<float>(state.range(1));
    const cv::Size plane = deconvolvedPlaneSize(image, zoom, kSigma);
    std::size_t peakBytes = 0;
    for (auto _ : state) {
        const PeakMemoryTracker memory;
        cv::Mat output;
        upsamplePassCPU(image, output, zoom, kSigma, kWeight, kIterations, nullptr);
        benchmark::DoNotOptimize(output.data);
        peakBytes = std::max(peakBytes, memory.peakAboveStart());
    }
    state.counters["peak_bytes_per_px"] = static_cast<double>(peakBytes) / static_cast<double>(plane.area());
    state.SetLabel(std::to_string(plane.height) + "x" + std::to_string(plane.width) + " planes");
}

// The pass with a deconvolution that only copies its estimate: the host-side
// steps every pass runs, and so the floor under the GPU pass's time.
void BM_PassWithoutDeconvolution(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(static_cast<int>(state.range(0)));
    float zoom = static_cast<float>(state.range(1));
    const PassContext context = setupPass(zoom, image.rows, image.cols, kSigma);
    DeconvolutionStep copy;
    copy.deconvolve = [](const float* estimate, float* output, int rows, int cols, float) {
        std::copy_n(estimate, static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), output);
    };
    for (auto _ : state) {
        cv::Mat output;
        passMainRoutine(image, output, static_cast<int>(zoom), kSigma, kWeight, kIterations, nullptr, copy, context);
        benchmark::DoNotOptimize(output.data);
    }
}

// Each pass is followed by its FFT floor, timed right after it, so that the
// ratio stays meaningful on a machine whose speed drifts.
void BM_CpuPassOverFftFloor(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(static_cast<int>(state.range(0)));
    const cv::Size plane = deconvolvedPlaneSize(image, kZoom, kSigma);
    RealTransforms transforms(plane);
    const int transformCount = transformsPerPass();

    std::vector<double> floors, ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cv::Mat output;
        upsamplePassCPU(image, output, kZoom, kSigma, kWeight, kIterations, nullptr);
        benchmark::DoNotOptimize(output.data);
        const double passSeconds = secondsSince(start);

        state.PauseTiming();
        floors.push_back(transforms.secondsFor(transformCount));
        ratios.push_back(passSeconds / floors.back());
        state.ResumeTiming();
    }
    state.counters["fft_floor_s"] = median(floors);
    state.counters["pass_over_floor"] = median(ratios);
    state.SetLabel(std::to_string(plane.height) + "x" + std::to_string(plane.width) + " planes, " +
                   std::to_string(transformCount) + " transforms");
}

} // namespace

// Image size and zoom factor. The large passes run once or twice: one takes
// most of a minute on 16 cores.
BENCHMARK(BM_CpuPass)
    ->Args({512, 2})
    ->Args({1024, 2})
    ->Args({1024, 4})
    ->Args({2048, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_CpuPass)->Args({2048, 4})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PassWithoutDeconvolution)
    ->ArgsProduct({{1024, 2048}, {2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_CpuPassOverFftFloor)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
