// Tiled runs. Peak memory and time of a 24-megapixel photo at zoom 4, each
// run in a process of its own; the whole image as one tile against tiles (on
// a smaller photo, since the whole 24-megapixel one needs about 19 GB); time
// per pixel of an image whose whole plane has a slow FFT length against one
// whose plane is fast; tiles on one core against two; the margin's error; and
// the time per pixel of tiles of each size. Alternatives are measured in
// turns within one benchmark, so that their ratio holds on a shared machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "bench_support.h"
#include "run_plan.h"
#include "tiled_pass.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

constexpr int kTurns = 3;
constexpr std::uint64_t kAmple = 1ULL << 40;

RunParameters cpuParameters(float zoom)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = defaultSigmaForZoom(zoom);
    parameters.wtDeconv = defaultWeightForZoom(zoom);
    parameters.nIteration = kIterations;
    return parameters;
}

// Seconds of one enlargement in this process.
double enlargementSeconds(const cv::Mat& image, const RunParameters& parameters, const RunLimits& limits = {})
{
    const JobOutcome outcome = upsampleImage(image, parameters, nullptr, nullptr, limits);
    return outcome.error.empty() ? static_cast<double>(outcome.runningTime) : -1.0;
}

// Median, smallest and largest of the samples as counters named `name`.
void reportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& samples)
{
    state.counters[name] = median(samples);
    state.counters[name + "_min"] = *std::min_element(samples.begin(), samples.end());
    state.counters[name + "_max"] = *std::max_element(samples.begin(), samples.end());
}

// 6000 x 4000 enlarged 4 times as the planner tiles it, in a process of its own.
void BM_Photo24MegapixelsZoom4(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run = enlargeInChild(cv::Size(6000, 4000), 4.0f, -1);
        if (!run.succeeded) {
            state.SkipWithError("the enlargement failed");
            return;
        }
        state.counters["seconds"] = run.seconds;
        state.counters["peak_GB"] = run.peakBytes / 1e9;
    }
}

// The whole image as one tile against the planner's tiles at zoom 4, in
// turns, each in a process of its own. The whole run's time and memory grow
// with its plane: 24 MP has 16.0 times the planes of the 1500 x 1000 photo.
void BM_WholeImageAgainstTiles(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<double> wholeSeconds, tiledSeconds, speedups, wholePeaks, tiledPeaks;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const ChildRun whole = enlargeInChild(size, 4.0f, 0);
            const ChildRun tiled = enlargeInChild(size, 4.0f, -1);
            if (!whole.succeeded || !tiled.succeeded) {
                state.SkipWithError("an enlargement failed");
                return;
            }
            wholeSeconds.push_back(whole.seconds);
            tiledSeconds.push_back(tiled.seconds);
            speedups.push_back(whole.seconds / tiled.seconds);
            wholePeaks.push_back(whole.peakBytes / 1e9);
            tiledPeaks.push_back(tiled.peakBytes / 1e9);
        }
    }
    state.counters["whole_s"] = median(wholeSeconds);
    state.counters["tiled_s"] = median(tiledSeconds);
    reportSpread(state, "tiles_faster", speedups);
    state.counters["whole_peak_GB"] = median(wholePeaks);
    state.counters["tiled_peak_GB"] = median(tiledPeaks);
}

// 1000 x 1000 (whole planes 2032 = 16 x 127) against 1024 x 1024 (2080 = 32 x
// 5 x 13) at zoom 2, as the planner runs them: seconds per megapixel of result, in turns.
void BM_SlowAndFastPlaneSizes(benchmark::State& state)
{
    const cv::Mat slow = photoLikeImage(1000);
    const cv::Mat other = photoLikeImage(1024);
    const RunParameters zoom2 = cpuParameters(2.0f);
    std::vector<double> ratios, slowRates, otherRates;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            slowRates.push_back(enlargementSeconds(slow, zoom2) / 4.0);
            otherRates.push_back(enlargementSeconds(other, zoom2) / (4.0 * 1.024 * 1.024));
            ratios.push_back(slowRates.back() / otherRates.back());
        }
    }
    state.counters["s_per_MP_1000"] = median(slowRates);
    state.counters["s_per_MP_1024"] = median(otherRates);
    reportSpread(state, "ratio", ratios);
}

// The same tiled run on one core and on two, in turns.
void BM_TilesOnOneAndTwoCores(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(cv::Size(1536, 1024));
    const RunParameters zoom2 = cpuParameters(2.0f);
    const int cores = cv::getNumThreads();
    std::vector<double> speedups, one, two;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            cv::setNumThreads(1);
            one.push_back(enlargementSeconds(image, zoom2));
            cv::setNumThreads(2);
            two.push_back(enlargementSeconds(image, zoom2));
            speedups.push_back(one.back() / two.back());
        }
    }
    cv::setNumThreads(cores);
    state.counters["one_core_s"] = median(one);
    state.counters["two_cores_s"] = median(two);
    reportSpread(state, "speedup", speedups);
}

