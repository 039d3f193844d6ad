/*
 * Checks how one side of an image is cut into overlapping tiles and how two such axes form a grid
 * of tiles. cutAxis gives each tile a fixed length and a kept span that stays a margin away from
 * both tile edges; the kept spans must cover the side exactly once. A tile at a border is filled
 * out with a strip from the opposite border, so its pieces still add up to the tile length.
 * TileGrid pairs a row axis with a column axis, and the grid test reads tiles out of a numbered
 * image to check they match the image where they are kept.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "tile_layout.h"

namespace {

// The side's length, the tile length asked for, and the margin each tile must leave clear at both
// ends.
struct AxisCase {
    int length, tileLength, margin;
};

class CutAxis : public testing::TestWithParam<AxisCase> {};

// A distinct value at every pixel: 1000 row + column.
cv::Mat numberedImage(int rows, int cols)
{
    // 32-bit integers keep 1000 y + x exact, so a wrapped pixel can be matched by value: row 100,
    // column 76 holds 100076.
    cv::Mat image(rows, cols, CV_32SC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            image.at<int>(y, x) = 1000 * y + x;
    return image;
}

} // namespace

TEST(IsFastFftLength, OnlyFactorsTwoThreeFiveAndSeven)
{
    // 2016 is 2^5 3^2 7 and 2160 is 2^4 3^3 5; 1 has no factors and counts as fast.
    for (const long long n : {1LL, 2LL, 8LL, 2016LL, 2048LL, 2160LL, 3LL * 5 * 7 * 7 * 1024})
        EXPECT_TRUE(isFastFftLength(n)) << n;
    // Zero and negative lengths are refused; 2088 is 8 x 9 x 29.
    for (const long long n : {0LL, -8LL, 11LL, 2032LL /* 16 x 127 */, 2080LL /* 13 */, 2088LL})
        EXPECT_FALSE(isFastFftLength(n)) << n;
}

TEST_P(CutAxis, KeepsEachPixelOnceAMarginInsideItsTile)
{
    const AxisCase& c = GetParam();
    const AxisTiling axis = cutAxis(c.length, c.tileLength, c.margin);
    // Every case needs at least two tiles, or the wrap and margin checks below would prove
    // nothing.
    ASSERT_GE(axis.count(), 2);
    EXPECT_EQ(axis.tileLength, c.tileLength);
    // The fewest tiles: one less could not keep the whole side.
    EXPECT_LT((axis.count() - 1) * (c.tileLength - 2 * c.margin), c.length);
    for (int i = 0; i < axis.count(); ++i) {
        const int start = axis.starts[static_cast<std::size_t>(i)];
        EXPECT_LT(axis.keepBegin(i), axis.keepEnds[static_cast<std::size_t>(i)]);
        EXPECT_GE(axis.keepBegin(i) - start, c.margin) << i;
        EXPECT_GE(start + c.tileLength - axis.keepEnds[static_cast<std::size_t>(i)], c.margin) << i;
        int pieces = 0;
        // Each piece is a non-empty range of the side, and the pieces together fill the tile,
        // wrapped strips included.
        for (const cv::Range& piece : axis.pieces(i)) {
            EXPECT_TRUE(piece.start >= 0 && piece.end <= c.length && !piece.empty()) << i;
            pieces += piece.size();
        }
        EXPECT_EQ(pieces, c.tileLength) << i;
    }
    // The last kept span reaches the far border, so no pixel there is dropped.
    EXPECT_EQ(axis.keepEnds.back(), c.length);
}

INSTANTIATE_TEST_SUITE_P(Sides, CutAxis,
                         testing::Values(AxisCase{1000, 546, 24} /* three tiles: 2 x 498 < 1000 */, AxisCase{1001, 120, 20}, AxisCase{777, 400, 48},
                                         AxisCase{97, 64, 8}, AxisCase{24000, 502, 11}, AxisCase{130, 112, 0}));

TEST(CutAxis, TilesAtTheBordersTakeAStripOfTheOppositeBorderAtTheirOuterEnd)
{
    // The pass's planes wrap around: beyond the bottom padding lies the top of the image.
    const AxisTiling axis = cutAxis(1000, 548, 24);
    ASSERT_EQ(axis.count(), 2);
    // Tile 0 holds rows 0 to 523 and the last 24 rows (524 + 24 = 548); tile 1 holds rows 476 to
    // 999 and the first 24. Their kept parts split the side at 500.
    EXPECT_EQ(axis.pieces(0), (std::vector<cv::Range>{cv::Range(0, 524), cv::Range(976, 1000)}));
    EXPECT_EQ(axis.pieces(1), (std::vector<cv::Range>{cv::Range(0, 24), cv::Range(476, 1000)}));
    EXPECT_EQ(axis.keepEnds, (std::vector<int>{500, 1000}));
    EXPECT_EQ(axis.positionInTile(0, 0), 0);
    EXPECT_EQ(axis.positionInTile(1, 999), 547);
}

TEST(CutAxis, OneTileWhenItCoversTheSide)
{
    for (const int tileLength : {1000, 5000}) {
        const AxisTiling axis = cutAxis(1000, tileLength, 24);
        EXPECT_EQ(axis.count(), 1);
        // A tile that would cover the side shrinks to the side's length, even when 5000 was asked,
        // and takes no wrapped strip.
        EXPECT_EQ(axis.tileLength, 1000);
        EXPECT_EQ(axis.pieces(0), std::vector<cv::Range>{cv::Range(0, 1000)});
    }
}

TEST(CutAxis, RefusesTilesThatAreAllMargin)
{
    // A tile of 48 with margins of 24 at both ends has nothing left to keep.
    EXPECT_THROW(cutAxis(1000, 48, 24), cv::Exception);
}

// Every tile holds the image's pixels where it keeps them, and the kept parts cover the image once.
TEST(TileGrid, KeptPartsOfTheTilesAreTheImage)
{
    const cv::Mat image = numberedImage(101, 77);
    // The grid takes the row axis first: tiles are 48 rows by 40 columns, which cv::Size writes as
    // (40, 48).
    TileGrid grid{cutAxis(101, 48, 8), cutAxis(77, 40, 6)};
    cv::Mat covered = cv::Mat::zeros(image.size(), CV_32SC1);
    for (int k = 0; k < grid.count(); ++k) {
        const cv::Mat tile = grid.tile(ImagePart::whole(image), k);
        ASSERT_EQ(tile.size(), cv::Size(40, 48));
        EXPECT_EQ(cv::norm(tile(grid.keptInTile(k)), image(grid.kept(k)), cv::NORM_INF), 0.0) << k;
        // Every pixel must be counted exactly once: a 0 shows a gap and a 2 an overlap.
        covered(grid.kept(k)) += 1;
    }
    EXPECT_EQ(cv::countNonZero(covered != 1), 0);
    // The top-left tile ends with the bottom and right borders, wrapped around.
    const cv::Mat corner = grid.tile(ImagePart::whole(image), 0);
    EXPECT_EQ(corner.at<int>(0, 0), 0);
    // The top-left tile's last row and column hold the image's bottom-right pixel, wrapped around.
    EXPECT_EQ(corner.at<int>(47, 39), image.at<int>(100, 76));
}
