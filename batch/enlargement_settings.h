#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "fitted_parameters.h"
#include "image_file.h"
#include "result_size.h"
#include "run_limits.h"
#include "run_parameters.h"

// What a batch does to each of its photos. The zoom follows each photo when a
// target size is given, and so do sigma and weight unless given; a fit
// chooses what was not given for each photo.
struct EnlargementSettings {
    RunParameters parameters;   // the processor included
    TargetSize target;          // a result size in pixels instead of the zoom
    GivenParameters given;      // sigma, weight and iterations set by the user
    bool fitParameters = false; // fit the values not given to each photo
    ImageWriteOptions writeOptions;
    RunLimits limits;
};

bool hasTargetSize(const EnlargementSettings& settings);

// The parameters of a run of a photo of `input` size (upright): with a target
// size, the zoom that makes it, and sigma and weight derived from that zoom
// unless given. Sets `problem` to one line when the target cannot be made
// from this photo.
RunParameters parametersFor(const EnlargementSettings& settings, cv::Size input, std::string& problem);
