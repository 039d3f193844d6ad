#pragma once

#include <QString>
#include <opencv2/core.hpp>

// The format a result is suggested in, as its extension: the input's where it
// holds the result (a JPEG photo's result "jpg", a PNG's "png", a TIFF's
// "tif"); otherwise, and where the result is too large for the input's
// format, "png", or "tif" for 16 bits per channel.
QString suggestedResultSuffix(const QString& inputPath, bool sixteenBits, cv::Size resultSize);

// The name a result is suggested under, beside its input: named after it and
// the zoom, with `suffix`. /pics/photo.jpg at 2 gives photo-x2.jpg, at 2.5
// photo-x2.5.jpg, a preview (a region of a result) photo-x2-preview.jpg; the
// `number`th result of the same name (from 2 on) photo-x2-2.jpg.
QString suggestedResultName(const QString& inputPath, float zoomFactor, bool preview, const QString& suffix,
                            int number = 1);
