#include "run_forecast.h"

#include <algorithm>
#include <numeric>

#include "run_time_estimate.h"
#include "upsample_region.h"
#include "upsampling_job.h"

double RunForecast::work() const
{
    return std::accumulate(passes.begin(), passes.end(), 0.0,
                           [](double sum, const ProgressWork::Pass& pass) { return sum + pass.work; });
}

RunForecast forecastRun(const RunPlan& plan, const RunParameters& parameters)
{
    // Each pass as a run of its own at the weight it runs with, so that the
    // passes add up to the estimate's work of the whole run; the same pass
    // without iterations is its set-up.
    RunForecast forecast;
    RunParameters pass = parameters;
    for (const PassPlan& passPlan : plan.passes) {
        RunPlan single;
        single.passes = {passPlan};
        const double work = runWork(single, pass);
        RunParameters setupOnly = pass;
        setupOnly.nIteration = 0;
        const double setup = runWork(single, setupOnly);
        const int tiles = std::max(passPlan.tiling.grid.count(), 1);
        forecast.passes.push_back(
            {work, work > 0.0 ? setup / work : 0.0, tiles, std::clamp(passPlan.tiling.concurrency, 1, tiles)});
        pass.wtDeconv = nextPassWeight(pass.wtDeconv);
    }
    return forecast;
}

RunForecast forecastRegion(const RunPlan& plan, const RunParameters& parameters, cv::Rect resultRegion, bool alpha)
{
    RunForecast forecast = forecastRun(plan, parameters);
    const std::vector<int> tiles = regionTileCounts(plan, resultRegion, alpha);
    for (std::size_t i = 0; i < forecast.passes.size() && i < tiles.size(); ++i) {
        ProgressWork::Pass& pass = forecast.passes[i];
        const int needed = std::max(tiles[i], 1);
        pass.work *= static_cast<double>(needed) / pass.tiles;
        pass.tiles = needed;
        pass.concurrency = std::clamp(plan.passes[i].tiling.concurrency, 1, needed);
    }
    return forecast;
}
