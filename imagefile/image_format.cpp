/*
 * Maps an output name's extension to the format the writer handles, and gives each format's
 * capabilities and limits; callers get the format from imageFormatForExtension, then ask traitsOf
 * what that format can hold.
 */
#include "image_format.h"

#include <algorithm>
#include <cctype>

ImageFormat imageFormatForExtension(std::string extension)
{
    // Lower-cases the extension so that ".JPG" matches ".jpg"; the unsigned char parameter keeps
    // std::tolower defined for bytes above 127.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Each comparison includes the leading dot, so "jpg" without one falls through to Other.
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe")
        return ImageFormat::Jpeg;
    if (extension == ".png")
        return ImageFormat::Png;
    if (extension == ".tif" || extension == ".tiff")
        return ImageFormat::Tiff;
    if (extension == ".webp")
        return ImageFormat::Webp;
    if (extension == ".bmp" || extension == ".dib")
        return ImageFormat::Bmp;
    return ImageFormat::Other;
}

ImageFormatTraits traitsOf(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg: // measured 0.66
        // Fields not named keep the struct's defaults, here no alpha or 16-bit samples and no
        // row-byte limit.
        return {.metadata = true, .iptc = true, .quality = true, .maxSide = 65500, .writeBytesPerPixelByte = 0.75};
    case ImageFormat::Png: // 2.07: the encoder's output, and Exiv2's copy of it with the metadata
        return {.alpha = true, .sixteenBits = true, .metadata = true, .iptc = true, .writeBytesPerPixelByte = 2.25};
    case ImageFormat::Tiff: // 2.73: as PNG, LZW making noise a third larger
        return {.alpha = true, .sixteenBits = true, .metadata = true, .iptc = true, .writeBytesPerPixelByte = 3.0};
    case ImageFormat::Webp: // 7.24: libwebp's own working memory
        return {.alpha = true, .metadata = true, .quality = true, .maxSide = 16383, .writeBytesPerPixelByte = 8.0};
    case ImageFormat::Bmp: // 0.99
        return {.maxRowBytes = INT32_MAX - 1024, .writeBytesPerPixelByte = 1.1}; // less the headers and palette
    case ImageFormat::Other:
        break;
    }
    // Other gets every default: 8-bit colour only, no metadata, no size limit and 8.0 bytes per
    // pixel byte.
    return {};
}
