#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <opencv2/core.hpp>

#include "run_limits.h"
#include "run_parameters.h"
#include "run_plan.h"

// What a run needs as planRun plans it: the largest padded plane any tile
// deconvolves, and the peak memory of the run, its input image included.
struct RunFootprint {
    double largestPlanePixels = 0.0;
    double peakBytes = 0.0;
};
RunFootprint estimateRunFootprint(cv::Size image, const RunParameters& parameters, const RunLimits& limits = {},
                                  int pixelType = CV_8UC3,
                                  std::uint64_t availableBytes = std::numeric_limits<std::uint64_t>::max());

// Empty when `plan` fits in `availableBytes` (see availableMemoryBytes), in
// the GPU's memory and in what the image library handles; else one line for
// the user, such as "Not enough memory for this run: it needs about 61 GB;
// 21 GB available".
std::string checkPlanFits(const RunPlan& plan, std::uint64_t availableBytes);

// checkPlanFits for the plan of a run of an image of `image` size and `pixelType`.
std::string checkRunFits(cv::Size image, const RunParameters& parameters, std::uint64_t availableBytes,
                         const RunLimits& limits = {}, int pixelType = CV_8UC3);
