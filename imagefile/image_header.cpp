#include "image_header.h"

#include <cstdint>
#include <cstdlib>

#include "byte_reader.h"

using namespace std::string_view_literals;

namespace {

using Bytes = std::vector<unsigned char>;

std::optional<ImageHeader> header(std::uint64_t width, std::uint64_t height, int bitsPerSample)
{
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return std::nullopt;
    return ImageHeader{cv::Size(static_cast<int>(width), static_cast<int>(height)), bitsPerSample > 8 ? 2 : 1};
}

std::optional<ImageHeader> pngHeader(const ByteReader& in)
{
    if (!in.matches(0, "\x89PNG\r\n\x1a\n"sv) || !in.matches(12, "IHDR"))
        return std::nullopt;
    const auto width = in.uint(16, 4), height = in.uint(20, 4), depth = in.uint(24, 1);
    if (!width || !height || !depth)
        return std::nullopt;
    return header(*width, *height, static_cast<int>(*depth));
}

// The first start-of-frame segment: its precision, height and width.
std::optional<ImageHeader> jpegHeader(const ByteReader& in)
{
    if (!in.matches(0, "\xff\xd8"sv))
        return std::nullopt;
    std::size_t at = 2;
    while (in.has(at, 4)) {
        if (*in.uint(at, 1) != 0xff)
            return std::nullopt;
        const std::uint32_t marker = *in.uint(at + 1, 1);
        if (marker == 0xff) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) { // segments without a length
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) // the image ends or its data starts before any frame
            return std::nullopt;
        const std::uint32_t length = *in.uint(at + 2, 2);
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame) {
            const auto precision = in.uint(at + 4, 1), height = in.uint(at + 5, 2), width = in.uint(at + 7, 2);
            if (!precision || !height || !width)
                return std::nullopt;
            return header(*width, *height, static_cast<int>(*precision));
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeader> bmpHeader(const ByteReader& in)
{
    if (!in.matches(0, "BM"))
        return std::nullopt;
    const auto infoSize = in.uint(14, 4);
    if (!infoSize)
        return std::nullopt;
    if (*infoSize == 12) { // the OS/2 core header: 16-bit sizes
        const auto width = in.uint(18, 2), height = in.uint(20, 2);
        return width && height ? header(*width, *height, 8) : std::nullopt;
    }
    const auto width = in.uint(18, 4), height = in.uint(22, 4);
    if (!width || !height)
        return std::nullopt;
    // Both are signed; a negative height means rows stored top down.
    const std::int32_t signedWidth = static_cast<std::int32_t>(*width);
    const std::int64_t signedHeight = static_cast<std::int32_t>(*height);
    if (signedWidth <= 0)
        return std::nullopt;
    return header(static_cast<std::uint64_t>(signedWidth), static_cast<std::uint64_t>(std::llabs(signedHeight)), 8);
}

// The first directory's ImageWidth, ImageLength and BitsPerSample.
std::optional<ImageHeader> tiffHeader(const Bytes& bytes)
{
    const bool bigEndian = ByteReader(bytes, true).matches(0, "MM\0*"sv);
    const ByteReader in(bytes, bigEndian);
    if (!bigEndian && !in.matches(0, "II*\0"sv))
        return std::nullopt;
    const auto directory = in.uint(4, 4);
    const auto count = directory ? in.uint(*directory, 2) : std::nullopt;
    if (!count)
        return std::nullopt;
    std::uint64_t width = 0, height = 0;
    int bits = 1;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t entry = *directory + 2 + 12 * static_cast<std::size_t>(i);
        const auto tag = in.uint(entry, 2), type = in.uint(entry + 2, 2), values = in.uint(entry + 4, 4);
        if (!tag || !type || !values)
            return std::nullopt;
        const std::size_t size = *type == 4 ? 4 : 2; // LONG, else SHORT
        // A SHORT value sits in the entry's first two bytes; more than fit there lie at an offset.
        std::optional<std::uint32_t> value = in.uint(entry + 8, size);
        if (*values * size > 4) {
            const auto offset = in.uint(entry + 8, 4);
            value = offset ? in.uint(*offset, size) : std::nullopt;
        }
        if (!value)
            continue;
        if (*tag == 256)
            width = *value;
        else if (*tag == 257)
            height = *value;
        else if (*tag == 258)
            bits = static_cast<int>(*value);
    }
    return header(width, height, bits);
}

std::optional<ImageHeader> webpHeader(const ByteReader& in)
{
    if (!in.matches(0, "RIFF") || !in.matches(8, "WEBP"))
        return std::nullopt;
    if (in.matches(12, "VP8X")) { // extended: the canvas size, 24 bits each, less one
        const auto width = in.uint(24, 3), height = in.uint(27, 3);
        return width && height ? header(*width + 1ull, *height + 1ull, 8) : std::nullopt;
    }
    if (in.matches(12, "VP8L")) { // lossless: 14 bits each, less one, after the signature byte
        const auto packed = in.uint(21, 4);
        return packed ? header((*packed & 0x3fff) + 1ull, ((*packed >> 14) & 0x3fff) + 1ull, 8) : std::nullopt;
    }
    if (in.matches(12, "VP8 ") && in.matches(23, "\x9d\x01\x2a"sv)) { // lossy: 14 bits each after the start code
        const auto width = in.uint(26, 2), height = in.uint(28, 2);
        return width && height ? header(*width & 0x3fff, *height & 0x3fff, 8) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& file)
{
    const ByteReader bigEndian(file, true), littleEndian(file, false);
    if (auto found = pngHeader(bigEndian))
        return found;
    if (auto found = jpegHeader(bigEndian))
        return found;
    if (auto found = bmpHeader(littleEndian))
        return found;
    if (auto found = webpHeader(littleEndian))
        return found;
    return tiffHeader(file);
}
