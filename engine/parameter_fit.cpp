#include "parameter_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <new>
#include <stdexcept>

#include <opencv2/core/utility.hpp>

#include "fit_samples.h"
#include "parallel_loops.h"
#include "run_plan.h"
#include "run_time_estimate.h"
#include "job_progress.h"
#include "pixel_types.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

constexpr int kSampleSide = 128; // a crop's side, near enough: its shrunk copy has whole pixels
constexpr int kSampleMinLowSide = 12;
constexpr double kPixelsPerSample = 2e6; // one crop per 2 megapixels, from 2 to 6
constexpr int kMinSamples = 2;
constexpr int kMaxSamples = 6;
constexpr int kMaxEvaluations = 30;
// A quick fit's further tries towards quicker runs, after the search.
constexpr int kQuickerEvaluations = 12;
// Steps towards quicker runs: fewer iterations, and a stronger weight (fewer stages).
constexpr int kFewerIterations[] = {5, 2, 1};
constexpr double kStrongerWeight = 1.5;
// Runs within this share of each other's time take about as long: quality
// is not given up for less (another weight often runs as many stages).
constexpr double kSameTime = 1.05;

// The coarse grid: sigma at a half, three quarters and all of the widest
// kernel tried, the weight from 0.001 to 0.01 times the largest pass factor p
// (the zoom-derived weight is 0.01 p), all at the most iterations, since a
// narrow kernel needs many rounds of back-projection.
constexpr double kSigmaPerWidest[] = {0.5, 0.75, 1.0};
constexpr double kWeightPerZoom[] = {0.001, 0.0025, 0.005, 0.01};

float largestPassZoom(float zoomFactor)
{
    const std::vector<float> factors = passSchedule(zoomFactor);
    return roundedPassZoom(*std::max_element(factors.begin(), factors.end()));
}

// The widest kernel a fit tries, half a pixel per unit of p above 1: 0.5 at
// zoom 2, 1.5 at zoom 4. Wider kernels win on the crops one scale down, whose
// detail is denser, and lose on the photo itself: on the benchmark photos up
// to 2 dB at zoom 2, where the photos' own best lie from 0.3 to 0.5, and from
// 1.1 to 1.5 at zoom 4.
int widestSigmaTenths(double passZoom)
{
    return std::max(1, static_cast<int>(5.0 * (passZoom - 1.0)));
}

int sampleCount(const cv::Mat& image)
{
    const double count = std::round(static_cast<double>(image.total()) / kPixelsPerSample);
    return std::clamp(static_cast<int>(count), kMinSamples, kMaxSamples);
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
    const double passZoom = largestPassZoom(zoomFactor);
    const int widest = widestSigmaTenths(passZoom);
    plan.bounds.sigmaTenths.max = widest;
    plan.maxEvaluations = kMaxEvaluations;
    for (const double sigma : kSigmaPerWidest)
        for (const double weight : kWeightPerZoom)
            plan.coarse.push_back({std::max(1, static_cast<int>(std::lround(sigma * widest))),
                                   std::max(1, static_cast<int>(std::lround(1000.0 * weight * passZoom))),
                                   plan.bounds.iterations.max});
    const LatticePoint pinned = defaultLatticePoint(zoomFactor);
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

RunLimits oneCore()
{
    RunLimits limits;
    limits.threads = 1;
    return limits;
}

// The run a lattice point stands for, the held values in place.
RunParameters runParametersAt(const LatticePoint& point, float zoomFactor, const HeldParameters& held)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoomFactor;
    parameters.sigma = held.sigma.value_or(point.sigma());
    parameters.wtDeconv = held.weight.value_or(point.weight());
    parameters.nIteration = held.iterations.value_or(point.iterations);
    return parameters;
}

// Enlarges every sample with every point, spread over the cores, and sums each
// point's error over the samples. Reports each enlargement done as progress
// towards `expectedPoints` points. Throws JobCancelled, or std::runtime_error
// with the run's own sentence when an enlargement fails.
class SampleEvaluator {
public:
    SampleEvaluator(const std::vector<FitSample>& samples, float zoomFactor, const HeldParameters& held,
                    int expectedPoints, std::atomic<float>* progress, const CancelFlag* cancel)
        : samples_(samples), zoomFactor_(zoomFactor), held_(held), border_(comparisonBorder(zoomFactor)),
          expectedItems_(static_cast<float>(expectedPoints) * static_cast<float>(samples.size())),
          progress_(progress), cancel_(cancel)
    {
    }

