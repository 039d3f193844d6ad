/*
 * Implements searchLattice as a pattern search over the lattice: the coarse points are evaluated
 * as one batch, then the six axis neighbours of the best point so far are evaluated, first at the
 * large steps of kLevels and then at the small ones. EvaluatedPoints keeps every error already
 * computed, so a point met again costs nothing. It also drops points outside the bounds and cuts
 * each batch to the remaining budget before calling the caller's BatchError.
 */
#include "parameter_search.h"

#include <algorithm>
#include <cmath>

#include "job_progress.h"

namespace {

// The steps of one refinement level, coarse to fine.
struct Steps {
    int sigmaTenths;
    double weightFactor;
    int iterations;
};
// Two levels, the second about half the first. From a weight of 100 thousandths, the coarse level
// tries 67 and 150 and the fine level tries 82 and 122.
constexpr Steps kLevels[] = {{2, 1.5, 5}, {1, 1.22, 2}};

// The weight one step up or down the geometric scale, at least one thousandth away.
int weightStep(int thousandths, double factor, int direction)
{
    // The one-thousandth floor keeps small weights moving. At 1 thousandth with factor 1.22 the
    // rounded product is still 1, so a step up gives 2. A step down from 1 gives 0, which the
    // bounds then reject.
    if (direction > 0)
        return std::max(thousandths + 1, static_cast<int>(std::lround(thousandths * factor)));
    return std::min(thousandths - 1, static_cast<int>(std::lround(thousandths / factor)));
}

// Six points: one step down, then one step up, on each axis. They may fall outside the bounds,
// which evaluate filters out, and a budget cut keeps the downward ones because they come first.
std::vector<LatticePoint> neighbours(const LatticePoint& centre, const Steps& steps)
{
    std::vector<LatticePoint> points;
    for (const int direction : {-1, 1}) {
        LatticePoint sigma = centre;
        sigma.sigmaTenths += direction * steps.sigmaTenths;
        LatticePoint weight = centre;
        weight.weightThousandths = weightStep(centre.weightThousandths, steps.weightFactor, direction);
        LatticePoint iterations = centre;
        iterations.iterations += direction * steps.iterations;
        points.insert(points.end(), {sigma, weight, iterations});
    }
    return points;
}

// Every error computed so far, so that no point is evaluated twice.
class EvaluatedPoints {
public:
    EvaluatedPoints(const SearchPlan& plan, const BatchError& errorsOf, std::atomic<float>* progress,
                    const CancelFlag* cancel)
        : plan_(plan), errorsOf_(errorsOf), progress_(progress), cancel_(cancel)
    {
    }

    // Evaluates the points not seen yet that lie in the bounds, as far as the
    // budget reaches. False when nothing was left to evaluate.
    bool evaluate(const std::vector<LatticePoint>& candidates)
    {
        std::vector<LatticePoint> batch;
        for (const LatticePoint& point : candidates) {
            // Repeats within the candidates themselves are dropped too, so each point costs one
            // evaluation.
            const bool fresh = !errors_.count(point) && std::find(batch.begin(), batch.end(), point) == batch.end();
            if (fresh && plan_.bounds.contains(point))
                batch.push_back(point);
        }
        // The cut keeps the earliest candidates. With the budget spent the batch is empty and the
        // caller stops refining.
        batch.resize(std::min<std::size_t>(batch.size(), static_cast<std::size_t>(remaining())));
        if (batch.empty())
            return false;
        // Checked only when there is work to do, so a cancel raised during one batch is noticed
        // before the next starts.
        throwIfCancelled(cancel_);
        const std::vector<double> errors = errorsOf_(batch);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // at() throws if the callback returned fewer errors than points.
            errors_[batch[i]] = errors.at(i);
            // Only a strictly lower error replaces the best, so on equal errors the point
            // evaluated first stays best.
            if (errors[i] < bestError_) {
                bestError_ = errors[i];
                best_ = batch[i];
            }
        }
        // Progress is the share of the budget used so far; it reaches 100 here only when the whole
        // budget is spent.
        reportProgress(progress_, 100.0f * static_cast<float>(errors_.size()) / static_cast<float>(plan_.maxEvaluations));
        return true;
    }

    int remaining() const { return plan_.maxEvaluations - static_cast<int>(errors_.size()); }
    bool empty() const { return errors_.empty(); }
    SearchResult result() const { return {best_, bestError_, errors_}; }
    const LatticePoint& best() const { return best_; }

private:
    const SearchPlan& plan_;
    const BatchError& errorsOf_;
    std::atomic<float>* progress_;
    const CancelFlag* cancel_;
    std::map<LatticePoint, double> errors_;
    LatticePoint best_;
    double bestError_ = HUGE_VAL;
};

} // namespace

SearchResult searchLattice(const SearchPlan& plan, const BatchError& errorsOf, std::atomic<float>* progress,
                           const CancelFlag* cancel)
{
    reportProgress(progress, 0.0f);
    EvaluatedPoints evaluated(plan, errorsOf, progress, cancel);
    evaluated.evaluate(plan.coarse);
    // An empty coarse list, one lying wholly outside the bounds, or a zero budget leaves nothing
    // to refine from. It returns a default result and never reports 100.
    if (evaluated.empty())
        return {};

    for (const Steps& steps : kLevels) {
        while (evaluated.remaining() > 0) {
            const LatticePoint before = evaluated.best();
            // best() is the best of everything evaluated, so it changes only when some neighbour
            // beat the centre. Otherwise the loop moves to the finer steps, and after the last
            // level the search ends.
            if (!evaluated.evaluate(neighbours(before, steps)) || evaluated.best() == before)
                break; // no better neighbour at these steps: refine them
        }
    }
    reportProgress(progress, 100.0f);
    return evaluated.result();
}
