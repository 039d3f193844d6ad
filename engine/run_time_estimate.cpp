#include "run_time_estimate.h"

#include <cmath>

#include "tvl2_schedule.h"
#include "upsampling_job.h"

namespace {

// The set-up of a pass (nearest enlargement, substitution of the known
// samples, the padding) in iterations' worth of time.
constexpr double kSetupIterations = 2.0;
// An iteration's re-blur and back-projection cost about one deconvolution stage.
constexpr double kStagesBesideDeconvolution = 1.0;
constexpr double kDefaultStages = 3.0;
// How far one finished run moves the rate towards its own: halfway, so that a
// run slowed by a busy machine does not undo what the others taught.
constexpr double kLearningShare = 0.5;

} // namespace

double runWork(const RunPlan& plan, const RunParameters& parameters)
{
    double work = 0.0;
    float weight = parameters.wtDeconv;
    for (const PassPlan& pass : plan.passes) {
        const double stages = static_cast<double>(tvl2Schedule(weight).betas.size()) + kStagesBesideDeconvolution;
        const double iterations = parameters.nIteration * stages / (kDefaultStages + kStagesBesideDeconvolution);
        work += pass.tiling.grid.count() * pass.tilePlanePixels / 1e6 * (iterations + kSetupIterations);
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
    if (!(seconds >= kShortestRecordedSeconds) || !(work > 0.0))
        return;
    const double current = rate(parameters.processor);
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
