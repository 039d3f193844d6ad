/*
 * Tests the lattice parameter search against a quadratic bowl whose minimum is known, so the
 * expected best point is exact. Each case builds a plan from coarse starting points, bounds and an
 * evaluation budget. The search is handed a recorder that scores each batch on the bowl and keeps
 * every point it was asked for. The tests check that the walk reaches the floor, stays inside the
 * bounds, honours the budget, reports progress and stops on cancellation, and they check the
 * point's slider conversions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "parameter_search.h"

namespace {

// Ranges per axis in LatticePoint's field order: sigma tenths, weight thousandths, iterations.
constexpr LatticeBounds kWideBounds{{1, 50}, {1, 500}, {1, 20}};

// A bowl over the lattice with its floor at `floor`: squared distance in sigma
// tenths and iterations, and in octaves of the weight.
struct Bowl {
    LatticePoint floor;
    double operator()(const LatticePoint& p) const
    {
        // Measuring the weight in octaves makes a doubling cost the same at any scale: weight 15
        // against a floor of 10 gives log2(1.5) ≈ 0.585, adding 4 × 0.342 ≈ 1.37.
        const double octaves = std::log2(static_cast<double>(p.weightThousandths) / floor.weightThousandths);
        // The bowl is zero only at the floor, and iterations are divided by 4, so two iterations
        // off cost 1, the same as one sigma tenth off.
        return std::pow(p.sigmaTenths - floor.sigmaTenths, 2) + 4.0 * octaves * octaves +
               std::pow(p.iterations - floor.iterations, 2) / 4.0;
    }
};

// Evaluates batches on `bowl`, recording every point asked for.
struct RecordingError {
    explicit RecordingError(Bowl b) : bowl(b) {}
    Bowl bowl;
    std::vector<LatticePoint> asked;
    int batches = 0;
    // Errors come back in the order of the points, so error i belongs to point i.
    std::vector<double> operator()(const std::vector<LatticePoint>& points)
    {
        ++batches;
        std::vector<double> errors;
        for (const LatticePoint& point : points) {
            asked.push_back(point);
            errors.push_back(bowl(point));
        }
        return errors;
    }
};

// By default the budget of 60 evaluations is ample for the bowls used here.
SearchPlan planFrom(std::vector<LatticePoint> coarse, LatticeBounds bounds = kWideBounds, int maxEvaluations = 60)
{
    return {std::move(coarse), bounds, maxEvaluations};
}

} // namespace

TEST(SearchLattice, WalksFromTheCoarseBestToTheFloorOnEveryAxis)
{
    // The floor lies one coarse step from the best coarse point on each axis.
    const struct {
        LatticePoint floor;
    } cases[] = {
        {{7, 15, 15}},  // up: sigma +2, weight x1.5, iterations +5
        {{4, 7, 7}},    // down: sigma -1 (a fine step), weight /1.5, iterations -5 then +2
        {{5, 10, 10}},  // the coarse best itself
    };
    for (const auto& c : cases) {
        RecordingError error(Bowl{c.floor});
        const SearchPlan plan = planFrom({{5, 10, 10}, {20, 40, 10}, {30, 100, 10}});
        // std::ref keeps the search calling this recorder rather than a copy, so asked and batches
        // are still readable afterwards.
        const SearchResult result = searchLattice(plan, std::ref(error));
        EXPECT_EQ(result.best, c.floor) << c.floor.sigmaTenths;
        EXPECT_DOUBLE_EQ(result.error, 0.0);
        EXPECT_EQ(result.errors.size(), error.asked.size()) << "a point was evaluated twice";
    }
}

TEST(SearchLattice, StaysInsideTheBoundsAndTheBudget)
{
    const LatticeBounds bounds{{3, 30}, {2, 80}, {5, 12}};
    const struct {
        LatticePoint floor;
        LatticePoint best;
        int maxEvaluations;
    } cases[] = {
        {{0, 1, 40}, {3, 2, 12}, 200},    // the floor is below or above every bound: the nearest corner
        {{45, 300, 1}, {30, 80, 5}, 200},
        {{10, 15, 8}, {10, 15, 8}, 200},  // inside
    };
    for (const auto& c : cases) {
        RecordingError error(Bowl{c.floor});
        const SearchPlan plan = planFrom({{3, 2, 12}, {10, 10, 10}, {30, 80, 5}, {60, 10, 10}}, bounds,
                                         c.maxEvaluations);
        const SearchResult result = searchLattice(plan, std::ref(error));
        EXPECT_EQ(result.best, c.best);
        for (const LatticePoint& point : error.asked)
            EXPECT_TRUE(bounds.contains(point)) << point.sigmaTenths << " " << point.weightThousandths << " "
                                                << point.iterations;
    }

    // A floor far from both coarse points makes the search want more than the budget of 9.
    RecordingError error(Bowl{{40, 400, 20}});
    const SearchResult result = searchLattice(planFrom({{5, 10, 10}, {6, 10, 10}}, kWideBounds, 9), std::ref(error));
    // Exactly 9 shows the budget is spent to the last evaluation and never exceeded.
    EXPECT_EQ(error.asked.size(), 9u);
    EXPECT_EQ(result.errors.size(), 9u);
}

TEST(SearchLattice, ReportsProgressToTheEndAndStopsWhenCancelled)
{
    // Starting at -1 proves the final 100 was written by the search.
    std::atomic<float> progress{-1.0f};
    RecordingError error(Bowl{{12, 30, 14}});
    searchLattice(planFrom({{5, 10, 10}}), std::ref(error), &progress);
    EXPECT_EQ(progress.load(), 100.0f);

    CancelFlag cancel{false};
    int batches = 0;
    // The flag is raised inside the first batch, so a search that checks it between batches throws
    // before asking for a second one.
    const BatchError cancelAfterFirst = [&](const std::vector<LatticePoint>& points) {
        ++batches;
        cancel = true;
        return std::vector<double>(points.size(), 1.0);
    };
    EXPECT_THROW(searchLattice(planFrom({{5, 10, 10}, {7, 10, 10}}), cancelAfterFirst, nullptr, &cancel),
                 JobCancelled);
    EXPECT_EQ(batches, 1);
}

TEST(LatticePoint, ConvertsToTheSlidersValues)
{
    const LatticePoint point{13, 20, 10};
    // Exact float equality: sigma() must give the same float as the literal 1.3f.
    EXPECT_EQ(point.sigma(), 1.3f);
    EXPECT_EQ(point.weight(), 0.02f);
    // Rounding sigma × 10 recovers the stored tenths, so the slider value maps back to the same
    // lattice point.
    EXPECT_EQ(static_cast<int>(point.sigma() * 10 + 0.5f), 13);
}
