#include "tile_layout.h"

#include <algorithm>

bool isFastFftLength(long long n)
{
    if (n <= 0)
        return false;
    for (const long long prime : {2, 3, 5, 7})
        while (n % prime == 0)
            n /= prime;
    return n == 1;
}

std::vector<cv::Range> AxisTiling::pieces(int i) const
{
    const int start = starts[static_cast<std::size_t>(i)];
    const int end = start + tileLength;
    if (start < 0) // the image's start, then the end of the opposite border
        return {cv::Range(0, end), cv::Range(length + start, length)};
    if (end > length) // a strip of the opposite border, then the image's end
        return {cv::Range(0, end - length), cv::Range(start, length)};
    return {cv::Range(start, end)};
}

int AxisTiling::positionInTile(int i, int position) const
{
    int offset = 0;
    for (const cv::Range& piece : pieces(i)) {
        if (position >= piece.start && position < piece.end)
            return offset + position - piece.start;
        offset += piece.size();
    }
    CV_Error(cv::Error::StsOutOfRange, "the position is not in the tile");
}

AxisTiling cutAxis(int length, int tileLength, int margin)
{
    CV_Assert(length > 0 && tileLength > 0 && margin >= 0);
    if (tileLength >= length)
        return {length, length, {0}, {length}};
    CV_Assert(tileLength > 2 * margin);
    // Around the side's wrap, n tiles keep n (tileLength - 2 margin).
    const long long step = tileLength - 2 * margin;
    const long long count = std::max(2LL, (length + step - 1) / step);
    // The first tile starts a margin before 0 and the last ends a margin after the length.
    const long long travel = length - tileLength + 2LL * margin;

    AxisTiling axis;
    axis.length = length;
    axis.tileLength = tileLength;
    for (long long i = 0; i < count; ++i)
        axis.starts.push_back(static_cast<int>((2 * i * travel + (count - 1)) / (2 * (count - 1)) - margin));
    // Neighbours overlap by at least 2 margins; each keeps its half of the overlap.
    for (std::size_t i = 0; i + 1 < axis.starts.size(); ++i)
        axis.keepEnds.push_back((axis.starts[i] + tileLength + axis.starts[i + 1]) / 2);
    axis.keepEnds.push_back(length);
    return axis;
}

cv::Mat TileGrid::tile(const ImagePart& image, int k) const
{
    const int row = k / cols.count();
    const int col = k % cols.count();
    cv::Mat gathered(rows.tileLength, cols.tileLength, image.pixels.type());
    int y = 0;
    for (const cv::Range& rowPiece : rows.pieces(row)) {
        int x = 0;
        for (const cv::Range& colPiece : cols.pieces(col)) {
            image.block(rowPiece, colPiece).copyTo(gathered(cv::Rect(x, y, colPiece.size(), rowPiece.size())));
            x += colPiece.size();
        }
        y += rowPiece.size();
    }
    return gathered;
}

cv::Rect TileGrid::kept(int k) const
{
    const int row = k / cols.count();
    const int col = k % cols.count();
    const int left = cols.keepBegin(col);
    const int top = rows.keepBegin(row);
    return {left, top, cols.keepEnds[static_cast<std::size_t>(col)] - left,
            rows.keepEnds[static_cast<std::size_t>(row)] - top};
}

cv::Rect TileGrid::keptInTile(int k) const
{
    const cv::Rect part = kept(k);
    return {cols.positionInTile(k % cols.count(), part.x), rows.positionInTile(k / cols.count(), part.y), part.width,
            part.height};
}
