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
    int fftThreads = 0;  // threads of each tile's transforms on the CPU; 0: every core
};

// One pass of `zoomFactor` (see upsamplePassCPU) run tile by tile: the chroma
// is enlarged on the whole image, each tile enlarges its luminance as an
// unchanged pass at the integer factor and writes the part it keeps, and the
// shrink to the requested factor and the alpha follow on the whole, as the
// pass does them. A grid of one tile runs the pass
// itself on the whole input. `processor` picks the CPU or GPU deconvolution.
// Progress in percent goes to `progress`: the mean of the tiles' own progress,
// then 100 when the pass is done. No tile starts once `cancel` is raised.
// Throws what the pass throws.
void upsampleTiledPass(const cv::Mat& input, cv::Mat& output, float zoomFactor, float sigma, float wtDeconv,
                       int nIteration, std::uint8_t processor, const PassTiling& tiling,
                       std::atomic<float>* progress, const CancelFlag* cancel = nullptr);

// The YCrCb image `ycrcb` (see ycrcbImage) enlarged z times bicubically, its
// chroma as a pass enlarges it; its luminance is left for the tiles to
// overwrite (see insertLuminance).
cv::Mat enlargedChroma(const cv::Mat& ycrcb, int z);

// Writes the one-channel `luminance` into the first channel of `destination`, a view of the same size.
void insertLuminance(const cv::Mat& luminance, cv::Mat destination);

// Calls runTile(k, its progress) for each of `tiles`, `concurrency` at a
// time (see PassTiling), and shows the mean of their progress, short of 100,
// in `progress` (may be null). No tile starts once `cancel` is raised or one
// has failed; the first failure is rethrown when all have stopped.
void runTiles(const std::vector<int>& tiles, int concurrency,
              const std::function<void(int k, std::atomic<float>* progress)>& runTile, std::atomic<float>* progress,
              const CancelFlag* cancel);
