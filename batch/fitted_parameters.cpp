#include "fitted_parameters.h"

#include <cstdio>

#include "available_memory.h"
#include "run_plan.h"
#include "run_time_estimate.h"
#include "time_left.h"

HeldParameters heldParameters(const RunParameters& parameters, const GivenParameters& given)
{
    HeldParameters held;
    if (given.sigma)
        held.sigma = parameters.sigma;
    if (given.weight)
        held.weight = parameters.wtDeconv;
    if (given.iterations)
        held.iterations = parameters.nIteration;
    return held;
}

RunParameters withFittedValues(RunParameters parameters, const GivenParameters& given, const FitOutcome& fit)
{
    if (!given.sigma)
        parameters.sigma = fit.chosen.sigma();
    if (!given.weight)
        parameters.wtDeconv = fit.chosen.weight();
    if (!given.iterations)
        parameters.nIteration = fit.chosen.iterations;
    return parameters;
}

std::string describeFittedValues(const RunParameters& parameters, const GivenParameters& given, const FitOutcome& fit)
{
    const char* const fitted = fit.fromPhoto ? "fitted" : "zoom default";
    char text[160];
    std::snprintf(text, sizeof text, "sigma %g (%s), weight %g (%s), iterations %d (%s)",
                  static_cast<double>(parameters.sigma), given.sigma ? "given" : fitted,
                  static_cast<double>(parameters.wtDeconv), given.weight ? "given" : fitted,
                  static_cast<int>(parameters.nIteration), given.iterations ? "given" : fitted);
    return text;
}

std::string describeFitChoice(const FitOutcome& fit, const RunParameters& parameters, cv::Size size, int pixelType,
                              const RunLimits& limits)
{
    if (!fit.fromPhoto)
        return {};
    const RunPlan plan =
        planRun(size, pixelType, parameters, limits, limits.memoryBytes.value_or(availableMemoryBytes()));
    const std::string seconds = describeDuration(RunTimeEstimator().estimateSeconds(plan, parameters));
    char text[200];
    std::snprintf(text, sizeof text, "predicted %+.2f dB over the zoom's defaults, %.2f times their run time, %s",
                  fit.gainDb, fit.timeRatio, seconds.c_str());
    std::string line = text;
    if (fit.best != fit.chosen) {
        std::snprintf(text, sizeof text, "; the best found: %+.2f dB in %.2f times", fit.bestGainDb,
                      fit.bestTimeRatio);
        line += text;
    }
    return line;
}
