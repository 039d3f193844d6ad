#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "parameter_fit.h"
#include "run_limits.h"
#include "run_parameters.h"

// Which of sigma, weight and iterations the command line gave: a given value
// wins over --auto for that parameter.
struct GivenParameters {
    bool sigma = false;
    bool weight = false;
    bool iterations = false;

    bool all() const { return sigma && weight && iterations; }
};

// The given values, which a fit keeps as they are.
HeldParameters heldParameters(const RunParameters& parameters, const GivenParameters& given);

// `parameters` with the values of `fit` in place of those not given.
RunParameters withFittedValues(RunParameters parameters, const GivenParameters& given, const FitOutcome& fit);

// The values a run will use and where each came from, such as
// "sigma 0.5 (fitted), weight 0.012 (fitted), iterations 20 (given)". A value
// neither given nor fitted from the photo (too small to fit from) is "(zoom default)".
std::string describeFittedValues(const RunParameters& parameters, const GivenParameters& given, const FitOutcome& fit);

// What a fit promises and why it chose so, as a line such as "predicted
// +1.21 dB over the zoom's defaults, 1.30 times their run time, about 14 s;
// the best found: +1.24 dB in 2.10 times". The time is estimated for a run
// of `parameters` on an image of `size` and `pixelType` within `limits`.
// Empty when the photo was too small to fit from.
std::string describeFitChoice(const FitOutcome& fit, const RunParameters& parameters, cv::Size size, int pixelType,
                              const RunLimits& limits);
