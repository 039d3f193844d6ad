#include "image_header.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "byte_reader.h"
#include "image_container.h"
#include "saturating.h"

using namespace std::string_view_literals;

namespace {

using Bytes = std::vector<unsigned char>;

int bytesForBits(std::uint64_t bits)
{
    return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
}

std::optional<ImageHeader> header(std::uint64_t width, std::uint64_t height, std::uint64_t bitsPerSample,
                                  std::uint64_t channels = 4, std::uint64_t workingBytes = 0)
{
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return std::nullopt;
    return ImageHeader{cv::Size(static_cast<int>(width), static_cast<int>(height)), bytesForBits(bitsPerSample),
                       static_cast<int>(std::clamp<std::uint64_t>(channels, 4, 65535)), workingBytes};
}

std::optional<ImageHeader> pngHeader(const ByteReader& in)
{
    if (!in.matches(12, "IHDR"))
        return std::nullopt;
    const auto width = in.uint(16, 4), height = in.uint(20, 4), depth = in.uint(24, 1);
    if (!width || !height || !depth)
        return std::nullopt;
    return header(*width, *height, *depth);
}

// The first start-of-frame segment: precision, height, width and the
// components' sampling. The damage check reads every coefficient into
// memory, 64 of 2 bytes per 8 x 8 block, as progressive decoding does too.
std::optional<ImageHeader> jpegHeader(const ByteReader& in)
{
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
            const auto components = in.uint(at + 9, 1);
            if (!precision || !height || !width || !components || *components == 0 ||
                !in.has(at + 10, 3 * std::size_t{*components}))
                return std::nullopt;
            std::uint32_t maxH = 1, maxV = 1;
            for (std::uint32_t c = 0; c < *components; ++c) {
                const std::uint32_t sampling = *in.uint(at + 11 + 3 * c, 1);
                maxH = std::max(maxH, sampling >> 4);
                maxV = std::max(maxV, sampling & 15);
            }
            const std::uint64_t mcuColumns = (*width + 8ull * maxH - 1) / (8ull * maxH);
            const std::uint64_t mcuRows = (*height + 8ull * maxV - 1) / (8ull * maxV);
            std::uint64_t blocks = 0;
            for (std::uint32_t c = 0; c < *components; ++c) {
                const std::uint32_t sampling = *in.uint(at + 11 + 3 * c, 1);
                blocks = saturatingAdd(blocks, saturatingProduct(mcuColumns, sampling >> 4, mcuRows, sampling & 15));
            }
            return header(*width, *height, *precision, std::max<std::uint64_t>(*components, 4),
                          saturatingMultiply(blocks, 64 * 2));
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<ImageHeader> bmpHeader(const ByteReader& in)
{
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

// TIFF directories, classic (12-byte entries, 4-byte offsets) and BigTIFF
// (20-byte entries, 8-byte offsets).
class TiffDirectory {
public:
    explicit TiffDirectory(const Bytes& bytes) : in_(bytes, ByteReader(bytes, true).matches(0, "MM"))
    {
        big_ = *in_.uint(2, 2) == 43;
        offsetSize_ = big_ ? 8 : 4;
        entrySize_ = big_ ? 20 : 12;
        if (big_ && (in_.uint(4, 2) != 8u || in_.uint(6, 2) != 0u))
            return;
        const auto directory = in_.uint64(big_ ? 8 : 4, offsetSize_);
        const auto count = directory ? in_.uint64(*directory, big_ ? 8 : 2) : std::nullopt;
        if (!count || !in_.has(*directory + (big_ ? 8 : 2), saturatingMultiply(*count, entrySize_)))
            return;
        first_ = *directory + (big_ ? 8 : 2);
        count_ = *count;
    }

    bool valid() const { return first_ != 0; }

    // The first value of the first entry of `tag` (libtiff ignores later
    // ones), read as libtiff reads a single unsigned integer from any integer
    // type. None when the tag is absent; `damaged` when its value is
    // unreadable or negative.
    std::optional<std::uint64_t> value(std::uint32_t tag, bool& damaged) const
    {
        for (std::uint64_t i = 0; i < count_; ++i) {
            const std::size_t entry = first_ + i * entrySize_;
            if (in_.uint(entry, 2) != tag)
                continue;
            const std::optional<std::uint64_t> value = firstValue(entry);
            damaged = damaged || !value;
            return value;
        }
        return std::nullopt;
    }

private:
    // Integer types: BYTE, SBYTE; SHORT, SSHORT; LONG, SLONG, IFD; LONG8, SLONG8, IFD8.
    static std::size_t sizeOfType(std::uint32_t type, bool& isSigned)
    {
        isSigned = type == 6 || type == 8 || type == 9 || type == 17;
        switch (type) {
        case 1:
        case 6:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 13:
            return 4;
        case 16:
        case 17:
        case 18:
            return 8;
        default:
            return 0;
        }
    }

    std::optional<std::uint64_t> firstValue(std::size_t entry) const
    {
        bool isSigned = false;
        const std::size_t size = sizeOfType(*in_.uint(entry + 2, 2), isSigned);
        const auto count = in_.uint64(entry + 4, offsetSize_);
        if (size == 0 || !count || *count == 0)
            return std::nullopt;
        // Values that fit in the entry's last field sit there; others lie at the offset it holds.
        const std::size_t field = entry + 4 + offsetSize_;
        std::optional<std::uint64_t> value = in_.uint64(field, size);
        if (saturatingMultiply(*count, size) > offsetSize_) {
            const auto offset = in_.uint64(field, offsetSize_);
            value = offset ? in_.uint64(*offset, size) : std::nullopt;
        }
        if (value && isSigned && (*value >> (8 * size - 1)) != 0)
            return std::nullopt; // negative
        return value;
    }

    ByteReader in_;
    bool big_ = false;
    std::size_t offsetSize_ = 4;
    std::size_t entrySize_ = 12;
    std::size_t first_ = 0;
    std::uint64_t count_ = 0;
};

// The first directory, which is the image decoders read. The decoder holds
// one strip or tile at a time, raw and as RGBA.
std::optional<ImageHeader> tiffHeader(const Bytes& bytes)
{
    const TiffDirectory directory(bytes);
    if (!directory.valid())
        return std::nullopt;
    bool damaged = false;
    const auto width = directory.value(256, damaged);
    const auto height = directory.value(257, damaged);
    const std::uint64_t bits = directory.value(258, damaged).value_or(1);
    const std::uint64_t samples = directory.value(277, damaged).value_or(1);
    const auto tileWidth = directory.value(322, damaged);
    const auto tileLength = directory.value(323, damaged);
    const auto rowsPerStrip = directory.value(278, damaged);
    const std::uint64_t photometric = directory.value(262, damaged).value_or(0);
    const std::uint64_t sampleFormat = directory.value(339, damaged).value_or(1);
    if (damaged || !width || !height)
        return std::nullopt;
    // Floating-point samples, and LogLuv's 16-bit codes, decode to 32-bit floats.
    constexpr std::uint64_t kFloat = 3, kLogL = 32844, kLogLuv = 32845;
    const bool real = sampleFormat == kFloat || photometric == kLogL || photometric == kLogLuv;
    const std::uint64_t decodedBits = real ? std::max<std::uint64_t>(bits, 32) : bits;
    const std::uint64_t pieceWidth = tileWidth.value_or(*width);
    const std::uint64_t pieceRows = tileLength ? *tileLength : std::min(rowsPerStrip.value_or(*height), *height);
    const std::uint64_t piece = saturatingProduct(pieceWidth, pieceRows, std::max<std::uint64_t>(samples, 4),
                                                  bytesForBits(decodedBits), 2);
    return header(*width, *height, decodedBits, samples, piece);
}

std::optional<ImageHeader> webpHeader(const ByteReader& in)
{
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

// The words and numbers of a text header (Netpbm, Radiance), from `at` on.
class TextHeader {
public:
    TextHeader(const Bytes& bytes, std::size_t at, bool comments) : bytes_(bytes), at_(at), comments_(comments) {}

    // The next word: skips white space and, where the format has them, "#" comments to the end of the line.
    std::string word()
    {
        while (at_ < bytes_.size()) {
            if (std::isspace(bytes_[at_])) {
                ++at_;
            } else if (comments_ && bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r')
                    ++at_;
            } else {
                break;
            }
        }
        std::string text;
        while (at_ < bytes_.size() && !std::isspace(bytes_[at_]) && text.size() < 64)
            text += static_cast<char>(bytes_[at_++]);
        return text;
    }

    std::optional<std::uint64_t> number() { return parsed(word()); }

    // The next line, without its end.
    std::optional<std::string> line()
    {
        if (at_ >= bytes_.size())
            return std::nullopt;
        std::string text;
        while (at_ < bytes_.size() && bytes_[at_] != '\n')
            text += static_cast<char>(bytes_[at_++]);
        ++at_;
        return text;
    }

    // A whole decimal number of at most 19 digits.
    static std::optional<std::uint64_t> parsed(const std::string& text)
    {
        if (text.empty() || text.size() > 19 ||
            !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        return std::stoull(text);
    }

private:
    const Bytes& bytes_;
    std::size_t at_;
    bool comments_;
};

// P1 and P4 (bitmaps) have no maximum value; P2, P3, P5 and P6 do, above 255 for 16 bits.
std::optional<ImageHeader> pnmHeader(const Bytes& bytes)
{
    const char kind = static_cast<char>(bytes[1]);
    TextHeader text(bytes, 2, true);
    const auto width = text.number(), height = text.number();
    const auto maximum = kind == '1' || kind == '4' ? std::optional<std::uint64_t>(1) : text.number();
    if (!width || !height || !maximum)
        return std::nullopt;
    return header(*width, *height, *maximum > 255 ? 16 : 8);
}

std::optional<ImageHeader> pfmHeader(const Bytes& bytes)
{
    TextHeader text(bytes, 2, false);
    const auto width = text.number(), height = text.number();
    return width && height ? header(*width, *height, 32) : std::nullopt;
}

// "WIDTH", "HEIGHT", "DEPTH" and "MAXVAL" lines up to "ENDHDR".
std::optional<ImageHeader> pamHeader(const Bytes& bytes)
{
    TextHeader text(bytes, 2, true);
    std::optional<std::uint64_t> width, height, depth, maximum;
    for (std::string word = text.word(); word != "ENDHDR"; word = text.word()) {
        if (word.empty())
            return std::nullopt;
        if (word == "WIDTH")
            width = text.number();
        else if (word == "HEIGHT")
            height = text.number();
        else if (word == "DEPTH")
            depth = text.number();
        else if (word == "MAXVAL")
            maximum = text.number();
    }
    if (!width || !height || !depth || !maximum)
        return std::nullopt;
    return header(*width, *height, *maximum > 255 ? 16 : 8, *depth);
}

std::optional<ImageHeader> sunRasterHeader(const ByteReader& in)
{
    const auto width = in.uint(4, 4), height = in.uint(8, 4), depth = in.uint(12, 4);
    return width && height && depth ? header(*width, *height, 8) : std::nullopt;
}

// Lines of variables up to an empty one, then the size as "-Y height +X width",
// the one orientation the decoder takes.
std::optional<ImageHeader> radianceHeader(const Bytes& bytes)
{
    TextHeader text(bytes, 0, false);
    for (auto line = text.line(); line && !line->empty(); line = text.line()) {
    }
    if (text.word() != "-Y")
        return std::nullopt;
    const auto height = text.number();
    if (text.word() != "+X")
        return std::nullopt;
    const auto width = text.number();
    return width && height ? header(*width, *height, 32) : std::nullopt;
}

// The codestream's SIZ segment, bare or in a JP2 file's contiguous codestream
// box. OpenJPEG holds every component as 32-bit samples, the tile it decodes
// again, and code-block records of up to 8 bytes per sample; and a record per
// tile and per tile component.
std::optional<ImageHeader> jpeg2000Header(const Bytes& bytes)
{
    const ByteReader in(bytes, true);
    std::size_t at = 0;
    if (!in.matches(0, "\xff\x4f\xff\x51"sv)) {
        // Boxes: a 4-byte length (1: an 8-byte length follows the type; 0: to the end), then the type.
        while (in.has(at, 8) && !in.matches(at + 4, "jp2c")) {
            std::uint64_t length = *in.uint(at, 4);
            if (length == 1)
                length = in.uint64(at + 8, 8).value_or(0);
            if (length < 8)
                return std::nullopt; // to the end of the file, or malformed, before any codestream
            at = static_cast<std::size_t>(std::min<std::uint64_t>(saturatingAdd(at, length), bytes.size()));
        }
        at += in.uint(at, 4) == 1u ? 16 : 8;
        if (!in.matches(at, "\xff\x4f\xff\x51"sv))
            return std::nullopt;
    }
    const std::size_t siz = at + 4;
    const auto xEnd = in.uint(siz + 4, 4), yEnd = in.uint(siz + 8, 4), xStart = in.uint(siz + 12, 4),
               yStart = in.uint(siz + 16, 4), tileWidth = in.uint(siz + 20, 4), tileHeight = in.uint(siz + 24, 4),
               tileX = in.uint(siz + 28, 4), tileY = in.uint(siz + 32, 4), components = in.uint(siz + 36, 2);
    if (!components || *components == 0 || !in.has(siz + 38, 3 * std::size_t{*components}) || *xStart >= *xEnd ||
        *yStart >= *yEnd || *tileWidth == 0 || *tileHeight == 0 || *tileX > *xStart || *tileY > *yStart)
        return std::nullopt;
    const std::uint64_t width = *xEnd - *xStart, height = *yEnd - *yStart;
    const std::uint64_t tiles = saturatingMultiply((*xEnd - *tileX + *tileWidth - 1ull) / *tileWidth,
                                                   (*yEnd - *tileY + *tileHeight - 1ull) / *tileHeight);
    std::uint64_t samples = 0;
    std::uint64_t bits = 1;
    for (std::uint32_t c = 0; c < *components; ++c) {
        const std::uint32_t precision = (*in.uint(siz + 38 + 3 * c, 1) & 0x7f) + 1;
        const std::uint32_t stepX = *in.uint(siz + 39 + 3 * c, 1), stepY = *in.uint(siz + 40 + 3 * c, 1);
        if (stepX == 0 || stepY == 0)
            return std::nullopt;
        bits = std::max<std::uint64_t>(bits, precision);
        samples = saturatingAdd(samples, saturatingMultiply((width + stepX - 1) / stepX, (height + stepY - 1) / stepY));
    }
    constexpr std::uint64_t kBytesPerSample = 4 + 4 + 8;
    constexpr std::uint64_t kBytesPerTile = 16384, kBytesPerTileComponent = 2048;
    const std::uint64_t working = saturatingAdd(saturatingMultiply(samples, kBytesPerSample),
                                                saturatingMultiply(tiles, kBytesPerTile + kBytesPerTileComponent *
                                                                                              *components));
    return header(width, height, bits, *components, working);
}

} // namespace

std::optional<ImageHeader> readImageHeader(const std::vector<unsigned char>& file)
{
    switch (containerOf(file)) {
    case ImageContainer::Png:
        return pngHeader(ByteReader(file, true));
    case ImageContainer::Jpeg:
        return jpegHeader(ByteReader(file, true));
    case ImageContainer::Bmp:
        return bmpHeader(ByteReader(file, false));
    case ImageContainer::Webp:
        return webpHeader(ByteReader(file, false));
    case ImageContainer::Tiff:
        return tiffHeader(file);
    case ImageContainer::Pnm:
        return pnmHeader(file);
    case ImageContainer::Pfm:
        return pfmHeader(file);
    case ImageContainer::Pam:
        return pamHeader(file);
    case ImageContainer::SunRaster:
        return sunRasterHeader(ByteReader(file, true));
    case ImageContainer::Radiance:
        return radianceHeader(file);
    case ImageContainer::Jpeg2000:
        return jpeg2000Header(file);
    case ImageContainer::OpenExr:
    case ImageContainer::Heif:
    case ImageContainer::Unknown:
        break;
    }
    return std::nullopt;
}

std::uint64_t decodingBytes(const ImageHeader& header)
{
    const std::uint64_t image = saturatingProduct(static_cast<std::uint64_t>(header.size.width),
                                                  static_cast<std::uint64_t>(header.size.height), header.channels,
                                                  header.bytesPerSample);
    return saturatingAdd(saturatingMultiply(image, 2), header.workingBytes);
}
