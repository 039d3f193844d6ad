#pragma once

#include <cstdint>
#include <string>

#include "gpu_memory.h"

#include <opencv2/core.hpp>

#include "run_parameters.h"

// Peak memory of a run per pixel of its largest padded upsampled plane. Measured
// 45.4 to 45.8 by zentavo-bench (peak_bytes_per_px of a zoom-2 pass) and 38.6 to
// 48 over whole zentavo-cli runs of zoom 2 to 8; the largest is taken.
inline constexpr double kRunBytesPerPlanePixel = 48.0;

// The image library handles planes of at most this many pixels.
inline constexpr double kMaxPlanePixels = 2147483647.0;

// What a run's schedule needs: its largest padded plane (over every pass)
// and the peak memory that follows from it. Computed in double precision, so
// that no size overflows however large the image or the zoom.
struct RunFootprint {
    double largestPlanePixels = 0.0;
    double peakBytes = 0.0;
};
RunFootprint estimateRunFootprint(cv::Size image, const RunParameters& parameters);

// Empty when a run of `image` fits in `availableBytes` (see availableMemoryBytes);
// else one line for the user, such as "Not enough memory for this run: it needs
// about 61 GB; 21 GB available".
std::string checkRunFits(cv::Size image, const RunParameters& parameters, std::uint64_t availableBytes);

// Empty when the GPU solver for the run's largest plane fits the device's free
// memory (kTvl2DeviceBytesPerPixel per pixel and kTvl2DeviceFixedBytes); else
// one line for the user, such as "Not enough GPU memory for this run: it
// needs about 17 GB; 7.8 GB free on the GPU".
std::string checkGpuRunFits(cv::Size image, const RunParameters& parameters, const DeviceMemory& device);
