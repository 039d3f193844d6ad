// What the deconvolution's transforms cost per pixel by plane length: the
// table in engine/plane_lengths.cpp, which the planner chooses tiles' planes
// from. For each length FFTW's measured plans (FFTW_MEASURE, as
// zentavo-cli --plan-ffts makes them) and estimated ones of an L x L plane
// on one thread, each timed as a forward and a backward transform, the
// fastest of several runs in turns over a few rounds (a busy machine
// disturbs the fastest run least), in nanoseconds per pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

#include "fft_plans.h"
#include "tile_layout.h"

namespace {

constexpr int kRounds = 3;
constexpr double kSecondsPerRound = 0.2;

double fastestNanosecondsPerPixel(const RealFftPlans& plans, double pixels)
{
    return fastestTransformPair(plans, 1, kSecondsPerRound) * 1e9 / pixels;
}

void BM_TransformCostByLength(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    const FftPlanSize size{length, length, 1};
    const std::size_t pixels = static_cast<std::size_t>(length) * static_cast<std::size_t>(length);
    const FftwArray<float> real = allocateFftw<float>(pixels);
    const FftwArray<float> realOut = allocateFftw<float>(pixels);
    const FftwArray<fftwf_complex> spectrum =
        allocateFftw<fftwf_complex>(static_cast<std::size_t>(length) * static_cast<std::size_t>(length / 2 + 1));
    // Estimated first: once measured, the estimate would take the measured plan from the wisdom.
    const RealFftPlans estimated = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get());
    const RealFftPlans measured = makeRealFftPlans(size, real.get(), spectrum.get(), realOut.get(), true);
    std::fill_n(real.get(), pixels, 0.5f);
    double estimatedCost = std::numeric_limits<double>::infinity();
    double measuredCost = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            estimatedCost = std::min(estimatedCost, fastestNanosecondsPerPixel(estimated, static_cast<double>(pixels)));
            measuredCost = std::min(measuredCost, fastestNanosecondsPerPixel(measured, static_cast<double>(pixels)));
        }
    }
    state.counters["measured_ns_per_px"] = measuredCost;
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
