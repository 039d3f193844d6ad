#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// The picture a view shows for an image matrix: 8-bit BGR or BGRA, or 16-bit
// BGR or BGRA reduced to 8 bits, or grey. The QImage reads the 8-bit pixels
// where they are (and keeps them alive), so the largest results are shown
// without a copy; Qt converts only the part it paints. An empty or
// unsupported matrix gives a null image.
QImage toDisplayImage(const cv::Mat& image);
