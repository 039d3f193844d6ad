#pragma once

#include <string>

#include <opencv2/core.hpp>

// HEIC and AVIF files made with libheif's encoder, and an independent
// decoding of them, for checks on the image-file module.

enum class HeifCodec { Hevc, Av1 };

struct HeifContents {
    HeifCodec codec = HeifCodec::Hevc;
    int bitDepth = 8;        // 8, or 10 or 12 with `stored` holding 16-bit values below 2^bitDepth
    int rotation = 1;        // the rotation and mirroring the file asks for, as an EXIF orientation value
    std::string iccProfile;  // empty for none
    std::string exif;        // a TIFF structure; empty for none
    std::string xmp;         // empty for none
};

// Writes `stored` (BGR or BGRA, 8 or 16 bits) as the primary image of a HEIF file.
void writeHeifFile(const std::string& path, const cv::Mat& stored, const HeifContents& contents);

// Decodes the primary image as libheif shows it (rotation applied) into BGR
// or BGRA, deeper images scaled to 16 bits by v * 65535 / (2^bits - 1).
cv::Mat decodeHeifFile(const std::string& path);

// The EXIF (a TIFF structure) and XMP packet that writeTaggedFile embeds.
struct CameraTags {
    std::string exif;
    std::string xmp;
};
CameraTags cameraTags(int orientation);
