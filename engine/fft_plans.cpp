#include "fft_plans.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "fast_deconv_cpu.h"

void PlanDestroy::operator()(fftwf_plan plan) const
{
    fftwf_destroy_plan(plan); // FFTW's thread-safe planner guards this itself
}

std::unique_lock<std::mutex> lockFftwPlanner()
{
    // Wisdom records which solvers were registered when it was made; they
    // must be the threaded ones from the first use on, or saved wisdom would
    // not load in the next process.
    initFftwThreads();
    static std::mutex planner;
    return std::unique_lock(planner);
}

RealFftPlans makeRealFftPlans(const FftPlanSize& size, float* real, fftwf_complex* spectrum, float* realOut,
                              bool measure)
{
    const unsigned flags = measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    RealFftPlans plans;
    {
        const std::unique_lock lock = lockFftwPlanner();
        fftwf_plan_with_nthreads(std::max(1, size.threads));
        plans.forward.reset(fftwf_plan_dft_r2c_2d(size.rows, size.cols, real, spectrum, flags));
        plans.backward.reset(fftwf_plan_dft_c2r_2d(size.rows, size.cols, spectrum, realOut, flags));
    }
    if (!plans.forward || !plans.backward)
        throw std::bad_alloc();
    return plans;
}

double fastestTransformPair(const RealFftPlans& plans, int runs, double seconds)
{
    double fastest = std::numeric_limits<double>::infinity();
    double total = 0.0;
    for (int run = 0; run < runs || total < seconds; ++run) {
        const auto start = std::chrono::steady_clock::now();
        fftwf_execute(plans.forward.get());
        fftwf_execute(plans.backward.get());
        const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = std::min(fastest, taken);
        total += taken;
    }
    return fastest;
}
