#pragma once

#include <atomic>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "cancellation.h"
#include "parameter_search.h"

// The values a fit may choose, bounds included: inside what a run accepts
// (run_parameters.h) and on the sliders' steps. Weights up to 0.5, 25 times
// the zoom's own at zoom 2, flatten a photo more than any needs (each still
// runs stages: the deconvolution takes the weight / 200, and runs none only
// above 0.5 there); more than 20 iterations add little but time. Each zoom
// narrows sigma further (see fitParameters).
inline constexpr LatticeBounds kFitBounds{{1, 50}, {1, 500}, {1, 20}};

// What a fit chooses among the values it tried.
enum class FitGoal {
    // The quickest run whose predicted quality is within predictedToleranceDb
    // of the best found, by the run-time estimate's work for the photo.
    QuickNearBest,
    // The best found, whatever its run takes.
    BestQuality,
};

// How much quality a quick fit gives up for time, at most, on the photo. It
// is predicted on the photo's crops one scale down, which foresee a smaller
// loss than the photo shows, the more so the larger the pass: on the
// benchmark photos the photo lost 2.3 times the predicted loss at zoom 2, 3.8
// at zoom 3 and 5.9 at zoom 4. So the prediction is held to kFitToleranceDb
// / (2 (p - 1)) for a largest pass factor p (see predictedToleranceDb).
inline constexpr double kFitToleranceDb = 0.05;

// The predicted loss a quick fit allows itself for `zoomFactor`, in dB.
double predictedToleranceDb(float zoomFactor);

// Sigma, weight and iterations fitted to one photo for one zoom factor.
struct FitOutcome {
    LatticePoint chosen;    // valid unless error is set or cancelled
    double gainDb = 0.0;    // luminance PSNR over the zoom-derived defaults, on the photo one scale down
    double timeRatio = 1.0; // the chosen run's estimated work over the defaults' on the photo
    LatticePoint best;      // the best found, whatever its time; the chosen for a quality-first fit
    double bestGainDb = 0.0;
    double bestTimeRatio = 1.0;
    bool fromPhoto = false; // false when the photo is too small to fit from: the defaults are chosen
    std::string error;      // one line for the user; empty on success
    bool cancelled = false;
};

// Values a fit keeps as they are, fitting only the others.
struct HeldParameters {
    std::optional<float> sigma;
    std::optional<float> weight;
    std::optional<int> iterations;
};

// The zoom-derived sigma and weight with the default 10 iterations: the point
// a fit starts from and has to beat.
LatticePoint defaultLatticePoint(float zoomFactor);

// Fits sigma, weight and iterations to `image` (BGR or BGRA, 8 or 16 bits) for
// `zoomFactor`: shrinks a few detailed crops of it by the factor with area
// averaging, enlarges them back with the candidates through the whole pass
// schedule (on the CPU, crops spread over the cores), and finds the candidate
// whose luminance comes closest to the crops', searching the lattice coarse
// then fine (see searchLattice) with sigma at most half a pixel per unit of
// the largest pass factor above 1. The zoom's defaults are weighed too and kept
// when the crops like them best, so the fit never does worse than them there.
// For QuickNearBest it then tries fewer iterations and stronger weights from
// there while the crops stay within predictedToleranceDb of the best, and chooses
// the quickest of all it tried that does. The `held` values are used as they
// are; the chosen point's coordinates for them mean nothing. Writes 0 to 100 to
// `progress` (may be null); stops when `cancel` is raised. Never throws.
FitOutcome fitParameters(const cv::Mat& image, float zoomFactor, std::atomic<float>* progress = nullptr,
                         const CancelFlag* cancel = nullptr, const HeldParameters& held = {},
                         FitGoal goal = FitGoal::QuickNearBest);
