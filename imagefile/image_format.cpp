#include "image_format.h"

#include <algorithm>
#include <cctype>

ImageFormat imageFormatForExtension(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
    case ImageFormat::Jpeg:
        return {.metadata = true, .iptc = true, .quality = true, .maxSide = 65500};
    case ImageFormat::Png:
    case ImageFormat::Tiff:
        return {.alpha = true, .sixteenBits = true, .metadata = true, .iptc = true};
    case ImageFormat::Webp:
        return {.alpha = true, .metadata = true, .quality = true, .maxSide = 16383};
    case ImageFormat::Bmp:
        return {.maxRowBytes = INT32_MAX - 1024}; // less the headers and palette
    case ImageFormat::Other:
        break;
    }
    return {};
}
