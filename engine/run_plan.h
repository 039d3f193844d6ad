#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "run_limits.h"
#include "run_parameters.h"
#include "tiled_pass.h"

// The image library handles images and planes of at most this many pixels.
inline constexpr double kMaxPlanePixels = 2147483647.0;

// Peak memory of a pass per pixel of its padded upsampled plane, the pass's
// input and output included. Measured 45.4 to 45.8 by zentavo-bench
// (peak_bytes_per_px of a zoom-2 pass) and 38.6 to 48 over whole zentavo-cli
// runs of zoom 2 to 8; the largest is taken. A tile is such a pass.
inline constexpr double kPassBytesPerPlanePixel = 48.0;

// The margin around the part a tile keeps, in pixels of the pass's input, for
// a pass of integer factor `z` with point-spread function `sigma`,
// `nIteration` iterations and deconvolution weight `weight`: wide enough that
// the tiled result stays within a level of the whole image's.
int tileMargin(float sigma, int z, int nIteration, float weight);

// One pass of a run as it will run.
struct PassPlan {
    float zoomFactor = 1.0f; // as the schedule gives it
    int integerZoom = 1;     // what each tile enlarges by
    cv::Size input;
    cv::Size output;
    PassTiling tiling;
    double tilePlanePixels = 0.0; // of a tile's padded plane; the whole image's for one tile
    cv::Size tilePlane;           // that plane's columns and rows, when they fit an int
};

// How a run's passes are tiled and what the run needs.
struct RunPlan {
    std::vector<PassPlan> passes;
    double peakBytes = 0.0;          // memory at the run's peak, its input image included
    double writeBytes = 0.0;         // of the write, the result included, when the limits count it
    double largestPlanePixels = 0.0; // of any tile's padded plane
    double largestImagePixels = 0.0; // of any image a pass makes; beyond kMaxPlanePixels the plan stops there
    double deviceBytes = 0.0;        // GPU memory the largest tile's solver takes; 0 on the CPU
    double deviceBudget = 0.0;       // GPU memory the run may use; 0 without a GPU to ask
    double deviceLargestBuffer = 0.0; // the largest single buffer a tile's solver allocates on the GPU
    double deviceBufferLimit = 0.0;   // the largest the GPU allocates at once; 0: no limit of its own
};

// Plans a run of an image of `size` and `pixelType` (8 or 16 bits, 3 or 4
// channels) on `threads` cores, where the run may use `availableBytes`: tiles
// of the size `limits` sets, or else of a size that runs fast, made smaller
// (and then run one at a time) until the run fits a share of that memory (all
// of it when `limits` sets it) and, on the GPU, the device's free memory. The
// write of the result, when the limits count it, is a peak of its own: the
// input and the result with what their encoding takes, whatever the tiles. A
// plan that still does not fit says so in its figures, which are doubles that
// saturate rather than overflow.
RunPlan planRun(cv::Size size, int pixelType, const RunParameters& parameters, const RunLimits& limits,
                std::uint64_t availableBytes, int threads = cv::getNumThreads());
