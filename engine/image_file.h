#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "image_metadata.h"

// An image as a file holds it: upright pixels and what came with them, kept
// together from reader to writer.
struct Image {
    cv::Mat pixels;         // BGR or BGRA, 8 or 16 bits per channel (CV_8UC3, CV_8UC4, CV_16UC3, CV_16UC4)
    ImageMetadata metadata; // the colour profile, EXIF, XMP and IPTC of the source file

    bool empty() const { return pixels.empty(); }
};

// Reads an image file. The pixels come upright (the EXIF orientation applied),
// keep 16 bits and alpha, and are BGR or BGRA: grey becomes BGR, grey with
// alpha BGRA; other depths become 8-bit BGR. An 8-bit colour file without
// metadata reads exactly as OpenCV's colour reading gives it.
// On failure the image is empty and `error` holds the reason. Damaged metadata
// is left out, and `warning` (when given) says so; the pixels are still read.
Image readImageFile(const std::string& path, std::string& error, std::string* warning = nullptr);

// Why no image file can be written under `path`: no extension, or one that
// names no format the writer knows. Empty when the extension names one.
std::string imageFormatProblem(const std::string& path);

struct ImageWriteOptions {
    int quality = 95;           // 1 to 100, for JPEG and WebP
    bool stripMetadata = false; // leave out EXIF, XMP and IPTC; the colour profile stays
};

// Encodes `image` in the format named by the extension of `path`, in memory:
// alpha where the format holds it (PNG, TIFF, WebP), else colour only; 16 bits
// where it holds them (PNG, TIFF), else rounded to 8; the colour profile and
// metadata where it holds them (JPEG, PNG, TIFF, WebP), described as the new
// file (see embedMetadata). Returns the bytes, or sets `error` and returns none.
std::vector<unsigned char> encodeImage(const std::string& path, const Image& image, const ImageWriteOptions& options,
                                       std::string& error);

// Encodes `image` (see encodeImage) and writes it to `path` atomically (see
// writeFileAtomically): a failure never leaves a partial file or spoils an
// existing one. Returns the reason for a failure, or an empty string.
std::string writeImageFile(const std::string& path, const Image& image, const ImageWriteOptions& options = {});