    std::vector<double> operator()(const std::vector<LatticePoint>& points) const
    {
        const int sampleCount = static_cast<int>(samples_.size());
        std::vector<double> errors(points.size() * samples_.size(), 0.0);
        std::string failure;
        std::mutex failureLock;
        parallelLoop(cv::Range(0, static_cast<int>(errors.size())), [&](const cv::Range& range) {
            for (int item = range.start; item < range.end && !isCancelled(cancel_); ++item) {
                const LatticePoint& point = points[static_cast<std::size_t>(item / sampleCount)];
                const FitSample& sample = samples_[static_cast<std::size_t>(item % sampleCount)];
                // One core each: the samples themselves are spread over the cores.
                const JobOutcome outcome = upsampleImage(sample.shrunk, parametersAt(point), nullptr, cancel_, oneCore());
                if (!outcome.error.empty()) {
                    const std::lock_guard lock(failureLock);
                    failure = outcome.error;
                    return;
                }
                errors[static_cast<std::size_t>(item)] = luminanceError(sample, outcome.result, border_);
                const int done = itemsDone_.fetch_add(1, std::memory_order_relaxed) + 1;
                reportProgress(progress_, std::min(99.0f, 100.0f * static_cast<float>(done) / expectedItems_));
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
    RunParameters parametersAt(const LatticePoint& point) const { return runParametersAt(point, zoomFactor_, held_); }

    const std::vector<FitSample>& samples_;
    const float zoomFactor_;
    const HeldParameters held_;
    const int border_;
    const float expectedItems_;
    std::atomic<float>* progress_;
    const CancelFlag* cancel_;
    mutable std::atomic<int> itemsDone_{0};
};

// What a run of an image (the photo, or a crop of it) takes at each point, by
// the run-time estimate's work.
class RunCosts {
public:
    RunCosts(const cv::Mat& image, float zoomFactor, const HeldParameters& held)
        : size_(image.size()), type_(image.type()), zoomFactor_(zoomFactor), held_(held)
    {
    }

    double operator()(const LatticePoint& point)
    {
        const auto known = costs_.find(point);
        if (known != costs_.end())
            return known->second;
        const RunParameters parameters = runParametersAt(point, zoomFactor_, held_);
        constexpr std::uint64_t kAmpleMemory = std::uint64_t{1} << 50;
        const double work = runWork(planRun(size_, type_, parameters, {}, kAmpleMemory), parameters);
        costs_[point] = work;
        return work;
    }

private:
    const cv::Size size_;
    const int type_;
    const float zoomFactor_;
    const HeldParameters held_;
    std::map<LatticePoint, double> costs_;
};

// The quickest of `errors`' points within `tolerance` times the least error;
// of points that take about as long, the best.
LatticePoint quickestWithin(const std::map<LatticePoint, double>& errors, double tolerance, RunCosts& cost)
{
    double least = HUGE_VAL;
    for (const auto& [point, error] : errors)
        least = std::min(least, error);
    double quickestCost = HUGE_VAL;
    for (const auto& [point, error] : errors)
        if (error <= least * tolerance)
            quickestCost = std::min(quickestCost, cost(point));
    std::optional<LatticePoint> chosen;
    for (const auto& [point, error] : errors)
        if (error <= least * tolerance && cost(point) <= quickestCost * kSameTime &&
            (!chosen || error < errors.at(*chosen)))
            chosen = point;
    return *chosen;
}

// From the quickest point near the best (within `tolerance` times the least
// error), tries its quicker neighbours (fewer iterations, a stronger weight)
// in batches while one of them stays near the best, adding what it tried to
// `errors`. A neighbour is tried only when what it would save on the photo's
// run (`cost`) outweighs what enlarging the `sampleCount` crops with it takes
// (`sampleCost`): on a small photo most tries would cost more than they save.
void searchQuicker(std::map<LatticePoint, double>& errors, const LatticeBounds& bounds, double tolerance,
                   RunCosts& cost, RunCosts& sampleCost, std::size_t sampleCount, const SampleEvaluator& evaluate,
                   const CancelFlag* cancel)
{
    int remaining = kQuickerEvaluations;
    while (remaining > 0) {
        const LatticePoint from = quickestWithin(errors, tolerance, cost);
        std::vector<LatticePoint> batch;
        const auto consider = [&](LatticePoint point) {
            if (bounds.contains(point) && !errors.count(point) &&
                cost(point) + static_cast<double>(sampleCount) * sampleCost(point) < cost(from) &&
                std::find(batch.begin(), batch.end(), point) == batch.end() &&
                static_cast<int>(batch.size()) < remaining)
                batch.push_back(point);
        };
        for (const int fewer : kFewerIterations) {
            LatticePoint point = from;
            point.iterations -= fewer;
            consider(point);
        }
        LatticePoint stronger = from;
        stronger.weightThousandths = std::max(from.weightThousandths + 1,
                                              static_cast<int>(std::lround(from.weightThousandths * kStrongerWeight)));
        consider(stronger);
        if (batch.empty())
            return;
        throwIfCancelled(cancel);
        const std::vector<double> batchErrors = evaluate(batch);
        for (std::size_t i = 0; i < batch.size(); ++i)
            errors[batch[i]] = batchErrors[i];
        remaining -= static_cast<int>(batch.size());
        if (quickestWithin(errors, tolerance, cost) == from)
            return;
    }
}

} // namespace

double predictedToleranceDb(float zoomFactor)
{
    return kFitToleranceDb / (2.0 * std::max(1.0, static_cast<double>(largestPassZoom(zoomFactor)) - 1.0));
}

LatticePoint defaultLatticePoint(float zoomFactor)
{
    return {sigmaTenthsForZoom(zoomFactor), weightThousandthsForZoom(zoomFactor), RunParameters{}.nIteration};
}

FitOutcome fitParameters(const cv::Mat& image, float zoomFactor, std::atomic<float>* progress,
                         const CancelFlag* cancel, const HeldParameters& held, FitGoal goal)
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
    const LatticePoint defaults = defaultLatticePoint(zoomFactor);
    outcome.chosen = outcome.best = defaults;
    try {
        const std::vector<FitSample> samples =
            makeFitSamples(image, zoomFactor, sampleCount(image),
                           std::max(kSampleMinLowSide, static_cast<int>(std::lround(kSampleSide / zoomFactor))),
                           kSampleMinLowSide);
        if (samples.empty()) {
            reportProgress(progress, 100.0f);
            return outcome;
        }
        const SearchPlan plan = planFor(zoomFactor, held);
        const int expectedPoints = plan.maxEvaluations + 1 + (goal == FitGoal::QuickNearBest ? kQuickerEvaluations : 0);
        const SampleEvaluator evaluator(samples, zoomFactor, held, expectedPoints, progress, cancel);
        // The defaults lie outside the search's bounds where their kernel is
        // wider; they are chosen when the crops still like them best.
        const double defaultError = evaluator({defaults}).front();
        const SearchResult found = searchLattice(plan, std::ref(evaluator), nullptr, cancel);
        outcome.fromPhoto = true;
        std::map<LatticePoint, double> errors = found.errors;
        errors[defaults] = defaultError;
        if (!found.errors.empty() && found.error < defaultError)
            outcome.best = found.best;
        outcome.chosen = outcome.best;
        RunCosts cost(image, zoomFactor, held);
        if (goal == FitGoal::QuickNearBest && !found.errors.empty()) {
            LatticeBounds bounds = plan.bounds;
            bounds.sigmaTenths = {std::min(bounds.sigmaTenths.min, defaults.sigmaTenths),
                                  std::max(bounds.sigmaTenths.max, defaults.sigmaTenths)};
            RunCosts sampleCost(samples.front().shrunk, zoomFactor, held);
            // Within the tolerance as a ratio of errors.
            const double tolerance = std::pow(10.0, predictedToleranceDb(zoomFactor) / 10.0);
            searchQuicker(errors, bounds, tolerance, cost, sampleCost, samples.size(), evaluator, cancel);
            outcome.chosen = quickestWithin(errors, tolerance, cost);
        }
        const auto gainOf = [&](const LatticePoint& point) {
            return errors[point] > 0.0 ? 10.0 * std::log10(defaultError / errors[point]) : 0.0;
        };
        outcome.gainDb = gainOf(outcome.chosen);
        outcome.bestGainDb = gainOf(outcome.best);
        outcome.timeRatio = cost(outcome.chosen) / cost(defaults);
        outcome.bestTimeRatio = cost(outcome.best) / cost(defaults);
        reportProgress(progress, 100.0f);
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
