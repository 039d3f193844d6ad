#pragma once

#include <atomic>
#include <compare>
#include <functional>
#include <map>
#include <vector>

#include "cancellation.h"
#include "run_parameters.h"

// A point of the parameter lattice: sigma in tenths, the weight in thousandths
// and whole iterations, the steps of the document window's sliders, so that
// whatever a search picks can be shown exactly.
struct LatticePoint {
    int sigmaTenths = 0;
    int weightThousandths = 0;
    int iterations = 0;

    auto operator<=>(const LatticePoint&) const = default;

    float sigma() const { return static_cast<float>(sigmaTenths / 10.0); }
    float weight() const { return static_cast<float>(weightThousandths / 1000.0); }
};

// The part of the lattice a search may visit, bounds included.
struct LatticeBounds {
    ValueRange<int> sigmaTenths;
    ValueRange<int> weightThousandths;
    ValueRange<int> iterations;

    bool contains(const LatticePoint& point) const
    {
        return sigmaTenths.contains(point.sigmaTenths) && weightThousandths.contains(point.weightThousandths) &&
               iterations.contains(point.iterations);
    }
};

// Where a search starts and how far it may go.
struct SearchPlan {
    std::vector<LatticePoint> coarse; // evaluated first, all at once
    LatticeBounds bounds;
    int maxEvaluations = 0;           // the coarse points included
};

// The error of each point of a batch (lower is better). A batch lets the
// caller spread its points over the cores.
using BatchError = std::function<std::vector<double>(const std::vector<LatticePoint>& points)>;

// What a search found.
struct SearchResult {
    LatticePoint best;
    double error = 0.0;
    std::map<LatticePoint, double> errors; // of every point evaluated
};

// Evaluates the coarse points, then refines around the best of them by a
// pattern search on the lattice: the neighbours along each axis (sigma +-2
// tenths, the weight times or over 1.5, iterations +-5), moving to the best
// neighbour while it improves and halving the steps when none does, until the
// smallest steps improve nothing or the evaluations run out. Points outside the
// bounds are never evaluated. Writes 0 to 100 to `progress` (may be null) and
// throws JobCancelled between batches when `cancel` is raised.
SearchResult searchLattice(const SearchPlan& plan, const BatchError& errorsOf, std::atomic<float>* progress = nullptr,
                           const CancelFlag* cancel = nullptr);
