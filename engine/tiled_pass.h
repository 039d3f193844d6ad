#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "cancellation.h"
#include "fast_deconv_tvl2.h"
#include "tile_layout.h"

// How one pass is cut into tiles and how many of them run at once.
struct PassTiling {
    TileGrid grid;       // over the pass's input
    int concurrency = 1; // tiles at a time, each on one core; one tile at a time uses every core
};

// One pass of `zoomFactor` (see upsamplePassCPU) run tile by tile: each tile is
// an unchanged pass at the integer factor, the part it keeps is written into
// the enlarged colour, and the shrink to the requested factor and the alpha
// follow on the whole, as the pass does them. A grid of one tile runs the pass
// itself on the whole input. `processor` picks the CPU or GPU deconvolution.
// Progress in percent goes to `progress`: the mean of the tiles' own progress,
// then 100 when the pass is done. No tile starts once `cancel` is raised.
// Throws what the pass throws.
void upsampleTiledPass(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                       int nIteration, std::uint8_t processor, const PassTiling& tiling,
                       std::atomic<float>* progress, const CancelFlag* cancel = nullptr);

// The colour of `tile` (BGR or BGRA) enlarged by the integer factor `z` with
// an unchanged pass, its progress written to `progress`; on the GPU with the
// pass's `gpu` resources, which its tiles share.
cv::Mat enlargeTile(const cv::Mat& tile, int z, float sigma, float wtDeconv, int nIteration, std::uint8_t processor,
                    std::atomic<float>* progress, const CancelFlag* cancel, GpuPassResources* gpu = nullptr);

// Calls runTile(k, its progress) for each of `tiles`, `concurrency` at a
// time (see PassTiling), and shows the mean of their progress, short of 100,
// in `progress` (may be null). No tile starts once `cancel` is raised or one
// has failed; the first failure is rethrown when all have stopped.
void runTiles(const std::vector<int>& tiles, int concurrency,
              const std::function<void(int k, std::atomic<float>* progress)>& runTile, std::atomic<float>* progress,
              const CancelFlag* cancel);
