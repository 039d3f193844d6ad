// The run-time estimate the desktop shows before Run: the seconds per unit of
// work (runWork: million padded plane pixels times iterations, set-up
// included) that whole runs of photo-like images take, over sizes, zooms and
// iteration counts, and how far the estimator's constant is from each.
// Each case is one run in this process, as the desktop runs it. And what a
// preview of a screenful saves: a 12 MP photo's region against its whole run.
#include <benchmark/benchmark.h>

#include <vector>

#include "available_memory.h"
#include "bench_support.h"
#include "run_plan.h"
#include "run_time_estimate.h"
#include "upsample_region.h"
#include "upsampling_job.h"

namespace {

// Arguments: width, height, zoom in hundredths, iterations, weight in
// thousandths (0: the zoom's own).
void BM_RunTimeEstimate(benchmark::State& state)
{
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const float zoom = static_cast<float>(state.range(2)) / 100.0f;
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.sigma = defaultSigmaForZoom(zoom);
    parameters.wtDeconv = state.range(4) ? static_cast<float>(state.range(4)) / 1000.0f : defaultWeightForZoom(zoom);
    parameters.nIteration = static_cast<int>(state.range(3));
    const cv::Mat image = photoLikeImage(size);
    const RunPlan plan = planRun(size, image.type(), parameters, {}, availableMemoryBytes());
    const RunTimeEstimator estimator;
    for (auto _ : state) {
        const JobOutcome outcome = upsampleImage(image, parameters, nullptr);
        if (!outcome.error.empty()) {
            state.SkipWithError(outcome.error.c_str());
            return;
        }
        const double seconds = outcome.runningTime;
        state.counters["seconds"] = seconds;
        state.counters["work"] = runWork(plan, parameters);
        state.counters["s_per_unit"] = seconds / runWork(plan, parameters);
        state.counters["estimate_ratio"] = estimator.estimateSeconds(plan, parameters) / seconds;
    }
}
BENCHMARK(BM_RunTimeEstimate)
    ->Args({640, 480, 200, 10, 0})
    ->Args({1200, 800, 200, 10, 0})
    ->Args({1200, 800, 200, 5, 0})
    ->Args({1200, 800, 200, 20, 0})
    ->Args({1000, 750, 300, 10, 0})
    ->Args({800, 600, 400, 10, 0})
    ->Args({2000, 1500, 200, 10, 0})
    ->Args({2048, 1536, 400, 5, 0})
    ->Args({1200, 800, 200, 10, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A 4032 x 3024 photo-like image at zoom 2: a screenful of its result (1176 x
// 706, as a maximised window at 1600 x 1000 shows it) at a corner, at the
// middle where four tiles meet, and the whole run, in turns.
void BM_PreviewAgainstWholeRun(benchmark::State& state)
{
    const cv::Mat image = photoLikeImage(cv::Size(4032, 3024));
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    const cv::Size screenful(1176, 706);
    const cv::Rect corner(cv::Point(0, 0), screenful);
    const cv::Rect middle(cv::Point(4032 - screenful.width / 2, 3024 - screenful.height / 2), screenful);
    std::vector<double> cornerSeconds, middleSeconds, wholeSeconds;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            cornerSeconds.push_back(upsampleImageRegion(image, parameters, corner, nullptr).runningTime);
            wholeSeconds.push_back(upsampleImage(image, parameters, nullptr).runningTime);
            middleSeconds.push_back(upsampleImageRegion(image, parameters, middle, nullptr).runningTime);
        }
    }
    state.counters["whole_s"] = median(wholeSeconds);
    state.counters["corner_s"] = median(cornerSeconds);
    state.counters["middle_s"] = median(middleSeconds);
    state.counters["whole_per_corner"] = median(wholeSeconds) / median(cornerSeconds);
    state.counters["whole_per_middle"] = median(wholeSeconds) / median(middleSeconds);
}
BENCHMARK(BM_PreviewAgainstWholeRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
