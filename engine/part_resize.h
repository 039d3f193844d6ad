#pragma once

#include <opencv2/core.hpp>

#include "image_part.h"

// The positions along a side of `sourceLength` that cv::resize to
// `destinationLength` reads for the destination's `positions`, with
// INTER_LINEAR or INTER_CUBIC.
Ranges resizeSourceRanges(int sourceLength, int destinationLength, const Ranges& positions, int interpolation);

// What cv::resize(image, result, destinationSize, 0, 0, interpolation) gives
// at rows x cols of the result, from a part of the image that holds what
// they read (see resizeSourceRanges); INTER_LINEAR or INTER_CUBIC, 8 or 16
// bits, any channels. Computed in floating point, it is within a level of
// cv::resize, whose 8-bit arithmetic is fixed-point.
ImagePart resizePart(const ImagePart& source, cv::Size destinationSize, const Ranges& rows, const Ranges& cols,
                     int interpolation);
