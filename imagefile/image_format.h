#pragma once

#include <cstdint>
#include <string>

// The file formats the writer treats differently; the extension of the output
// name chooses one. Everything else OpenCV writes is `Other`.
enum class ImageFormat { Jpeg, Png, Tiff, Webp, Bmp, Other };

// What a format can hold beside 8-bit colour.
struct ImageFormatTraits {
    bool alpha = false;       // a fourth, transparency channel
    bool sixteenBits = false; // 16 bits per channel
    bool metadata = false;    // an ICC profile and EXIF / XMP (and IPTC where noted)
    bool iptc = false;
    bool quality = false;     // a lossy quality setting
    // The largest image it holds: pixels a side (libjpeg's 65500 for JPEG, VP8's
    // 16383 for WebP) and bytes of pixel rows (BMP's sizes are 32-bit fields).
    int maxSide = INT32_MAX;
    std::uint64_t maxRowBytes = UINT64_MAX;
    // What writing an image takes beyond its pixels, per byte of them: the
    // encoder's working memory and output, and the copies embedding the
    // metadata makes. The worst of a photo and of noise measured by
    // zentavo-bench's BM_WriteMemory (12 MP), rounded up; JPEG 2000's 7.2
    // for the others.
    double writeBytesPerPixelByte = 8.0;
};

// The format an extension such as ".JPG" or ".tiff" names.
ImageFormat imageFormatForExtension(std::string extension);

ImageFormatTraits traitsOf(ImageFormat format);
