#include "tile_plan.h"

#include <algorithm>
#include <optional>
#include <set>

#include "plane_lengths.h"
#include "tvl2_schedule.h"
#include "upsample_pass.h"

namespace {

// A tile keeps at least this much of its side; less would be mostly margin.
constexpr int kMinimumKept = 16;
// What an iteration costs per plane pixel beside its transforms (shrinkage,
// the spectrum's update, the re-blur and back-projection), and what the
// set-up costs (20 blurs of the first estimate), in the transform table's
// nanoseconds: a 1024 x 1024 photo at zoom 2 (nine tiles of 800 x 800, ten
// iterations) spent 64 % of its CPU time in FFTW and 6 % in blurs, three
// quarters of them the set-up's (perf).
constexpr double kOtherNanosecondsPerIteration = 14.0;
constexpr double kSetupNanoseconds = 27.0;
// The forward transform of the estimate each iteration: half a pair.
constexpr double kEstimateTransform = 0.5;
// Estimated plans run 1.1 to 1.4 times as long as measured ones (one core,
// 1040 x 1040 to 800 x 1200 planes), and up to 1.7 times at some lengths.
constexpr double kEstimatedPlanCost = 1.2;

struct PaddedInput {
    int rows, cols; // the input's
    int rowPadding, colPadding;
};

int paddingOf(int length, float sigma)
{
    return static_cast<int>(paddedLength(length, sigma)) - length;
}

long long planeLength(int tileLength, int padding, int z)
{
    return static_cast<long long>(tileLength + padding) * z;
}

// A side cut into tiles whose planes are `plane` long, or kept whole when its
// own plane is fast and no longer; none when such tiles cannot be cut from it
// or would be longer than `maxTileLength` (> 0).
std::optional<AxisTiling> sideOfPlanes(int length, int padding, int z, int margin, int plane, int maxTileLength)
{
    const long long whole = planeLength(length, padding, z);
    if (whole <= plane && isFastFftLength(whole) && (maxTileLength <= 0 || length <= maxTileLength))
        return cutAxis(length, length, margin);
    const int tile = plane / z - padding;
    if (tile >= length || tile - 2 * margin < kMinimumKept || (maxTileLength > 0 && tile > maxTileLength))
        return std::nullopt;
    return cutAxis(length, tile, margin);
}

// The shortest cut with a fast plane, for limits that no listed length meets;
// a side no longer than such a tile stays whole.
AxisTiling shortestCut(int length, int padding, int z, int margin)
{
    int padded = 8;
    while (padded - padding - 2 * margin < kMinimumKept || !isFastFftLength(static_cast<long long>(padded) * z))
        padded += 8;
    const int tile = padded - padding;
    return cutAxis(length, tile >= length ? length : tile, margin);
}

double paddedGridNanoseconds(const TileGrid& grid, const PaddedInput& input, int z, const PassWork& work)
{
    const long long rows = planeLength(grid.rows.tileLength, input.rowPadding, z);
    const long long cols = planeLength(grid.cols.tileLength, input.colPadding, z);
    return gridNanoseconds(grid, static_cast<int>(rows), static_cast<int>(cols), work);
}

} // namespace

PassWork PassWork::of(float wtDeconv, int nIteration)
{
    PassWork work;
    work.iterations = nIteration;
    double stages = 0.0;
    for (const float lambda : iterationLambdas(wtDeconv, nIteration))
        stages += static_cast<double>(tvl2Schedule(lambda).betas.size());
    if (nIteration > 0)
        work.transformPairsPerIteration = kEstimateTransform + stages / nIteration;
    return work;
}

double tileNanoseconds(int rows, int cols, const PassWork& work, FftPlanning planning)
{
    const double transformPair =
        transformPairNanoseconds(rows, cols) * (planning == FftPlanning::Estimated ? kEstimatedPlanCost : 1.0);
    const double perPixel =
        work.iterations * (work.transformPairsPerIteration * transformPair + kOtherNanosecondsPerIteration) +
        kSetupNanoseconds;
    return static_cast<double>(rows) * static_cast<double>(cols) * perPixel;
}

double gridNanoseconds(const TileGrid& grid, int rows, int cols, const PassWork& work)
{
    return grid.count() *
           tileNanoseconds(rows, cols, work, grid.isWhole() ? FftPlanning::Estimated : FftPlanning::Measured);
}

TileGrid planTileGrid(cv::Size size, int z, float sigma, int margin, int maxTileLength, int longestPlane,
                      const PassWork& work)
{
    const PaddedInput input{size.height, size.width, paddingOf(size.height, sigma), paddingOf(size.width, sigma)};
    const TileGrid whole{cutAxis(input.rows, input.rows, margin), cutAxis(input.cols, input.cols, margin)};
    if (maxTileLength == 0)
        return whole;

    std::optional<TileGrid> best;
    double bestCost = 0.0;
    const auto consider = [&](const TileGrid& grid) {
        const double cost = paddedGridNanoseconds(grid, input, z, work);
        if (!best || cost <= bestCost) {
            best = grid;
            bestCost = cost;
        }
    };
    const bool wholeFits = maxTileLength > 0 ? input.rows <= maxTileLength && input.cols <= maxTileLength
                                             : planeLength(input.rows, input.rowPadding, z) <= longestPlane &&
                                                   planeLength(input.cols, input.colPadding, z) <= longestPlane;
    if (wholeFits)
        consider(whole);
    for (const int plane : tilePlaneLengths(z, longestPlane)) {
        const auto rows = sideOfPlanes(input.rows, input.rowPadding, z, margin, plane, maxTileLength);
        const auto cols = sideOfPlanes(input.cols, input.colPadding, z, margin, plane, maxTileLength);
        if (rows && cols && rows->count() * cols->count() > 1)
            consider({*rows, *cols});
    }
    if (best)
        return *best;
    return {shortestCut(input.rows, input.rowPadding, z, margin), shortestCut(input.cols, input.colPadding, z, margin)};
}

std::vector<FftPlanSize> tileFftSizes(int cores, int longestPlane)
{
    // A pass of 1 is an enlargement within 1e-5 of none: its planes are not worth planning.
    constexpr int kLargestPassZoom = 5;
    std::set<int> lengths;
    for (int z = 2; z <= kLargestPassZoom; ++z)
        for (const int length : tilePlaneLengths(z, longestPlane))
            lengths.insert(length);
    // c tiles at once, each on cores / c threads; a cut gives at least two tiles.
    std::set<int> threads;
    for (int concurrent = 2; concurrent <= std::max(2, cores); ++concurrent)
        threads.insert(std::max(1, cores / concurrent));
    std::vector<FftPlanSize> sizes;
    for (const int count : threads)
        for (const int length : lengths)
            sizes.push_back({length, length, count});
    return sizes;
}
