#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "fft_wisdom.h"

#include "tile_layout.h"

// The longest side of a tile's padded plane: longer costs more per pixel
// than the margins of smaller tiles save.
inline constexpr int kLongestTilePlane = 2048;

// What a pass does to each pixel of a tile's padded plane, for weighing plane
// sizes against each other: per iteration, a forward transform of the
// estimate and a forward and backward transform per deconvolution stage,
// and the loops, blurs and resizes around them; once, the set-up.
struct PassWork {
    int iterations = 0;
    double transformPairsPerIteration = 0.0; // the mean over the pass's iterations

    // `wtDeconv` and `nIteration` as a pass runs them (see iterationLambdas).
    static PassWork of(float wtDeconv, int nIteration);
};

// Whether a plane's transforms run with plans measured ahead (see planFfts):
// the tiles' square planes have them; a whole image's plane, of its own size
// and transformed on every core, runs with FFTW's estimated plans.
enum class FftPlanning { Measured, Estimated };

// Nanoseconds a pass spends on a tile whose padded plane is rows x cols, by
// the measured transform costs (see plane_lengths.h).
double tileNanoseconds(int rows, int cols, const PassWork& work, FftPlanning planning = FftPlanning::Measured);

// Nanoseconds a pass spends on all the tiles of `grid`, whose padded planes
// are rows x cols: with measured plans, or estimated ones for a whole image.
double gridNanoseconds(const TileGrid& grid, int rows, int cols, const PassWork& work);

// The tiles of a pass of integer factor `z`, point-spread function `sigma` and
// tile margin `margin` over an input of `input` size: the grid whose tiles
// cost the least per pixel of the output, margins included. Tiles have square
// planes of a length FFTW is fast at (see tilePlaneLengths), up to
// `longestPlane`; a side whose own plane is fast and no longer stays whole,
// and so does the whole input when that costs no more (small images run as
// one tile). With `maxTileLength` > 0 no tile is longer than that many
// pixels of the input (sides that are too short to cut aside); 0 keeps the
// input whole.
TileGrid planTileGrid(cv::Size input, int z, float sigma, int margin, int maxTileLength, int longestPlane,
                      const PassWork& work);

// The planes and transform threads of the tiles that runs on `cores` cores
// make, up to `longestPlane`: the sizes worth measuring plans for ahead (see
// planFfts). Whole images run on planes of their own sizes.
std::vector<FftPlanSize> tileFftSizes(int cores, int longestPlane = kLongestTilePlane);
