/*
 * Turns the plan that planRun makes into memory figures and into one line for the user saying why
 * a run cannot go ahead. estimateRunFootprint and checkRunFits each plan the run, then read off
 * the largest plane and peak bytes or hand the plan to checkPlanFits. checkPlanFits tests the
 * image library's plane limit, then memory, GPU memory and the largest GPU buffer, and returns the
 * first that fails, or an empty string.
 */
#include "run_memory.h"

#include <algorithm>
#include <cstdio>

#include "available_memory.h"

namespace {

// A figure for the user; capped so that even an absurd estimate converts, as no machine has 2^63 bytes.
std::string describeEstimate(double bytes)
{
    return describeBytes(static_cast<std::uint64_t>(std::min(bytes, 0x1p63)));
}

} // namespace

RunFootprint estimateRunFootprint(cv::Size image, const RunParameters& parameters, const RunLimits& limits,
                                  int pixelType, std::uint64_t availableBytes)
{
    const RunPlan plan = planRun(image, pixelType, parameters, limits, availableBytes);
    return {plan.largestPlanePixels, plan.peakBytes};
}

std::string checkPlanFits(const RunPlan& plan, std::uint64_t availableBytes)
{
    // Both the deconvolved planes and the images count against the library's limit, so the larger
    // of the two is tested.
    const double largest = std::max(plan.largestPlanePixels, plan.largestImagePixels);
    if (largest > kMaxPlanePixels) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "This run is too large: it would make images of %.0f pixels; the image library handles "
                      "at most %.0f",
                      largest, kMaxPlanePixels);
        return message;
    }
    if (plan.peakBytes > static_cast<double>(availableBytes))
        return "Not enough memory for this run: it needs about " + describeEstimate(plan.peakBytes) + "; " +
               describeBytes(availableBytes) + " available";
    // A budget of 0 skips this test, as a buffer limit of 0 skips the next.
    if (plan.deviceBudget > 0.0 && plan.deviceBytes > plan.deviceBudget)
        return "Not enough GPU memory for this run: it needs about " + describeEstimate(plan.deviceBytes) + "; " +
               describeEstimate(plan.deviceBudget) + " free on the GPU";
    if (plan.deviceBufferLimit > 0.0 && plan.deviceLargestBuffer > plan.deviceBufferLimit)
        return "This run needs a GPU buffer of about " + describeEstimate(plan.deviceLargestBuffer) +
               "; the GPU allocates at most " + describeEstimate(plan.deviceBufferLimit) + " at once";
    return {};
}

std::string checkRunFits(cv::Size image, const RunParameters& parameters, std::uint64_t availableBytes,
                         const RunLimits& limits, int pixelType)
{
    // The same availableBytes both shapes the plan and is what the plan must fit in.
    return checkPlanFits(planRun(image, pixelType, parameters, limits, availableBytes), availableBytes);
}
