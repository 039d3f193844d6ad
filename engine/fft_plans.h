#pragma once

#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

#include <fftw3.h>

#include "fft_wisdom.h"

// FFTW's arrays and plans as owned values, and the plans of the CPU
// deconvolution's real planes.

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};
template <typename T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

// Throws std::bad_alloc when FFTW cannot allocate the array.
template <typename T>
FftwArray<T> allocateFftw(std::size_t count)
{
    auto* memory = static_cast<T*>(fftwf_malloc(sizeof(T) * count));
    if (!memory)
        throw std::bad_alloc();
    return FftwArray<T>(memory);
}

struct PlanDestroy {
    void operator()(fftwf_plan plan) const;
};
using FftwPlan = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDestroy>;

// The transforms of one plane size: `forward` from a real plane to its half
// spectrum (rows x (cols / 2 + 1) values), `backward` from that half spectrum
// to an unnormalised real plane, out of place, as the deconvolution uses them.
struct RealFftPlans {
    FftwPlan forward;
    FftwPlan backward;
};

// Plans the transforms of `size` over the given arrays (real planes of rows x
// cols floats, the spectrum of rows x (cols / 2 + 1)), which must stay valid
// as long as the plans. Estimated, unless `measure`: then FFTW times
// candidates on the arrays, overwriting them, and keeps what it found as
// wisdom. An estimated plan takes the measured one where wisdom holds it.
// Throws std::bad_alloc when FFTW makes no plan.
RealFftPlans makeRealFftPlans(const FftPlanSize& size, float* real, fftwf_complex* spectrum, float* realOut,
                              bool measure = false);

// The fastest of repeated runs of the forward and backward transforms of
// `plans`, in seconds: at least `runs` runs and `seconds` of them in all. The
// fastest run is what a busy machine disturbs least.
double fastestTransformPair(const RealFftPlans& plans, int runs, double seconds);

// Held while FFTW's planner or its wisdom is used: the threads a plan is made
// for are a setting of the whole library, so setting them and planning must
// not interleave with another thread's. Sets up FFTW's threads first.
std::unique_lock<std::mutex> lockFftwPlanner();
