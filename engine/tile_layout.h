#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "image_part.h"

// Whether `n` > 0 has no prime factor above 7: the lengths FFTs transform fastest.
bool isFastFftLength(long long n);

// One side of an image cut into overlapping tiles of one length.
//
// The pass's deconvolution is circular: past one border of the padded plane it
// sees the other, across the padding bands. A tile at a border therefore takes
// a strip of the opposite border too, placed so that the image's wrap falls at
// the tile's ends, where its own padding goes: its planes then hold what the
// whole image's hold around that border. Tile i covers the side's pixels
// starts[i] .. starts[i] + tileLength - 1, each taken modulo the side's length,
// and keeps [keepBegin(i), keepEnds[i]) of them. The kept parts follow each
// other without gap from 0 to the side's length, each at least the margin away
// from its tile's ends.
struct AxisTiling {
    int length = 0;
    int tileLength = 0;
    std::vector<int> starts; // the first is negative when that tile wraps
    std::vector<int> keepEnds;

    int count() const { return static_cast<int>(starts.size()); }
    int keepBegin(int i) const { return i == 0 ? 0 : keepEnds[static_cast<std::size_t>(i) - 1]; }
    // The ranges of the side that tile i is made of, in the tile's order.
    std::vector<cv::Range> pieces(int i) const;
    // Where `position` of the side lies in tile i, which must hold it.
    int positionInTile(int i, int position) const;
};

// Cuts a side of `length` into the fewest tiles of `tileLength` that overlap
// by at least 2 `margin`, spread evenly; one tile of `length` when
// `tileLength` covers it. Throws cv::Exception when a tile is not longer than
// 2 margins.
AxisTiling cutAxis(int length, int tileLength, int margin);

// An image cut into tiles along both sides.
struct TileGrid {
    AxisTiling rows;
    AxisTiling cols;

    int count() const { return rows.count() * cols.count(); }
    bool isWhole() const { return count() == 1; }
    // The pixels of tile k (counted row by row) gathered from `image`, which must hold them.
    cv::Mat tile(const ImagePart& image, int k) const;
    // The part of the image tile k keeps, and where that part lies in the tile.
    cv::Rect kept(int k) const;
    cv::Rect keptInTile(int k) const;
};
