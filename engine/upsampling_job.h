#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "cancellation.h"
#include "file_fingerprint.h"
#include "image_metadata.h"
#include "job_progress.h"
#include "run_limits.h"
#include "run_parameters.h"

// The pass factors that reach `zoomFactor`: passes of 4 and one last pass for
// the rest. A factor within about 4^0.01 of 1 gets one pass of the factor
// itself, so every run returns an image.
std::vector<float> passSchedule(float zoomFactor);

// What a finished job hands back. Exactly one of: a result image, an error, or cancelled.
struct JobOutcome {
    cv::Mat result;           // of the input's pixel type, empty unless the job succeeded
    float runningTime = 0.0f; // seconds, reading the image excluded
    std::string error;        // one line for the user; empty on success
    bool cancelled = false;
    ImageMetadata metadata;   // what came with the input file, to be written with the result
    std::string warning;      // a problem that did not stop the job (damaged metadata left out)
};

// Enlarges a BGR or BGRA image of 8 or 16 bits per channel by the schedule of
// `parameters`, keeping its pixel type, and writes progress to `progress` (may
// be null). A run that needs more memory than `limits` allows is refused before
// it starts. Never throws: failures end up in the outcome.
JobOutcome upsampleImage(const cv::Mat& image, const RunParameters& parameters, JobProgress* progress,
                         const CancelFlag* cancel = nullptr, const RunLimits& limits = {});

// Reads `imagePath` upright (see readImageFile), enlarges its pixels with
// upsampleImage, and hands back the file's metadata with the result: pixels
// and metadata from one read. An image whose header claims more memory than
// `limits` allows is refused unread. With `expectedSource`, a file whose bytes
// are no longer those is refused, so that the picture enlarged is the one shown.
// With `resultRegion`, only that region of the result is made (see upsampleImageRegion).
JobOutcome runUpsamplingJob(const std::string& imagePath, const RunParameters& parameters, JobProgress* progress,
                            const CancelFlag* cancel = nullptr, const RunLimits& limits = {},
                            const std::optional<FileFingerprint>& expectedSource = std::nullopt,
                            const std::optional<cv::Rect>& resultRegion = std::nullopt);

// Returns an error message when the parameters cannot run, else an empty string.
std::string validateRunParameters(const RunParameters& parameters);

// validateRunParameters, and whether `image` is an 8- or 16-bit BGR or BGRA image.
std::string checkRunInput(const cv::Mat& image, const RunParameters& parameters);

// The weight of the pass after one of weight `weight`: each pass's is the last one's / 1.1.
float nextPassWeight(float weight);

// Starts pass `pass` of `passCount` in `progress` (may be null): its window
// of the bar, each pass an equal share, and its own progress at 0.
void startPassProgress(JobProgress* progress, std::size_t pass, std::size_t passCount);

// Runs `work`, which fills the outcome's result; what it throws becomes the
// outcome's error (a sentence for the user) or marks it cancelled, with no result.
void runCatchingFailures(JobOutcome& outcome, const std::function<void()>& work);
