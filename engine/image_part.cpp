/*
 * Describes parts of an image as row ranges crossed with column ranges, their pixels packed into
 * one matrix. packedStart maps an image range to packed positions by adding up the lengths of
 * earlier ranges. holds and block depend on that mapping, so the ranges must be merged, as
 * allocate ensures.
 */
#include "image_part.h"

#include <algorithm>

namespace {

// Where `range` lies in the packed positions of `ranges`; -1 unless one range holds it.
int packedStart(const Ranges& ranges, const cv::Range& range)
{
    // With held rows [0,10) and [20,30), the range [22,25) starts at packed row 10 + 22 - 20 = 12.
    // A range that crosses a gap gives -1.
    int offset = 0;
    for (const cv::Range& held : ranges) {
        if (range.start >= held.start && range.end <= held.end)
            return offset + range.start - held.start;
        offset += held.size();
    }
    return -1;
}

} // namespace

Ranges mergeRanges(Ranges ranges)
{
    std::erase_if(ranges, [](const cv::Range& range) { return range.empty(); });
    std::sort(ranges.begin(), ranges.end(), [](const cv::Range& a, const cv::Range& b) { return a.start < b.start; });
    Ranges merged;
    for (const cv::Range& range : ranges) {
        // Touching ranges join as well: [0,5) and [5,8) become [0,8).
        if (!merged.empty() && range.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

int rangesLength(const Ranges& ranges)
{
    int length = 0;
    for (const cv::Range& range : ranges)
        length += range.size();
    return length;
}

ImagePart ImagePart::whole(const cv::Mat& image)
{
    // The part's pixels share the image's data, with no copy.
    return {image.size(), {cv::Range(0, image.rows)}, {cv::Range(0, image.cols)}, image};
}

ImagePart ImagePart::allocate(cv::Size imageSize, Ranges rows, Ranges cols, int type)
{
    ImagePart part{imageSize, mergeRanges(std::move(rows)), mergeRanges(std::move(cols)), cv::Mat()};
    part.pixels.create(rangesLength(part.rows), rangesLength(part.cols), type);
    return part;
}

bool ImagePart::isWhole() const
{
    // Only the lengths are compared, which suffices because merged ranges cannot overlap.
    return rangesLength(rows) == imageSize.height && rangesLength(cols) == imageSize.width;
}

bool ImagePart::holds(cv::Range rowRange, cv::Range colRange) const
{
    return packedStart(rows, rowRange) >= 0 && packedStart(cols, colRange) >= 0;
}

cv::Mat ImagePart::block(cv::Range rowRange, cv::Range colRange) const
{
    const int y = packedStart(rows, rowRange);
    const int x = packedStart(cols, colRange);
    CV_Assert(y >= 0 && x >= 0);
    return pixels(cv::Rect(x, y, colRange.size(), rowRange.size()));
}
