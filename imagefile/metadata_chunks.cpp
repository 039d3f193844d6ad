#include "metadata_chunks.h"

#include <cstdint>
#include <stdexcept>

#include <zlib.h>

#include "byte_reader.h"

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
