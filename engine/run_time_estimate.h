#pragma once

#include "run_parameters.h"
#include "run_plan.h"

// The work of a run as the time it takes grows with it: every tile of every
// pass deconvolves its padded plane once per iteration, in as many stages as
// the iteration's weight gives (eight or nine at the default weight of zoom 2,
// more for a weaker one), then re-blurs it, after a set-up; priced by what
// each plane length's transforms were measured to cost (see tileNanoseconds).
// In seconds of one core's work.
double runWork(const RunPlan& plan, const RunParameters& parameters);

// Estimates how long a run takes on this machine from its work and a rate in
// seconds per unit of work, one rate for the CPU and one for the GPU. The
// rates start from what zentavo-bench measured; each finished run moves its
// processor's rate towards the one it showed, so that the estimates learn the
// machine they run on. Holds no Qt: the desktop keeps the rates between
// sessions.
class RunTimeEstimator {
public:
    // Seconds per unit of work on the CPU, as zentavo-bench's
    // BM_RunTimeEstimate measured it on the 2-core machine Zentavo is built
    // on, shared with other work (load about 4): 1.4 to 3.0 over runs of
    // 0.5 to 3 MP, zooms 2 to 4, 5 to 20 iterations and a weak weight (4.1
    // for a 0.3 MP photo, whose fixed costs weigh more). The unit is a second
    // of one core's work as the transform table prices it, and real runs
    // take about 1.4 times that on each core; two idle cores therefore run at
    // about 0.7, which the machine's first finished run teaches the estimate.
    static constexpr double kMeasuredCpuRate = 2.1;
    // No GPU was at hand to measure: an assumed 10 times the CPU's speed,
    // until a GPU run has finished.
    static constexpr double kAssumedGpuRate = kMeasuredCpuRate / 10.0;
    // Runs shorter than this are left out of the rates: their fixed costs
    // (threads, plans, the image's copies) outweigh the work.
    static constexpr double kShortestRecordedSeconds = 1.0;

    double estimateSeconds(const RunPlan& plan, const RunParameters& parameters) const;
    // A run of `plan` and `parameters` took `seconds`.
    void recordRun(const RunPlan& plan, const RunParameters& parameters, double seconds);

    double rate(std::uint8_t processor) const;
    // A rate that is not positive and finite (a damaged store) is ignored.
    void setRate(std::uint8_t processor, double secondsPerUnit);

private:
    double m_cpuRate = kMeasuredCpuRate;
    double m_gpuRate = kAssumedGpuRate;
};
