#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// What an image file's header says before any pixel is decoded.
struct ImageHeader {
    cv::Size size;          // width x height as stored
    int bytesPerSample = 1; // per channel value once decoded: 1 for 8 bits, 2 for up to 16
};

// Reads the size of a PNG, JPEG, BMP, TIFF or WebP file from its header.
// Returns none for other formats and for headers too short or malformed to
// tell; the decoder then has the last word.
std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& file);
