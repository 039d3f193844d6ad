/*
 * Derives each photo's run parameters from the batch settings, replacing the zoom when a target
 * size is set.
 */
#include "enlargement_settings.h"

bool hasTargetSize(const EnlargementSettings& settings)
{
    // Either side alone counts. With both at zero or below, the settings' own zoom is used.
    return settings.target.width > 0 || settings.target.height > 0;
}

RunParameters parametersFor(const EnlargementSettings& settings, cv::Size input, std::string& problem)
{
    problem.clear();
    RunParameters parameters = settings.parameters;
    if (!hasTargetSize(settings))
        return parameters;
    parameters.zoomFactor = zoomForTargetSize(input, settings.target, problem);
    if (!settings.given.sigma)
        parameters.sigma = defaultSigmaForZoom(parameters.zoomFactor);
    if (!settings.given.weight)
        parameters.wtDeconv = defaultWeightForZoom(parameters.zoomFactor);
    return parameters;
}
