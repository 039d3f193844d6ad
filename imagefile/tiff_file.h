#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// TIFF files read through libtiff directly, where OpenCV's reading falls short.

// OpenCV reads 8-bit TIFFs through libtiff's RGBA interface, which multiplies
// unassociated alpha into the colour (a half transparent pixel would come back
// half as bright), and grey with alpha without its alpha. Reads the first
// image of a TIFF stored contiguously as 8-bit RGB whose fourth sample is
// unassociated alpha (ExtraSamples 2), or as 8- or 16-bit grey with alpha
// (associated alpha divided out of the grey), as stored: BGRA at its depth,
// its orientation not applied. None for any other TIFF, which OpenCV reads;
// an empty matrix when libtiff cannot read the image's data. The caller has
// checked the memory the image and one strip or tile take.
std::optional<cv::Mat> decodeTiffWithAlpha(const std::vector<unsigned char>& file);

// Whether `file` is a CMYK TIFF without an extra sample, whose fourth
// channel as OpenCV reads it is no alpha but a constant.
bool isTiffWithoutAlphaSample(const std::vector<unsigned char>& file);

// Whether libtiff reads the first directory of `file`: it refuses a directory
// with a tag of a type it does not expect (as carried EXIF tags can be),
// which leaves the whole image unreadable.
bool tiffDirectoryReads(const std::vector<unsigned char>& file);
