#include "tiled_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "job_progress.h"
#include "run_parameters.h"
#include "upsample_pass.h"

namespace {

// The tiles' own progress, shown in the pass's as their mean: a watcher folds
// it in as often as a view polls, and the value shown never goes back.
class TileProgress {
public:
    TileProgress(int tiles, std::atomic<float>* pass) : tiles_(static_cast<std::size_t>(tiles)), pass_(pass)
    {
        if (pass_)
            watcher_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    }

    std::atomic<float>* tile(int k) { return &tiles_[static_cast<std::size_t>(k)]; }

private:
    static constexpr auto kInterval = std::chrono::milliseconds(100);
    // 100 is for the whole pass, once the shrink and the alpha are done too.
    static constexpr float kLastTileStep = 99.0f;

    void watch(std::stop_token stop)
    {
        float shown = 0.0f;
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, stop, kInterval, [] { return false; }) && !stop.stop_requested()) {
            float sum = 0.0f;
            for (const std::atomic<float>& tile : tiles_)
                sum += std::clamp(tile.load(std::memory_order_relaxed), 0.0f, 100.0f);
            const float mean = std::min(sum / static_cast<float>(tiles_.size()), kLastTileStep);
            if (mean > shown) {
                shown = mean;
                reportProgress(pass_, shown);
            }
        }
    }

    std::vector<std::atomic<float>> tiles_;
    std::atomic<float>* pass_;
    std::jthread watcher_; // last, so that it stops before the tiles' progress goes
};

// The first failure of any tile, rethrown on the calling thread once all have stopped.
class FirstFailure {
public:
    void record(std::exception_ptr failure)
    {
        const std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = failure;
        failed_.store(true, std::memory_order_relaxed);
    }
    bool happened() const { return failed_.load(std::memory_order_relaxed); }
    void rethrow() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
};

} // namespace

void upsampleTiledPass(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                       int nIteration, std::uint8_t processor, const PassTiling& tiling,
                       std::atomic<float>* progress, const CancelFlag* cancel)
{
    const bool onCpu = processor == kProcessorCpu;
    const TileGrid& grid = tiling.grid;
    if (grid.isWhole()) {
        if (onCpu)
            upsamplePassCPU(input, output, zoomFactor, sigma, wtDeconv, nIteration, progress, cancel);
        else
            upsamplePassGPU(input, output, zoomFactor, sigma, wtDeconv, nIteration, progress, cancel);
        return;
    }
    CV_Assert(grid.rows.keepEnds.back() == input.rows && grid.cols.keepEnds.back() == input.cols);

    reportProgress(progress, 0.0f);
    float integerZoom = zoomFactor;
    const PassGeometry whole = setupPass(integerZoom, input.rows, input.cols, sigma).geometry;
    const int z = static_cast<int>(integerZoom);
    cv::Mat enlarged(input.rows * z, input.cols * z, CV_MAKETYPE(input.depth(), 3));

    const auto runTile = [&](int k, std::atomic<float>* tileProgress) {
        cv::Mat colour = grid.tile(input, k);
        if (colour.channels() == 4)
            cv::cvtColor(colour, colour, cv::COLOR_BGRA2BGR);
        cv::Mat enlargedTile;
        if (onCpu)
            upsamplePassCPU(colour, enlargedTile, static_cast<float>(z), sigma, wtDeconv, nIteration, tileProgress,
                            cancel);
        else
            upsamplePassGPU(colour, enlargedTile, static_cast<float>(z), sigma, wtDeconv, nIteration, tileProgress,
                            cancel);
        const cv::Rect kept = grid.kept(k);
        const cv::Rect keptInTile = grid.keptInTile(k);
        enlargedTile(cv::Rect(keptInTile.tl() * z, keptInTile.size() * z))
            .copyTo(enlarged(cv::Rect(kept.tl() * z, kept.size() * z)));
        tileProgress->store(100.0f, std::memory_order_relaxed);
    };

    // Each worker takes the next tile until none is left or one has failed.
    std::atomic<int> nextTile{0};
    FirstFailure failure;
    {
        TileProgress tileProgress(grid.count(), progress);
        const auto work = [&] {
            try {
                for (int k = nextTile++; k < grid.count() && !failure.happened(); k = nextTile++) {
                    throwIfCancelled(cancel);
                    runTile(k, tileProgress.tile(k));
                }
            } catch (...) {
                failure.record(std::current_exception());
            }
        };
        const int workers = std::clamp(tiling.concurrency, 1, grid.count());
        if (workers == 1) {
            work(); // the tile's own loops use every core
        } else {
            // Loops inside a parallel loop run on its own thread, so each tile keeps to one core.
            cv::parallel_for_(
                cv::Range(0, workers),
                [&](const cv::Range& range) {
                    for (int worker = range.start; worker < range.end; ++worker)
                        work();
                },
                workers);
        }
    }
    failure.rethrow();

    output = finishPass(enlarged, input, whole);
    reportProgress(progress, 100.0f);
}
