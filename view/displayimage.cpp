#include "displayimage.h"

#include <opencv2/imgproc.hpp>

namespace {

// 65535 / 257 = 255: the 16-bit range onto the 8-bit range, rounded.
constexpr double kSixteenToEightBits = 1.0 / 257.0;

cv::Mat toEightBits(const cv::Mat& image)
{
    if (image.depth() == CV_8U)
        return image;
    cv::Mat reduced;
    image.convertTo(reduced, CV_8U, kSixteenToEightBits);
    return reduced;
}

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
