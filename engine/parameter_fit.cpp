#include "parameter_fit.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "fit_samples.h"
#include "job_progress.h"
#include "pixel_types.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

constexpr int kSampleCount = 6;
constexpr int kSampleLowSide = 64; // pixels a side of a shrunk crop
constexpr int kSampleMinLowSide = 12;
constexpr int kCoarseIterations = 10;
constexpr int kMaxEvaluations = 40;

// The coarse grid scales with the factor the largest pass enlarges by: sigma
// from 0.15 to 0.5 of it (a box of its width has a deviation of 0.29 of it),
// the weight from a quarter to twice the zoom-derived one.
constexpr double kSigmaPerZoom[] = {0.15, 0.25, 0.35, 0.5};
constexpr double kWeightPerZoom[] = {0.0025, 0.005, 0.01, 0.02};

float largestPassZoom(float zoomFactor)
{
    const std::vector<float> factors = passSchedule(zoomFactor);
    return roundedPassZoom(*std::max_element(factors.begin(), factors.end()));
}

// A held axis is pinned to one coordinate, `pinned`'s, which the evaluation ignores.
void pin(ValueRange<int>& bounds, int& coordinate, const LatticePoint& pinned, int LatticePoint::*axis)
{
    coordinate = pinned.*axis;
    bounds = {coordinate, coordinate};
}

SearchPlan planFor(float zoomFactor, const HeldParameters& held)
{
    SearchPlan plan;
    plan.bounds = kFitBounds;
    plan.maxEvaluations = kMaxEvaluations;
    const double passZoom = largestPassZoom(zoomFactor);
    plan.coarse.push_back(defaultLatticePoint(zoomFactor));
    for (const double sigma : kSigmaPerZoom)
        for (const double weight : kWeightPerZoom)
            plan.coarse.push_back({std::max(1, static_cast<int>(std::lround(10.0 * sigma * passZoom))),
                                   std::max(1, static_cast<int>(std::lround(1000.0 * weight * passZoom))),
                                   kCoarseIterations});
    const LatticePoint pinned = plan.coarse.front();
    for (LatticePoint& point : plan.coarse) {
        if (held.sigma)
            pin(plan.bounds.sigmaTenths, point.sigmaTenths, pinned, &LatticePoint::sigmaTenths);
        if (held.weight)
            pin(plan.bounds.weightThousandths, point.weightThousandths, pinned, &LatticePoint::weightThousandths);
        if (held.iterations)
            pin(plan.bounds.iterations, point.iterations, pinned, &LatticePoint::iterations);
    }
    return plan;
}

// A band of two low-resolution pixels, at least four, is left out of each comparison.
int comparisonBorder(float zoomFactor)
{
    return std::max(4, static_cast<int>(std::ceil(2.0 * zoomFactor)));
}

// Enlarges every sample with every point, spread over the cores, and sums each
// point's error over the samples. Throws JobCancelled, or std::runtime_error
// with the run's own sentence when an enlargement fails.
class SampleEvaluator {
public:
    SampleEvaluator(const std::vector<FitSample>& samples, float zoomFactor, const HeldParameters& held,
                    const CancelFlag* cancel)
        : samples_(samples), zoomFactor_(zoomFactor), held_(held), border_(comparisonBorder(zoomFactor)),
          cancel_(cancel)
    {
    }

    std::vector<double> operator()(const std::vector<LatticePoint>& points) const
    {
        const int sampleCount = static_cast<int>(samples_.size());
        std::vector<double> errors(points.size() * samples_.size(), 0.0);
        std::string failure;
        std::mutex failureLock;
        cv::parallel_for_(cv::Range(0, static_cast<int>(errors.size())), [&](const cv::Range& range) {
            for (int item = range.start; item < range.end && !isCancelled(cancel_); ++item) {
                const LatticePoint& point = points[static_cast<std::size_t>(item / sampleCount)];
                const FitSample& sample = samples_[static_cast<std::size_t>(item % sampleCount)];
                const JobOutcome outcome = upsampleImage(sample.shrunk, parametersAt(point), nullptr, cancel_);
                if (!outcome.error.empty()) {
                    const std::lock_guard lock(failureLock);
                    failure = outcome.error;
                    return;
                }
                errors[static_cast<std::size_t>(item)] = luminanceError(sample, outcome.result, border_);
            }
        });
        throwIfCancelled(cancel_);
        if (!failure.empty())
            throw std::runtime_error(failure);

        std::vector<double> sums(points.size(), 0.0);
        for (std::size_t item = 0; item < errors.size(); ++item)
            sums[item / samples_.size()] += errors[item];
        return sums;
    }

private:
    RunParameters parametersAt(const LatticePoint& point) const
    {
        RunParameters parameters;
        parameters.processor = kProcessorCpu;
        parameters.zoomFactor = zoomFactor_;
        parameters.sigma = held_.sigma.value_or(point.sigma());
        parameters.wtDeconv = held_.weight.value_or(point.weight());
        parameters.nIteration = held_.iterations.value_or(point.iterations);
        return parameters;
    }

    const std::vector<FitSample>& samples_;
    const float zoomFactor_;
    const HeldParameters held_;
    const int border_;
    const CancelFlag* cancel_;
};

} // namespace

LatticePoint defaultLatticePoint(float zoomFactor)
{
    return {sigmaTenthsForZoom(zoomFactor), weightThousandthsForZoom(zoomFactor), RunParameters{}.nIteration};
}

FitOutcome fitParameters(const cv::Mat& image, float zoomFactor, std::atomic<float>* progress,
                         const CancelFlag* cancel, const HeldParameters& held)
{
    FitOutcome outcome;
    if (!kZoomRange.contains(zoomFactor)) {
        outcome.error = "The zoom factor is out of range";
        return outcome;
    }
    if (image.empty() || !isSupportedPixelType(image.type())) {
        outcome.error = "The image is empty or not an 8- or 16-bit colour image";
        return outcome;
    }
    outcome.chosen = defaultLatticePoint(zoomFactor);
    try {
        const std::vector<FitSample> samples =
            makeFitSamples(image, zoomFactor, kSampleCount, kSampleLowSide, kSampleMinLowSide);
        if (samples.empty()) {
            reportProgress(progress, 100.0f);
            return outcome;
        }
        const SampleEvaluator evaluator(samples, zoomFactor, held, cancel);
        const SearchPlan plan = planFor(zoomFactor, held);
        const SearchResult found = searchLattice(plan, evaluator, progress, cancel);
        const auto defaults = found.errors.find(outcome.chosen);
        if (defaults != found.errors.end() && found.error > 0.0)
            outcome.gainDb = 10.0 * std::log10(defaults->second / found.error);
        outcome.chosen = found.best;
        outcome.fromPhoto = true;
    } catch (const JobCancelled&) {
        outcome.cancelled = true;
        outcome.error = "Cancelled";
    } catch (const std::bad_alloc&) {
        outcome.error = "Insufficient memory";
    } catch (const cv::Exception&) {
        outcome.error = "Fitting the parameters failed inside the image library";
    } catch (const std::runtime_error& error) {
        outcome.error = error.what();
    }
    return outcome;
}
