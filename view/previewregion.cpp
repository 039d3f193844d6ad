/*
 * Maps between the part of a picture a viewport shows and pixel regions of a run's whole result,
 * so that a preview can make just one region of it. The part is given as fractions of the
 * picture's width and height. resultRegionShowing turns those fractions into a pixel rectangle,
 * previewRegionFor narrows that to at most a screenful around its middle, and pictureFraction
 * turns a preview's region back into fractions. stretchedRegion uses those fractions to cut the
 * matching part of the input for Compare.
 */
#include "previewregion.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>

cv::Rect resultRegionShowing(const QRectF& visible, cv::Size resultSize)
{
    const auto first = [](double fraction, int length) {
        // Floor takes in a pixel the part only partly covers, and the clamp keeps the start inside
        // the result even when the part reaches past an edge.
        return std::clamp(static_cast<int>(std::floor(fraction * length)), 0, length - 1);
    };
    const auto end = [](double fraction, int length, int start) {
        // Ceil rounds the end outward, and the lower bound start + 1 keeps at least one pixel:
        // left and right both 0.5 of width 10 give 5 to 6.
        return std::clamp(static_cast<int>(std::ceil(fraction * length)), start + 1, length);
    };
    const int left = first(visible.left(), resultSize.width);
    const int top = first(visible.top(), resultSize.height);
    const int right = end(visible.right(), resultSize.width, left);
    const int bottom = end(visible.bottom(), resultSize.height, top);
    return {left, top, right - left, bottom - top};
}

cv::Rect previewRegionFor(const QRectF& visible, cv::Size resultSize, QSize screenful)
{
    const cv::Rect shown = resultRegionShowing(visible, resultSize);
    // One side at a time: the shown span, or a screenful around its middle.
    const auto bound = [](int start, int length, int limit, int total) {
        // With shown x 100, width 3000, a screenful of 1200 and a total of 8064, bounded is 1200
        // and the middle is 1600, so the start is 1000. max(limit, 1) keeps a zero-sized viewport
        // from giving an empty span.
        const int bounded = std::min(length, std::max(limit, 1));
        const double middle = start + length / 2.0;
        const int boundedStart = static_cast<int>(std::lround(middle - bounded / 2.0));
        // The clamp moves a centred span back inside the result; shown lies within the result, so
        // total - bounded is never negative.
        return std::pair{std::clamp(boundedStart, 0, total - bounded), bounded};
    };
    const auto [x, width] = bound(shown.x, shown.width, screenful.width(), resultSize.width);
    const auto [y, height] = bound(shown.y, shown.height, screenful.height(), resultSize.height);
    return {x, y, width, height};
}

QRectF pictureFraction(const PreviewRegion& preview)
{
    const double width = preview.resultSize.width;
    const double height = preview.resultSize.height;
    return {preview.region.x / width, preview.region.y / height, preview.region.width / width,
            preview.region.height / height};
}

QImage stretchedRegion(const QImage& input, const PreviewRegion& preview)
{
    if (input.isNull() || preview.region.empty())
        return {};
    QImage part(preview.region.width, preview.region.height,
                input.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it starts transparent wherever the painter draws
    // nothing.
    part.fill(Qt::transparent);
    // Result pixel (x, y) shows input point (x * inputWidth / resultWidth, ...), unsmoothed, as the label paints it.
    const QRectF fraction = pictureFraction(preview);
    // The source rectangle is in input pixels: a region starting at 1200 of 8064 on an input 2016
    // wide starts at 300.
    const QRectF source(fraction.x() * input.width(), fraction.y() * input.height(), fraction.width() * input.width(),
                        fraction.height() * input.height());
    QPainter painter(&part);
    painter.drawImage(QRectF(part.rect()), input, source);
    return part;
}
