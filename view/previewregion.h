#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <opencv2/core.hpp>

// A preview: one region of the result a run would make, made alone.
struct PreviewRegion {
    cv::Rect region;     // in the whole result's pixel grid
    cv::Size resultSize; // of the whole result
};

// The region of a result of `resultSize` that shows `visible`, a part of the
// picture in fractions of its width and height: every result pixel the part
// touches, clamped to the result, at least one.
cv::Rect resultRegionShowing(const QRectF& visible, cv::Size resultSize);

// The region a preview makes of a result of `resultSize` when `visible` is
// the part of the picture in view (see resultRegionShowing): at most
// `screenful` result pixels, what a viewport shows at 100 %, around the
// middle of what is in view when that is more, and inside the result.
cv::Rect previewRegionFor(const QRectF& visible, cv::Size resultSize, QSize screenful);

// The part of the picture a preview shows, in fractions of its width and height.
QRectF pictureFraction(const PreviewRegion& preview);

// What Compare shows beside a preview: `input` stretched to the whole result's
// size, as Compare shows it beside a whole result, and cut to the region.
QImage stretchedRegion(const QImage& input, const PreviewRegion& preview);
