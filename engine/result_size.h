#pragma once

#include <string>

#include <opencv2/core.hpp>

// How a run sizes its result. Each pass multiplies a side by its integer
// factor, or, for a factor that is no whole number, truncates side x factor
// (the product in single precision); the passes follow passSchedule.

// The side one pass of `factor` turns `length` into. In double precision, so
// that nothing overflows however large the image or the zoom.
double passOutputLength(double length, float factor);

// The size of the result of a run of `zoomFactor` on an image of `input`.
cv::Size upsampledSize(cv::Size input, float zoomFactor);

// A result size asked for in pixels: a width, a height, or both (0 when not given).
struct TargetSize {
    int width = 0;
    int height = 0;
};

// The zoom factor whose run makes a result of exactly `target.width` (or
// `target.height`) pixels from `input`. With both, the result fits inside
// them, keeping its aspect ratio: exact in the side that binds, not larger in
// the other. Returns 0 and sets `problem` to one line when the target would
// shrink the image or needs a zoom outside kZoomRange.
float zoomForTargetSize(cv::Size input, TargetSize target, std::string& problem);
