#pragma once

#include <opencv2/core.hpp>

// The pixel types an image holds from reader to writer and a pass enlarges:
// BGR or BGRA, 8 or 16 bits per channel.
inline bool isSupportedPixelType(int type)
{
    return type == CV_8UC3 || type == CV_8UC4 || type == CV_16UC3 || type == CV_16UC4;
}

// The image at 8 bits per channel: 16-bit values scaled by 1 / 257 (65535 onto
// 255) and rounded; an 8-bit image as it is.
inline cv::Mat toEightBits(const cv::Mat& image)
{
    if (image.depth() != CV_16U)
        return image;
    cv::Mat reduced;
    image.convertTo(reduced, CV_8U, 1.0 / 257.0);
    return reduced;
}
