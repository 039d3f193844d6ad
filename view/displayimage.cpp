#include "displayimage.h"

#include <QSysInfo>
#include <opencv2/imgproc.hpp>

#include "pixel_types.h"

namespace {

void releaseMatrix(void* matrix)
{
    delete static_cast<cv::Mat*>(matrix);
}

// A read-only QImage over the matrix's pixels, which it keeps alive: no copy,
// so that showing even the largest result costs neither time nor memory. Qt
// converts only what it paints; a write would detach a copy.
QImage wrap(const cv::Mat& pixels, QImage::Format format)
{
    auto* owner = new cv::Mat(pixels);
    return QImage(static_cast<const uchar*>(owner->data), owner->cols, owner->rows,
                  static_cast<qsizetype>(owner->step), format, releaseMatrix, owner);
}

} // namespace

QImage toDisplayImage(const cv::Mat& image)
{
    if (image.empty() || (image.depth() != CV_8U && image.depth() != CV_16U))
        return {};
    const cv::Mat eightBits = toEightBits(image);
    switch (image.channels()) {
    case 1:
        return wrap(eightBits, QImage::Format_Grayscale8);
    case 3:
        return wrap(eightBits, QImage::Format_BGR888);
    case 4:
        // 0xAARRGGBB words hold B, G, R, A in memory on little-endian machines.
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return wrap(eightBits, QImage::Format_ARGB32);
        {
            cv::Mat rgba;
            cv::cvtColor(eightBits, rgba, cv::COLOR_BGRA2RGBA);
            return wrap(rgba, QImage::Format_RGBA8888);
        }
    default:
        return {};
    }
}
