/*
 * Tells a file's container from its leading bytes by matching known signatures. HEIF is tested
 * first through isHeifFile, and the rest are tested in the order OpenCV's decoders try them.
 * isBigTiff separates the TIFF variant with 8-byte offsets, and containerName turns a result into
 * the word used in messages. A file matching nothing is Unknown.
 */
#include "image_container.h"

#include <cctype>

#include "byte_reader.h"
#include "heif_file.h"

using namespace std::string_view_literals;

namespace {

// "P" and `kinds`' digit or letter, then white space, as the Netpbm formats begin.
bool netpbmSignature(const ByteReader& in, std::string_view kinds)
{
    // has(0, 3) guarantees that bytes 1 and 2 exist, so both dereferences below are valid. For
    // example, "P6\n" matches kinds "123456", but "P61" fails because '1' is not white space.
    if (!in.has(0, 3) || !in.matches(0, "P"))
        return false;
    const char kind = static_cast<char>(*in.uint(1, 1));
    return kinds.find(kind) != std::string_view::npos && std::isspace(static_cast<int>(*in.uint(2, 1)));
}

} // namespace

ImageContainer containerOf(const std::vector<unsigned char>& file)
{
    const ByteReader in(file, false);
    // HEIF goes first because it is read through libheif, not through OpenCV's decoders.
    if (isHeifFile(file))
        return ImageContainer::Heif;
    // In the order OpenCV tries its decoders, so that the first match is the decoder that runs.
    if (in.matches(0, "BM"))
        return ImageContainer::Bmp;
    if (in.matches(0, "#?RADIANCE") || in.matches(0, "#?RGBE"))
        return ImageContainer::Radiance;
    if (in.matches(0, "\xff\xd8\xff"sv))
        return ImageContainer::Jpeg;
    if (in.matches(0, "RIFF") && in.matches(8, "WEBP"))
        return ImageContainer::Webp;
    if (in.matches(0, "\x59\xa6\x6a\x95"sv))
        return ImageContainer::SunRaster;
    if (netpbmSignature(in, "123456"))
        return ImageContainer::Pnm;
    if (netpbmSignature(in, "Ff"))
        return ImageContainer::Pfm;
    // The sv suffix keeps each trailing NUL as part of the signature. As a plain C string, "II*\0"
    // would stop at the NUL and match only "II*".
    if (in.matches(0, "II*\0"sv) || in.matches(0, "MM\0*"sv) || in.matches(0, "II+\0"sv) || in.matches(0, "MM\0+"sv))
        return ImageContainer::Tiff;
    // Two forms are accepted: the boxed JPEG 2000 file signature and a bare codestream.
    if (in.matches(0, "\0\0\0\x0cjP  \r\n\x87\n"sv) || in.matches(0, "\xff\x4f\xff\x51"sv))
        return ImageContainer::Jpeg2000;
    if (in.matches(0, "\x76\x2f\x31\x01"sv))
        return ImageContainer::OpenExr;
    if (in.matches(0, "\x89PNG\r\n\x1a\n"sv))
        return ImageContainer::Png;
    if (netpbmSignature(in, "7"))
        return ImageContainer::Pam;
    return ImageContainer::Unknown;
}

bool isBigTiff(const std::vector<unsigned char>& file)
{
    const ByteReader in(file, false);
    // Only the '+' variants, a subset of what containerOf calls Tiff.
    return in.matches(0, "II+\0"sv) || in.matches(0, "MM\0+"sv);
}

const char* containerName(ImageContainer container)
{
    // With no default, an enumerator left out of the switch can draw a compiler warning. Unknown
    // and any out-of-range value fall through to "unknown".
    switch (container) {
    case ImageContainer::Heif:
        return "HEIF";
    case ImageContainer::Bmp:
        return "BMP";
    case ImageContainer::Radiance:
        return "Radiance";
    case ImageContainer::Jpeg:
        return "JPEG";
    case ImageContainer::Webp:
        return "WebP";
    case ImageContainer::SunRaster:
        return "Sun raster";
    case ImageContainer::Pnm:
        return "PNM";
    case ImageContainer::Pfm:
        return "PFM";
    case ImageContainer::Tiff:
        return "TIFF";
    case ImageContainer::Jpeg2000:
        return "JPEG 2000";
    case ImageContainer::OpenExr:
        return "OpenEXR";
    case ImageContainer::Png:
        return "PNG";
    case ImageContainer::Pam:
        return "PAM";
    case ImageContainer::Unknown:
        break;
    }
    return "unknown";
}
