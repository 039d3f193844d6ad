/*
 * Merges a parameter fit with the values the user gave: given values are held through the fit, the
 * rest come from its outcome, and the result is described for output.
 */
#include "fitted_parameters.h"

#include <cstdio>

HeldParameters heldParameters(const RunParameters& parameters, const GivenParameters& given)
{
    HeldParameters held;
    // Only the fields of given parameters are set; the rest stay as HeldParameters constructs
    // them.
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
    // 160 bytes holds the fixed text and three numbers, and snprintf cuts anything longer instead
    // of writing past the end.
    char text[160];
    std::snprintf(text, sizeof text, "sigma %g (%s), weight %g (%s), iterations %d (%s)",
                  static_cast<double>(parameters.sigma), given.sigma ? "given" : fitted,
                  static_cast<double>(parameters.wtDeconv), given.weight ? "given" : fitted,
                  static_cast<int>(parameters.nIteration), given.iterations ? "given" : fitted);
    return text;
}
