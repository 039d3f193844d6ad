#include "metadata_chunks.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <zlib.h>

#include "byte_reader.h"
#include "saturating.h"

namespace {

using Bytes = std::vector<unsigned char>;

void appendBigEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

void appendLittleEndian(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void appendBigEndian16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void append(Bytes& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    out.insert(out.end(), p, p + size);
}

// A RIFF chunk: four-character name, little-endian size, data padded to an even length.
void appendRiffChunk(Bytes& out, const char* name, const unsigned char* data, std::size_t size)
{
    append(out, name, 4);
    appendLittleEndian(out, static_cast<std::uint32_t>(size), 4);
    append(out, data, size);
    if (size % 2 != 0)
        out.push_back(0);
}

void appendRiffChunk(Bytes& out, const char* name, const std::string& data)
{
    appendRiffChunk(out, name, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

} // namespace

std::vector<unsigned char> withPngIccProfile(const std::vector<unsigned char>& png, const std::string& profile)
{
    // Signature (8 bytes), then the IHDR chunk: length, type, 13 bytes of data, CRC.
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader || !ByteReader(png, true).matches(12, "IHDR"))
        throw std::runtime_error("the PNG encoder's output has no header");

    uLongf compressedSize = compressBound(static_cast<uLong>(profile.size()));
    Bytes compressed(compressedSize);
    if (compress(compressed.data(), &compressedSize, reinterpret_cast<const Bytef*>(profile.data()),
                 static_cast<uLong>(profile.size())) != Z_OK)
        throw std::runtime_error("the colour profile could not be compressed");

    // iCCP: a keyword, its terminating zero, compression method 0 (deflate), the zlib stream.
    static const char kKeyword[] = "ICC Profile";
    Bytes chunk{'i', 'C', 'C', 'P'};
    append(chunk, kKeyword, sizeof kKeyword); // with its terminating zero
    chunk.push_back(0);
    append(chunk, compressed.data(), compressedSize);
    const auto crc = crc32(crc32(0L, Z_NULL, 0), chunk.data(), static_cast<uInt>(chunk.size()));

    Bytes out(png.begin(), png.begin() + kAfterHeader);
    appendBigEndian32(out, static_cast<std::uint32_t>(chunk.size() - 4));
    out.insert(out.end(), chunk.begin(), chunk.end());
    appendBigEndian32(out, static_cast<std::uint32_t>(crc));
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

WebpMetadata webpMetadataParts(const std::vector<unsigned char>& webp)
{
    WebpMetadata parts;
    const ByteReader in(webp, false);
    if (!in.matches(0, "RIFF") || !in.matches(8, "WEBP"))
        return parts;
    for (std::size_t at = 12; in.has(at, 8);) {
        const std::size_t size = *in.uint(at + 4, 4);
        const std::size_t data = at + 8;
        if (!in.has(data, size))
            break;
        const std::string bytes(webp.begin() + static_cast<std::ptrdiff_t>(data),
                                webp.begin() + static_cast<std::ptrdiff_t>(data + size));
        if (in.matches(at, "ICCP") && parts.iccProfile.empty())
            parts.iccProfile = bytes;
        else if (in.matches(at, "EXIF") && parts.exif.empty())
            parts.exif = bytes.rfind(std::string("Exif\0\0", 6), 0) == 0 ? bytes.substr(6) : bytes;
        else if (in.matches(at, "XMP ") && parts.xmp.empty())
            parts.xmp = bytes;
        at = data + size + size % 2;
    }
    return parts;
}

std::vector<unsigned char> withWebpMetadata(const std::vector<unsigned char>& webp, cv::Size size,
                                            const WebpMetadata& metadata)
{
    const ByteReader in(webp, false);
    if (!in.matches(0, "RIFF") || !in.matches(8, "WEBP"))
        throw std::runtime_error("the WebP encoder's output is not a WebP file");

    // Keep the image chunks (ALPH, VP8, VP8L) and learn whether the image has alpha.
    Bytes imageChunks;
    bool alpha = false;
    for (std::size_t at = 12; in.has(at, 8);) {
        const std::size_t chunkSize = *in.uint(at + 4, 4);
        const std::size_t data = at + 8;
        if (!in.has(data, chunkSize))
            throw std::runtime_error("the WebP encoder's output is truncated");
        if (in.matches(at, "VP8X")) {
            alpha = chunkSize > 0 && (webp[data] & 0x10) != 0;
        } else if (!in.matches(at, "ICCP") && !in.matches(at, "EXIF") && !in.matches(at, "XMP ")) {
            // A lossless bitstream says in its header whether alpha is used (bit 28 after the signature byte).
            if (in.matches(at, "VP8L") && chunkSize >= 5)
                alpha = alpha || ((*in.uint(data + 1, 4) >> 28) & 1) != 0;
            if (in.matches(at, "ALPH"))
                alpha = true;
            appendRiffChunk(imageChunks, reinterpret_cast<const char*>(webp.data() + at), webp.data() + data,
                            chunkSize);
        }
        at = data + chunkSize + chunkSize % 2;
    }

    // VP8X: flags (ICC 0x20, alpha 0x10, EXIF 0x08, XMP 0x04), three reserved
    // bytes, then the canvas width - 1 and height - 1 in 24 bits each.
    Bytes extended;
    unsigned char flags = 0;
    flags |= metadata.iccProfile.empty() ? 0 : 0x20;
    flags |= alpha ? 0x10 : 0;
    flags |= metadata.exif.empty() ? 0 : 0x08;
    flags |= metadata.xmp.empty() ? 0 : 0x04;
    extended.push_back(flags);
    appendLittleEndian(extended, 0, 3);
    appendLittleEndian(extended, static_cast<std::uint32_t>(size.width - 1), 3);
    appendLittleEndian(extended, static_cast<std::uint32_t>(size.height - 1), 3);

    Bytes body{'W', 'E', 'B', 'P'};
    appendRiffChunk(body, "VP8X", extended.data(), extended.size());
    if (!metadata.iccProfile.empty())
        appendRiffChunk(body, "ICCP", metadata.iccProfile);
    body.insert(body.end(), imageChunks.begin(), imageChunks.end());
    if (!metadata.exif.empty())
        appendRiffChunk(body, "EXIF", metadata.exif);
    if (!metadata.xmp.empty())
        appendRiffChunk(body, "XMP ", metadata.xmp);

    Bytes out{'R', 'I', 'F', 'F'};
    appendLittleEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<unsigned char> withJpegIccProfile(const std::vector<unsigned char>& jpeg, const std::string& profile)
{
    constexpr std::size_t kPerSegment = 65519;
    static const char kName[] = "ICC_PROFILE"; // written with its terminating zero
    const ByteReader in(jpeg, true);
    if (!in.matches(0, "\xff\xd8"))
        throw std::runtime_error("the JPEG encoder's output is not a JPEG file");
    if (profile.size() > kMaxJpegIccProfile)
        throw std::runtime_error("the colour profile is larger than a JPEG file holds");

    std::size_t at = 2; // after the leading APP0 (JFIF) and APP1 (EXIF, XMP) segments
    while (in.matches(at, "\xff\xe0") || in.matches(at, "\xff\xe1")) {
        const auto length = in.uint(at + 2, 2);
        if (!length || !in.has(at + 2, *length))
            throw std::runtime_error("the JPEG encoder's output is truncated");
        at += 2 + *length;
    }
    const std::size_t segments = (profile.size() + kPerSegment - 1) / kPerSegment;
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t start = i * kPerSegment;
        const std::size_t size = std::min(kPerSegment, profile.size() - start);
        out.push_back(0xff);
        out.push_back(0xe2);
        appendBigEndian16(out, 2 + sizeof kName + 2 + size);
        append(out, kName, sizeof kName);
        out.push_back(static_cast<unsigned char>(i + 1));
        out.push_back(static_cast<unsigned char>(segments));
        append(out, profile.data() + start, size);
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

std::vector<unsigned char> withTiffAlphaSamples(const std::vector<unsigned char>& tiff)
{
    constexpr std::uint32_t kExtraSamples = 338, kShort = 3, kUnassociatedAlpha = 2;
    const bool bigEndian = ByteReader(tiff, true).matches(0, "MM");
    const ByteReader in(tiff, bigEndian);
    const bool big = in.uint(2, 2) == 43u;
    // Classic TIFF: 2-byte entry counts, 12-byte entries, 4-byte offsets; BigTIFF: 8, 20 and 8.
    const std::size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, offsetSize = big ? 8 : 4;
    const std::size_t headerOffset = big ? 8 : 4;
    const std::uint64_t directory = in.uint64(headerOffset, offsetSize).value_or(0); // 0 is the header's place
    const std::uint64_t entries = in.uint64(directory, countSize).value_or(0);
    if ((!in.matches(0, "II") && !bigEndian) || directory == 0 ||
        !in.has(saturatingAdd(directory, countSize), saturatingAdd(saturatingMultiply(entries, entrySize), offsetSize)))
        throw std::runtime_error("the TIFF encoder's output has no readable directory");
    const std::size_t first = static_cast<std::size_t>(directory + countSize);
    const std::size_t count = static_cast<std::size_t>(entries);

    const auto appendNumber = [bigEndian](Bytes& out, std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i)
            out.push_back(static_cast<unsigned char>(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    // The entries, sorted by tag as readers expect, with ExtraSamples among them.
    std::vector<Bytes> sorted;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = tiff.begin() + static_cast<std::ptrdiff_t>(first + i * entrySize);
        if (in.uint(first + i * entrySize, 2) == kExtraSamples)
            return tiff;
        sorted.emplace_back(entry, entry + static_cast<std::ptrdiff_t>(entrySize));
    }
    Bytes extraSamples;
    appendNumber(extraSamples, kExtraSamples, 2);
    appendNumber(extraSamples, kShort, 2);
    appendNumber(extraSamples, 1, offsetSize);
    appendNumber(extraSamples, kUnassociatedAlpha, 2);
    extraSamples.resize(entrySize, 0);
    const auto tagOf = [&](const Bytes& entry) { return bigEndian ? entry[0] << 8 | entry[1] : entry[1] << 8 | entry[0]; };
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), extraSamples,
                                   [&](const Bytes& a, const Bytes& b) { return tagOf(a) < tagOf(b); }),
                  extraSamples);

    // The new directory goes at the end, on a word boundary; the header points to it.
    Bytes out = tiff;
    out.resize((out.size() + offsetSize - 1) / offsetSize * offsetSize, 0);
    const std::uint64_t newDirectory = out.size();
    appendNumber(out, sorted.size(), countSize);
    for (const Bytes& entry : sorted)
        out.insert(out.end(), entry.begin(), entry.end());
    const auto next = tiff.begin() + static_cast<std::ptrdiff_t>(first + count * entrySize);
    out.insert(out.end(), next, next + static_cast<std::ptrdiff_t>(offsetSize));
    Bytes pointer;
    appendNumber(pointer, newDirectory, offsetSize);
    std::copy(pointer.begin(), pointer.end(), out.begin() + static_cast<std::ptrdiff_t>(headerOffset));
    return out;
}
