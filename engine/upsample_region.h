#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "cancellation.h"
#include "job_progress.h"
#include "run_limits.h"
#include "run_parameters.h"
#include "run_plan.h"
#include "upsampling_job.h"

// Enlarges only `resultRegion` of what upsampleImage makes of `image` with the
// same parameters and limits: each pass runs just the tiles (of the same
// grid) that the region needs, on just the part of its input they read, so
// the region's pixels are those of the whole run within a level. The outcome's
// result is resultRegion.size(); a region outside the result is an error.
// Progress and cancelling work as in upsampleImage. Never throws.
JobOutcome upsampleImageRegion(const cv::Mat& image, const RunParameters& parameters, cv::Rect resultRegion,
                               JobProgress* progress, const CancelFlag* cancel = nullptr,
                               const RunLimits& limits = {});

// How many tiles of each pass of `plan` upsampleImageRegion runs for
// `resultRegion` of an image with alpha (`alpha`) or without: the tiles that
// the part of the pass the region needs meets; a pass run whole counts one.
std::vector<int> regionTileCounts(const RunPlan& plan, cv::Rect resultRegion, bool alpha);
