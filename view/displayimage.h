#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// The picture a view shows for an image matrix: 8-bit BGR or BGRA, or 16-bit
// BGR or BGRA reduced to 8 bits, or grey. Opaque images become Format_RGB32 and
// images with alpha Format_ARGB32_Premultiplied, the formats Qt scales fastest.
// The QImage owns its pixels. An empty or unsupported matrix gives a null image.
QImage toDisplayImage(const cv::Mat& image);
