#include "tiled_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <stop_token>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fast_deconv_cpu.h"
#include "job_progress.h"
#include "parallel_loops.h"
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
    static constexpr float kLastTileStep = kPassIterationsDonePercent;

    void watch(std::stop_token stop)
    {
        float shown = 0.0f;
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, stop, kInterval, [&] { return stop.stop_requested(); })) {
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

cv::Mat enlargedChroma(const cv::Mat& ycrcb, int z)
{
    // All three channels are enlarged at once, which OpenCV does channel by
    // channel exactly as one plane alone, and without a temporary of the output's size.
    cv::Mat enlarged;
    cv::resize(ycrcb, enlarged, cv::Size(ycrcb.cols * z, ycrcb.rows * z), 0, 0, cv::INTER_CUBIC);
    return enlarged;
}

void insertLuminance(const cv::Mat& luminance, cv::Mat destination)
{
    const int fromTo[] = {0, 0};
    cv::mixChannels(&luminance, 1, &destination, 1, fromTo, 1);
}

void runTiles(const std::vector<int>& tiles, int concurrency,
              const std::function<void(int k, std::atomic<float>* progress)>& runTile, std::atomic<float>* progress,
              const CancelFlag* cancel)
{
    const int count = static_cast<int>(tiles.size());
    if (count == 0)
        return;
    // Each worker takes the next tile until none is left or one has failed.
    std::atomic<int> next{0};
    FirstFailure failure;
    {
        TileProgress tileProgress(count, progress);
        const auto work = [&] {
            try {
                for (int i = next++; i < count && !failure.happened(); i = next++) {
                    throwIfCancelled(cancel);
                    std::atomic<float>* own = tileProgress.tile(i);
                    runTile(tiles[static_cast<std::size_t>(i)], own);
                    own->store(100.0f, std::memory_order_relaxed);
                }
            } catch (...) {
                failure.record(std::current_exception());
            }
        };
        const int workers = std::clamp(concurrency, 1, count);
        if (workers == 1) {
            work(); // the tile's own loops use every core
        } else {
            // Loops inside a parallel loop run on its own thread, so each tile keeps to one core.
            parallelLoop(
                cv::Range(0, workers),
                [&](const cv::Range& range) {
                    const ConcurrentTileScope tileScope;
                    for (int worker = range.start; worker < range.end; ++worker)
                        work();
                },
                workers);
        }
    }
    failure.rethrow();
}

void upsampleTiledPass(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                       int nIteration, std::uint8_t processor, const PassTiling& tiling,
                       std::atomic<float>* progress, const CancelFlag* cancel)
{
    const TileGrid& grid = tiling.grid;
    if (grid.isWhole()) {
        if (processor == kProcessorCpu)
            upsamplePassCPU(input, output, zoomFactor, sigma, wtDeconv, nIteration, progress, cancel,
                            tiling.fftThreads);
        else
            upsamplePassGPU(input, output, zoomFactor, sigma, wtDeconv, nIteration, progress, cancel);
        return;
    }
    CV_Assert(grid.rows.length == input.rows && grid.cols.length == input.cols);

    reportProgress(progress, 0.0f);
    float integerZoom = zoomFactor;
    const PassGeometry whole = setupPass(integerZoom, input.rows, input.cols, sigma).geometry;
    const int z = static_cast<int>(integerZoom);
    // Chroma is enlarged once, on the whole image, as the pass does it; the
    // tiles make only the luminance.
    cv::Mat ycrcb = ycrcbImage(input);
    cv::Mat enlarged = enlargedChroma(ycrcb, z);
    cv::Mat luminancePlane;
    cv::extractChannel(ycrcb, luminancePlane, 0);
    ycrcb.release(); // only the luminance goes on to the tiles
    const ImagePart luminance = ImagePart::whole(luminancePlane);
    DeconvBuffersCache deconvolutions;
    std::vector<int> tiles(static_cast<std::size_t>(grid.count()));
    std::iota(tiles.begin(), tiles.end(), 0);
    // The tiles share one device backend on the GPU, and take turns on it.
    GpuPassResources gpu;
    runTiles(
        tiles, processor == kProcessorCpu ? tiling.concurrency : 1,
        [&](int k, std::atomic<float>* tileProgress) {
            const cv::Mat enlargedTile = upsampleLuminance(grid.tile(luminance, k), z, sigma, wtDeconv, nIteration,
                                                           processor, tiling.fftThreads, tileProgress, cancel,
                                                           &deconvolutions, &gpu);
            const cv::Rect kept = grid.kept(k);
            const cv::Rect keptInTile = grid.keptInTile(k);
            insertLuminance(enlargedTile(cv::Rect(keptInTile.tl() * z, keptInTile.size() * z)),
                            enlarged(cv::Rect(kept.tl() * z, kept.size() * z)));
        },
        progress, cancel);

    convertYCrCbToBgr(enlarged);
    output = finishPass(enlarged, input, whole);
    reportProgress(progress, 100.0f);
}
