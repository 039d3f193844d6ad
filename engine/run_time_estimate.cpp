/*
 * Prices a plan's tiles as work units and turns them into seconds through one rate per processor.
 * Each finished run long enough to count moves that processor's rate halfway towards what it
 * showed, and setRate drops values that are not positive and finite.
 */
#include "run_time_estimate.h"

#include <cmath>

#include "tile_plan.h"
#include "upsampling_job.h"

namespace {

// How far one finished run moves the rate towards its own: halfway, so that a
// run slowed by a busy machine does not undo what the others taught.
constexpr double kLearningShare = 0.5;

} // namespace

double runWork(const RunPlan& plan, const RunParameters& parameters)
{
    double work = 0.0;
    // The weight changes pass by pass through nextPassWeight, as in planWith, so each pass is
    // priced with its own iteration stages.
    float weight = parameters.wtDeconv;
    for (const PassPlan& pass : plan.passes) {
        const PassWork passWork = PassWork::of(weight, parameters.nIteration);
        work += gridNanoseconds(pass.tiling.grid, pass.tilePlane.height, pass.tilePlane.width, passWork) / 1e9;
        weight = nextPassWeight(weight);
    }
    return work;
}

double RunTimeEstimator::estimateSeconds(const RunPlan& plan, const RunParameters& parameters) const
{
    return runWork(plan, parameters) * rate(parameters.processor);
}

void RunTimeEstimator::recordRun(const RunPlan& plan, const RunParameters& parameters, double seconds)
{
    const double work = runWork(plan, parameters);
    // Negated comparisons also turn away NaN seconds; zero work would divide by zero.
    if (!(seconds >= kShortestRecordedSeconds) || !(work > 0.0))
        return;
    const double current = rate(parameters.processor);
    // Rate 2.1, with 10 units taking 14 s (1.4 each), becomes 2.1 + 0.5 × (1.4 − 2.1) = 1.75.
    setRate(parameters.processor, current + kLearningShare * (seconds / work - current));
}

double RunTimeEstimator::rate(std::uint8_t processor) const
{
    return processor == kProcessorCpu ? m_cpuRate : m_gpuRate;
}

void RunTimeEstimator::setRate(std::uint8_t processor, double secondsPerUnit)
{
    if (!(secondsPerUnit > 0.0) || !std::isfinite(secondsPerUnit))
        return;
    (processor == kProcessorCpu ? m_cpuRate : m_gpuRate) = secondsPerUnit;
}
