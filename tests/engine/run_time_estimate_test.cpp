#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "run_plan.h"
#include "run_time_estimate.h"

namespace {

constexpr std::uint64_t kAmple = 1'000'000'000'000;

RunParameters cpuRun(float zoom, int iterations, float weight)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.nIteration = iterations;
    parameters.sigma = defaultSigmaForZoom(zoom);
    parameters.wtDeconv = weight;
    return parameters;
}

RunPlan planOf(cv::Size size, const RunParameters& parameters)
{
    return planRun(size, CV_8UC3, parameters, {}, kAmple, 2);
}

struct Run {
    cv::Size size;
    RunParameters parameters;
};

double workOf(const Run& run)
{
    return runWork(planOf(run.size, run.parameters), run.parameters);
}

struct WorkCase {
    const char* name;
    Run reference, run;
    double lowest, highest; // the run's work against the reference's
};

class RunWork : public testing::TestWithParam<WorkCase> {};

} // namespace

// The work follows the padded planes and the iterations, and a weak weight's
// extra deconvolution stages; the set-up keeps it from being proportional to
// the iterations.
TEST_P(RunWork, GrowsWithPlanesIterationsAndStages)
{
    const WorkCase& c = GetParam();
    const double ratio = workOf(c.run) / workOf(c.reference);
    EXPECT_GE(ratio, c.lowest);
    EXPECT_LE(ratio, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunWork,
    testing::Values(
        // in tiles, whose margins and fast lengths make it a little less or more than 4 (3.24)
        WorkCase{"four times the pixels", {{1200, 800}, cpuRun(2.0f, 10, 0.02f)},
                 {{2400, 1600}, cpuRun(2.0f, 10, 0.02f)}, 3.0, 4.4},
        // four times the planes' pixels, which cost a little more each
        WorkCase{"zoom 4", {{300, 200}, cpuRun(2.0f, 10, 0.04f)}, {{300, 200}, cpuRun(4.0f, 10, 0.04f)}, 3.6, 5.0},
        // 20 iterations and the set-up against 10 and the set-up: just under twice
        WorkCase{"twice the iterations", {{300, 200}, cpuRun(2.0f, 10, 0.02f)}, {{300, 200}, cpuRun(2.0f, 20, 0.02f)},
                 1.9, 1.999},
        // eleven or twelve deconvolution stages an iteration instead of eight or
        // nine: the run takes 1.20 times the instructions (callgrind)
        WorkCase{"weak weight", {{300, 200}, cpuRun(2.0f, 10, 0.02f)}, {{300, 200}, cpuRun(2.0f, 10, 0.001f)}, 1.12,
                 1.25}),
    [](const testing::TestParamInfo<WorkCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

// Each finished run moves its processor's rate halfway to the rate it showed;
// runs too short to tell and damaged rates leave it.
TEST(RunTimeEstimator, LearnsFromFinishedRuns)
{
    const RunParameters cpu = cpuRun(2.0f, 10, 0.02f);
    const RunPlan plan = planOf(cv::Size(1200, 800), cpu);
    const double work = runWork(plan, cpu);
    RunTimeEstimator estimator;
    EXPECT_DOUBLE_EQ(estimator.estimateSeconds(plan, cpu), work * RunTimeEstimator::kMeasuredCpuRate);

    const double observedRate = 3.0 * RunTimeEstimator::kMeasuredCpuRate;
    estimator.recordRun(plan, cpu, observedRate * work);
    EXPECT_DOUBLE_EQ(estimator.rate(kProcessorCpu), 2.0 * RunTimeEstimator::kMeasuredCpuRate);
    EXPECT_DOUBLE_EQ(estimator.rate(kProcessorGpu), RunTimeEstimator::kAssumedGpuRate);

    estimator.recordRun(plan, cpu, RunTimeEstimator::kShortestRecordedSeconds / 2.0);
    for (const double damaged : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()})
        estimator.setRate(kProcessorCpu, damaged);
    EXPECT_DOUBLE_EQ(estimator.rate(kProcessorCpu), 2.0 * RunTimeEstimator::kMeasuredCpuRate);
}
