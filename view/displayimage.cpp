#include "displayimage.h"

#include <opencv2/imgproc.hpp>

#include "pixel_types.h"

namespace {

// Wraps an 8-bit matrix as `wrapped` and converts it to a QImage that owns its pixels.
QImage convertWrapped(const cv::Mat& pixels, QImage::Format wrapped, QImage::Format shown)
{
    const QImage view(pixels.data, pixels.cols, pixels.rows, static_cast<qsizetype>(pixels.step), wrapped);
    return view.convertToFormat(shown);
}

} // namespace

QImage toDisplayImage(const cv::Mat& image)
{
    if (image.empty() || (image.depth() != CV_8U && image.depth() != CV_16U))
        return {};
    const cv::Mat eightBits = toEightBits(image);
    switch (image.channels()) {
    case 1:
        return convertWrapped(eightBits, QImage::Format_Grayscale8, QImage::Format_RGB32);
    case 3:
        return convertWrapped(eightBits, QImage::Format_BGR888, QImage::Format_RGB32);
    case 4: {
        cv::Mat rgba;
        cv::cvtColor(eightBits, rgba, cv::COLOR_BGRA2RGBA);
        return convertWrapped(rgba, QImage::Format_RGBA8888, QImage::Format_ARGB32_Premultiplied);
    }
    default:
        return {};
    }
}