// The same tiles two at a time, each on one core, against one at a time,
// each on both cores (its FFTs and loops threaded), in turns.
void BM_TilesAtOnceOrThreadedTiles(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(cv::Size(1536, 1024));
    const RunParameters zoom2 = cpuParameters(2.0f);
    PassTiling tiling = planRun(image.size(), image.type(), zoom2, {}, kAmple, 2).passes.front().tiling;
    const auto passSeconds = [&](int concurrency) {
        tiling.concurrency = concurrency;
        const auto start = std::chrono::steady_clock::now();
        cv::Mat output;
        upsampleTiledPass(image, output, 2.0f, zoom2.sigma, zoom2.wtDeconv, kIterations, kProcessorCpu, tiling,
                          nullptr);
        return secondsSince(start);
    };
    std::vector<double> ratios;
    for (auto _ : state)
        for (int turn = 0; turn < kTurns; ++turn)
            ratios.push_back(passSeconds(1) / passSeconds(2));
    reportSpread(state, "threaded_over_at_once", ratios);
    state.counters["tiles"] = tiling.grid.count();
}

// The time per pixel of result with tiles whose planes are at most the given
// side, at zoom 2 and 4, in turns; 0 is the whole image.
void BM_TileSizes(benchmark::State& state)
{
    const float zoom = static_cast<float>(state.range(0));
    const cv::Mat image = photoLikeImage(cv::Size(2400, 1600));
    const RunParameters parameters = cpuParameters(zoom);
    const double resultMegapixels = image.total() * zoom * zoom / 1e6;
    const int sides[] = {1024, 1536, 2048, 3072, 4096};
    std::vector<std::vector<double>> rates(std::size(sides));
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            for (std::size_t i = 0; i < std::size(sides); ++i) {
                RunLimits limits;
                limits.tileSize = static_cast<int>(sides[i] / zoom) - static_cast<int>(paddedLength(0, parameters.sigma));
                rates[i].push_back(enlargementSeconds(image, parameters, limits) / resultMegapixels);
            }
        }
    }
    for (std::size_t i = 0; i < std::size(sides); ++i)
        state.counters["s_per_MP_" + std::to_string(sides[i])] = median(rates[i]);
}

// The largest difference, in levels of 255, between a pass tiled with the
// given margin and the whole image's, at 16 bits so that rounding hides
// nothing. Arguments: sigma in tenths, the integer factor, iterations, weight
// in thousandths, margin.
void BM_TileMarginError(benchmark::State& state)
{
    const float sigma = static_cast<float>(state.range(0)) / 10.0f;
    const int z = static_cast<int>(state.range(1));
    const int iterations = static_cast<int>(state.range(2));
    const float weight = static_cast<float>(state.range(3)) / 1000.0f;
    const int margin = static_cast<int>(state.range(4));
    const int side = std::max(192, (3 * margin + 64 + 7) / 8 * 8);
    cv::Mat image;
    photoLikeImage(side).convertTo(image, CV_16UC3, 257.0);
    PassTiling tiling;
    const int tile = (2 * margin + 48 + 7) / 8 * 8;
    tiling.grid = {cutAxis(side, tile, margin), cutAxis(side, tile, margin)};
    tiling.concurrency = 2;
    double largest = 0.0;
    for (auto _ : state) {
        cv::Mat whole, tiled;
        upsamplePassCPU(image, whole, static_cast<float>(z), sigma, weight, iterations, nullptr);
        upsampleTiledPass(image, tiled, static_cast<float>(z), sigma, weight, iterations, kProcessorCpu, tiling,
                          nullptr);
        largest = cv::norm(whole, tiled, cv::NORM_INF) / 257.0;
    }
    state.counters["max_levels"] = largest;
    state.counters["margin_of_planned"] = static_cast<double>(margin) / tileMargin(sigma, z, iterations, weight);
}

} // namespace

BENCHMARK(BM_Photo24MegapixelsZoom4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WholeImageAgainstTiles)->Args({1500, 1000})->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SlowAndFastPlaneSizes)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TilesOnOneAndTwoCores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TilesAtOnceOrThreadedTiles)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TileSizes)->Arg(2)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
// The widest kernel at each factor with the default weight, then the
// weakest weight and many iterations, which reach farthest.
BENCHMARK(BM_TileMarginError)
    ->ArgsProduct({{50}, {2}, {10}, {20}, {24, 32, 48}})
    ->ArgsProduct({{50}, {4}, {10}, {40}, {12, 16, 24}})
    ->ArgsProduct({{50}, {4}, {100}, {1}, {24, 32, 40}})
    ->ArgsProduct({{13}, {2}, {100}, {20}, {8, 12, 16}})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
