#include "result_size.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "run_parameters.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

// Float steps are tiny next to one pixel for any side the image library
// holds, so a few steps from the ratio reach the target; the bound only
// stops a search that cannot succeed.
constexpr int kMaxSteps = 4096;

double upsampledLength(int length, float zoomFactor)
{
    double result = length;
    for (const float factor : passSchedule(zoomFactor))
        result = passOutputLength(result, factor);
    return result;
}

// The smallest factor whose run turns `length` into exactly `target`, or 0.
float zoomForLength(int length, int target)
{
    constexpr float kUp = std::numeric_limits<float>::infinity();
    // The run truncates, and it multiplies in single precision: from the
    // ratio, step up to the first factor that reaches the target, then down
    // while a smaller one still does.
    float zoom = static_cast<float>(static_cast<double>(target) / length);
    for (int step = 0; step < kMaxSteps && upsampledLength(length, zoom) < target; ++step)
        zoom = std::nextafter(zoom, kUp);
    for (int step = 0; step < kMaxSteps; ++step) {
        const float smaller = std::nextafter(zoom, 0.0f);
        if (smaller < kZoomRange.min || upsampledLength(length, smaller) < target)
            break;
        zoom = smaller;
    }
    return upsampledLength(length, zoom) == target ? zoom : 0.0f;
}

std::string describeSide(const char* side, int target, int length)
{
    return std::string("a ") + side + " of " + std::to_string(target) + " px from " + std::to_string(length) + " px";
}

} // namespace

double passOutputLength(double length, float factor)
{
    const float passZoom = roundedPassZoom(factor);
    if (passZoom != factor) // enlarged by the next integer, then shrunk to the factor
        return std::trunc(static_cast<float>(length) * factor);
    return length * std::trunc(passZoom);
}

cv::Size upsampledSize(cv::Size input, float zoomFactor)
{
    return {static_cast<int>(upsampledLength(input.width, zoomFactor)),
            static_cast<int>(upsampledLength(input.height, zoomFactor))};
}

float zoomForTargetSize(cv::Size input, TargetSize target, std::string& problem)
{
    problem.clear();
    if (input.width <= 0 || input.height <= 0 || (target.width <= 0 && target.height <= 0)) {
        problem = "no image size or no target size";
        return 0.0f;
    }
    // The side that binds: the one with the smaller ratio, compared exactly.
    const bool byWidth =
        target.height <= 0 ||
        (target.width > 0 && static_cast<std::int64_t>(target.width) * input.height <=
                                 static_cast<std::int64_t>(target.height) * input.width);
    const int length = byWidth ? input.width : input.height;
    const int wanted = byWidth ? target.width : target.height;
    const char* side = byWidth ? "width" : "height";
    const double ratio = static_cast<double>(wanted) / length;
    if (ratio < kZoomRange.min) {
        problem = describeSide(side, wanted, length) + " would shrink the image; Zentavo only enlarges";
        return 0.0f;
    }
    if (ratio > kZoomRange.max) {
        char zoom[32];
        std::snprintf(zoom, sizeof zoom, "%.7g", ratio);
        problem = describeSide(side, wanted, length) + " needs a zoom of " + zoom + "; the zoom goes up to " +
                  std::to_string(static_cast<int>(kZoomRange.max));
        return 0.0f;
    }
    const float zoom = zoomForLength(length, wanted);
    if (zoom == 0.0f || !kZoomRange.contains(zoom))
        problem = "no zoom factor makes exactly " + describeSide(side, wanted, length);
    return problem.empty() ? zoom : 0.0f;
}
