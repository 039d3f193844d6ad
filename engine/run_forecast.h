#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "run_parameters.h"
#include "run_plan.h"
#include "time_left.h"

// What a run, or a preview's region of it, will do, pass by pass, in the
// run-time estimate's units of work (see runWork): what the time it takes is
// estimated from, and how its progress maps to its work.
struct RunForecast {
    std::vector<ProgressWork::Pass> passes;

    double work() const;
    ProgressWork progressWork() const { return ProgressWork(passes); }
};

// The whole run of `plan`; its work is runWork's.
RunForecast forecastRun(const RunPlan& plan, const RunParameters& parameters);

// The preview of `resultRegion` (see upsampleImageRegion): of each pass only
// the tiles the region needs, for an image with alpha when `alpha` is set.
RunForecast forecastRegion(const RunPlan& plan, const RunParameters& parameters, cv::Rect resultRegion,
                           bool alpha);
