#include "run_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "available_memory.h"
#include "result_size.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

RunFootprint estimateRunFootprint(cv::Size image, const RunParameters& parameters)
{
    RunFootprint footprint;
    double rows = image.height;
    double cols = image.width;
    for (const float factor : passSchedule(parameters.zoomFactor)) {
        const float passZoom = roundedPassZoom(factor);
        const double z = std::trunc(passZoom);
        const double planePixels =
            paddedLength(rows, parameters.sigma) * z * paddedLength(cols, parameters.sigma) * z;
        footprint.largestPlanePixels = std::max(footprint.largestPlanePixels, planePixels);
        rows = passOutputLength(rows, factor);
        cols = passOutputLength(cols, factor);
    }
    footprint.peakBytes = footprint.largestPlanePixels * kRunBytesPerPlanePixel;
    return footprint;
}

std::string checkRunFits(cv::Size image, const RunParameters& parameters, std::uint64_t availableBytes)
{
    const RunFootprint footprint = estimateRunFootprint(image, parameters);
    if (footprint.peakBytes > static_cast<double>(availableBytes)) {
        // Capped so that even an absurd estimate converts; no machine has 2^63 bytes.
        const double needed = std::min(footprint.peakBytes, 0x1p63);
        return "Not enough memory for this run: it needs about " + describeBytes(static_cast<std::uint64_t>(needed)) +
               "; " + describeBytes(availableBytes) + " available";
    }
    if (footprint.largestPlanePixels > kMaxPlanePixels) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "This run is too large: it would work on planes of %.0f pixels; the image library handles "
                      "at most %.0f",
                      footprint.largestPlanePixels, kMaxPlanePixels);
        return message;
    }
    return {};
}

std::string checkGpuRunFits(cv::Size image, const RunParameters& parameters, const DeviceMemory& device)
{
    const RunFootprint footprint = estimateRunFootprint(image, parameters);
    const double needed = footprint.largestPlanePixels * kTvl2DeviceBytesPerPixel + kTvl2DeviceFixedBytes;
    if (needed <= static_cast<double>(device.freeBytes))
        return {};
    return "Not enough GPU memory for this run: it needs about " +
           describeBytes(static_cast<std::uint64_t>(std::min(needed, 0x1p63))) + "; " +
           describeBytes(device.freeBytes) + " free on the GPU";
}
