#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

// What an image file's header says before any pixel is decoded.
struct ImageHeader {
    cv::Size size;          // width x height as stored
    int bytesPerSample = 1; // per channel value as the decoder holds it: 1 for 8 bits, 2 up to 16, 4 up to 32, 8
    int channels = 4;       // channels the decoder may hold: 4 unless the file stores more
    // What the decoder (or the damage check) needs beside the image itself:
    // JPEG's coefficients, a TIFF tile, JPEG 2000's component planes and tiles.
    std::uint64_t workingBytes = 0;
};

// The size of a PNG, JPEG, BMP, TIFF (BigTIFF too), WebP, PNM, PAM, PFM, Sun
// raster, Radiance or JPEG 2000 file from its header, as its decoder will take
// it. Returns none for other files (HEIF has its own reader; OpenEXR is not
// read) and for headers too short, malformed or contradictory to tell: such a
// file is not to be decoded, for the decoder could make of it any size.
std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& file);

// The memory decoding an image of `header` may take: the decoder's image and
// one converted copy, each of `channels` channels, and its working memory.
// Saturates instead of overflowing.
std::uint64_t decodingBytes(const ImageHeader& header);
