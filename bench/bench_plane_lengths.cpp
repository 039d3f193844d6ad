// What the deconvolution's transforms cost per pixel by plane length: the
// table in engine/plane_lengths.cpp, which the planner chooses tiles' planes
// from. For each length FFTW's measured plans (FFTW_MEASURE, as
// zentavo-cli --plan-ffts makes them) and estimated ones of an L x L plane
// on one thread, each timed as a forward and a backward transform, the
// fastest of several runs in turns over a few rounds (a busy machine
// disturbs the fastest run least), in nanoseconds per pixel. Tiles run side
// by side, one per core, and large planes then lose more to the shared cache
// and memory: beside_ns_per_px is the measured plans' mean while the same
// transforms run on another core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "fft_plans.h"
#include "tile_layout.h"

namespace {

constexpr int kRounds = 3;
constexpr double kSecondsPerRound = 0.2;

double fastestNanosecondsPerPixel(const RealFftPlans& plans, double pixels)
{
    return fastestTransformPair(plans, 1, kSecondsPerRound) * 1e9 / pixels;
}

// The mean of the transform pairs of `plans` run for `seconds`, in nanoseconds per pixel.
double meanNanosecondsPerPixel(const RealFftPlans& plans, double pixels, double seconds)
{
    int runs = 0;
    const auto start = std::chrono::steady_clock::now();
    double taken = 0.0;
    while (taken < seconds) {
        fftwf_execute(plans.forward.get());
        fftwf_execute(plans.backward.get());
        ++runs;
        taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return taken * 1e9 / (runs * pixels);
}

// The transforms of `plans` run over arrays of their own on another thread
// while this lives, as a second tile does on the other core.
class NeighbourTransforms {
public:
    NeighbourTransforms(const RealFftPlans& plans, std::size_t pixels, std::size_t spectrumValues)
        : real_(allocateFftw<float>(pixels)), realOut_(allocateFftw<float>(pixels)),
          spectrum_(allocateFftw<fftwf_complex>(spectrumValues)),
          worker_([this, &plans, pixels](std::stop_token stop) {
              std::fill_n(real_.get(), pixels, 0.5f);
              while (!stop.stop_requested()) {
                  fftwf_execute_dft_r2c(plans.forward.get(), real_.get(), spectrum_.get());
                  fftwf_execute_dft_c2r(plans.backward.get(), spectrum_.get(), realOut_.get());
              }
          })
    {
    }

private:
    FftwArray<float> real_;
    FftwArray<float> realOut_;
    FftwArray<fftwf_complex> spectrum_;
    std::jthread worker_;
};

void BM_TransformCostByLength(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const FftPlanSize size{length, length, 1};
    const std::size_t pixels = static_cast<std::size_t>(length) * static_cast<std::size_t>(length);
    const FftwArray<float> real = allocateFftw<float>(pixels);
    const FftwArray<float> realOut = allocateFftw<float>(pixels);
    const std::size_t spectrumValues = static_cast<std::size_t>(length) * static_cast<std::size_t>(length / 2 + 1);
    const FftwArray<fftwf_complex> spectrum = allocateFftw<fftwf_complex>(spectrumValues);
    // Estimated first: once measured, the estimate would take the measured plan from the wisdom.
    const RealFftPlans estimated = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get());
    const RealFftPlans measured = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get(), true);
    std::fill_n(real.get(), pixels, 0.5f);
    double estimatedCost = std::numeric_limits<double>::infinity();
    double measuredCost = std::numeric_limits<double>::infinity();
    double besideCost = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            estimatedCost = std::min(estimatedCost, fastestNanosecondsPerPixel(estimated, static_cast<double>(pixels)));
            measuredCost = std::min(measuredCost, fastestNanosecondsPerPixel(measured, static_cast<double>(pixels)));
            const NeighbourTransforms neighbour(measured, pixels, spectrumValues);
            besideCost = std::min(besideCost,
                                  meanNanosecondsPerPixel(measured, static_cast<double>(pixels), kSecondsPerRound));
        }
    }
    state.counters["measured_ns_per_px"] = measuredCost;
    state.counters["beside_ns_per_px"] = besideCost;
    state.counters["estimated_ns_per_px"] = estimatedCost;
}

// The lengths of factors 2, 3, 5 and 7 that are multiples of 8, from 128 to 2592.
void fastLengths(benchmark::internal::Benchmark* benchmark)
{
    for (int length = 128; length <= 2592; length += 8)
        if (isFastFftLength(length))
            benchmark->Arg(length);
}
BENCHMARK(BM_TransformCostByLength)->Apply(fastLengths)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
