#pragma once

#include <string>

#include "parameter_fit.h"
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
