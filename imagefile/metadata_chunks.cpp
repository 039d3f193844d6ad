/*
 * Builds and takes apart the container pieces that image metadata lives in. For PNG these are
 * CRC-checked chunks inserted after IHDR. For JPEG they are APPn segments placed after the leading
 * APP0/APP1 run: ICC profiles split into numbered segments, and extended XMP written and
 * reassembled. For WebP the RIFF file is rebuilt with a VP8X header and metadata chunks, and for
 * TIFF the first directory is rewritten with an ExtraSamples entry. The WebP, JFIF and
 * extended-XMP readers return empty results on bytes they cannot parse, while the writers throw
 * std::runtime_error when an encoder's output lacks the structure they need. Every function works
 * on its arguments and returns new bytes, with no shared state.
 */
#include "metadata_chunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include <zlib.h>

#include "byte_reader.h"
#include "png_chunks.h"
#include "saturating.h"

namespace {

using Bytes = std::vector<unsigned char>;

void appendBigEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The lowest byte goes first. This is used for RIFF's 4-byte sizes and VP8X's 3-byte fields.
void appendLittleEndian(Bytes& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Only the low 16 bits are written. The callers keep segment lengths at 65535 or below by
// splitting the data.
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
    // The size field counts only the data, not the padding byte added after odd-sized data.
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

constexpr double kMetresPerInch = 0.0254;

// Calls visit(marker offset, segment length) for each segment of `jpeg` before
// its scan, the length as its field gives it (its own two bytes included).
// Stops at the first malformed segment.
template <typename Visit>
void forEachJpegSegment(const std::vector<unsigned char>& jpeg, Visit visit)
{
    const ByteReader in(jpeg, true);
    if (!in.matches(0, "\xff\xd8"))
        return;
    // Each step needs the 0xff, the marker and the two length bytes. Anything other than 0xff at a
    // segment start ends the walk.
    for (std::size_t at = 2; in.has(at, 4) && jpeg[at] == 0xff;) {
        const unsigned char marker = jpeg[at + 1];
        // The walk stops at the start of scan or end of image, so entropy-coded data is never
        // parsed as segments.
        if (marker == 0xda || marker == 0xd9)
            return;
        const std::size_t length = *in.uint(at + 2, 2);
        // A length below 2 cannot even cover its own field. A length running past the file also
        // stops the walk.
        if (length < 2 || !in.has(at + 2, length))
            return;
        visit(at, length);
        // For example, an APP0 at offset 2 with length 16 puts the next marker at 20.
        at += 2 + length;
    }
}

// Where segments go that belong after the leading APP0 (JFIF) and APP1 (EXIF, XMP) segments.
std::size_t afterLeadingAppSegments(const std::vector<unsigned char>& jpeg)
{
    const ByteReader in(jpeg, true);
    if (!in.matches(0, "\xff\xd8"))
        throw std::runtime_error("the JPEG encoder's output is not a JPEG file");
    std::size_t at = 2;
    // Only an unbroken run of APP0/APP1 segments directly after SOI is skipped. With SOI, then
    // APP0 of length 16, then a DQT, the result is 20.
    while (in.matches(at, "\xff\xe0") || in.matches(at, "\xff\xe1")) {
        const auto length = in.uint(at + 2, 2);
        if (!length || !in.has(at + 2, *length))
            throw std::runtime_error("the JPEG encoder's output is truncated");
        at += 2 + *length;
    }
    return at;
}

// Extended XMP: APP1 segments of the name below (with its zero), each with
// the GUID (32 hexadecimal digits), the whole extension's length and this
// part's offset in it (4 bytes each, big-endian), then the part.
const std::string kExtendedXmpName("http://ns.adobe.com/xmp/extension/", 35);
// 35 + 32 + 4 + 4 = 75 bytes of head before each part's data.
constexpr std::size_t kExtendedXmpHead = 35 + 32 + 4 + 4;

// An APPn segment of `marker` holding `head` (its name and numbers) and `size` bytes from `data`.
void appendJpegSegment(Bytes& out, unsigned char marker, const std::string& head, const char* data, std::size_t size)
{
    out.push_back(0xff);
    out.push_back(marker);
    // The length counts its own two bytes, the head and the data. For an ICC segment that is 2 +
    // 14 + 65519 = 65535, the largest the field holds.
    appendBigEndian16(out, 2 + head.size() + size);
    append(out, head.data(), head.size());
    append(out, data, size);
}

} // namespace

// Produces the chunk layout: a big-endian length of the data alone, the 4-byte type, the data,
// then a CRC.
std::string pngChunk(const char* type, const std::string& data)
{
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<char>(data.size() >> shift));
    chunk.append(type, 4);
    chunk += data;
    // crc32(0, Z_NULL, 0) yields zlib's starting CRC. The CRC covers the type and data but not the
    // length field, hence the offset of 4.
    const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4),
                           static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.push_back(static_cast<char>(crc >> shift));
    return chunk;
}

std::vector<unsigned char> withPngIccProfile(const std::vector<unsigned char>& png, const std::string& profile)
{
    // compressBound gives a buffer large enough for any input. compress then lowers compressedSize
    // to the bytes it actually wrote.
    uLongf compressedSize = compressBound(static_cast<uLong>(profile.size()));
    Bytes compressed(compressedSize);
    if (compress(compressed.data(), &compressedSize, reinterpret_cast<const Bytef*>(profile.data()),
                 static_cast<uLong>(profile.size())) != Z_OK)
        throw std::runtime_error("the colour profile could not be compressed");

    // iCCP: a keyword, its terminating zero, compression method 0 (deflate), the zlib stream.
    static const char kKeyword[] = "ICC Profile";
    // sizeof includes the string's zero, so the keyword ends in its terminator. The push_back
    // below is the separate compression-method byte 0.
    std::string data(kKeyword, sizeof kKeyword); // with its terminating zero
    data.push_back('\0');
    data.append(reinterpret_cast<const char*>(compressed.data()), compressedSize);
    return withPngChunks(png, pngChunk("iCCP", data));
}

std::string pngColourChunks(const std::vector<unsigned char>& png)
{
    std::string chunks;
    forEachPngChunkBeforeData(png, [&](std::size_t at, std::size_t length) {
        const ByteReader in(png, true);
        // A chunk is taken only with the length its type requires: gAMA 4, cHRM 32, sRGB 1. Other
        // lengths are skipped as damaged.
        const bool colour = (in.matches(at + 4, "gAMA") && length == 4) || (in.matches(at + 4, "cHRM") && length == 32) ||
                            (in.matches(at + 4, "sRGB") && length == 1);
        if (colour)
            chunks.append(png.begin() + static_cast<std::ptrdiff_t>(at),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    });
    return chunks;
}

Resolution pngResolution(const std::vector<unsigned char>& png)
{
    Resolution resolution;
    forEachPngChunkBeforeData(png, [&](std::size_t at, std::size_t length) {
        const ByteReader in(png, true);
        // Pixels per unit across and down, then the unit: 1 for the metre, 0 for none (an aspect ratio).
        if (!in.matches(at + 4, "pHYs") || length != 9 || png[at + 16] != 1 || resolution.known())
            return;
        // Pixels per metre times 0.0254 gives pixels per inch. For example, 2835 per metre gives
        // about 72.01 dpi.
        resolution = {*in.uint(at + 8, 4) * kMetresPerInch, *in.uint(at + 12, 4) * kMetresPerInch,
                      Resolution::Unit::Inch};
    });
    return resolution;
}

std::string pngResolutionChunk(const Resolution& resolution)
{
    // For inches the factor is 1 / 0.0254 ≈ 39.37, so 72 dpi gives lround(2834.6) = 2835. Any
    // other unit is taken as per centimetre: 28.35 × 100 rounds to 2835.
    const double perMetre = resolution.unit == Resolution::Unit::Inch ? 1.0 / kMetresPerInch : 100.0;
    const auto pixelsPerMetre = [perMetre](double value) {
        // Clamping keeps each value between 1 and INT32_MAX, so zero, negative or huge densities
        // still give a storable number.
        return static_cast<std::uint32_t>(std::clamp(std::lround(value * perMetre), 1l, static_cast<long>(INT32_MAX)));
    };
    Bytes data;
    appendBigEndian32(data, pixelsPerMetre(resolution.x));
    appendBigEndian32(data, pixelsPerMetre(resolution.y));
    // Unit byte 1 marks metres, matching what pngResolution accepts.
    data.push_back(1);
    return pngChunk("pHYs", std::string(data.begin(), data.end()));
}

std::vector<unsigned char> withPngChunks(const std::vector<unsigned char>& png, const std::string& chunks)
{
    // Signature (8 bytes), then the IHDR chunk: length, type, 13 bytes of data, CRC.
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    // 8 + 4 + 4 + 13 + 4 = 33 bytes. The chunks always go directly after IHDR, whose type is
    // checked at offset 12.
    if (png.size() < kAfterHeader || !ByteReader(png, true).matches(12, "IHDR"))
        throw std::runtime_error("the PNG encoder's output has no header");
    Bytes out(png.size() + chunks.size());
    const auto rest = std::copy(png.begin(), png.begin() + kAfterHeader, out.begin());
    // Writes the signature and IHDR, then the new chunks, then the rest of the file. out was sized
    // for exactly these three pieces.
    std::copy(png.begin() + kAfterHeader, png.end(), std::copy(chunks.begin(), chunks.end(), rest));
    return out;
}

WebpMetadata webpMetadataParts(const std::vector<unsigned char>& webp)
{
    WebpMetadata parts;
    // RIFF fields are little-endian, hence false here where the JPEG and PNG readers pass true.
    const ByteReader in(webp, false);
    if (!in.matches(0, "RIFF") || !in.matches(8, "WEBP"))
        return parts;
    // Each chunk is a fourcc and a 4-byte size (8 bytes) followed by its data. The RIFF header's
    // own size field is not consulted.
    for (std::size_t at = 12; in.has(at, 8);) {
        const std::size_t size = *in.uint(at + 4, 4);
        const std::size_t data = at + 8;
        // A chunk running past the end ends the walk, and what was found so far is returned.
        if (!in.has(data, size))
            break;
        const std::string bytes(webp.begin() + static_cast<std::ptrdiff_t>(data),
                                webp.begin() + static_cast<std::ptrdiff_t>(data + size));
        // Only the first chunk of each kind is taken; later duplicates are ignored.
        if (in.matches(at, "ICCP") && parts.iccProfile.empty())
            parts.iccProfile = bytes;
        else if (in.matches(at, "EXIF") && parts.exif.empty())
            parts.exif = bytes.rfind(std::string("Exif\0\0", 6), 0) == 0 ? bytes.substr(6) : bytes;
        else if (in.matches(at, "XMP ") && parts.xmp.empty())
            parts.xmp = bytes;
        // Odd-sized data is followed by one padding byte. For example, size 7 puts the next chunk
        // at data + 8.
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
    // This is the same walk as in webpMetadataParts, but here a truncated chunk throws, because
    // the input is an encoder's output.
    for (std::size_t at = 12; in.has(at, 8);) {
        const std::size_t chunkSize = *in.uint(at + 4, 4);
        const std::size_t data = at + 8;
        if (!in.has(data, chunkSize))
            throw std::runtime_error("the WebP encoder's output is truncated");
        if (in.matches(at, "VP8X")) {
            // The old VP8X is not copied; only its alpha flag (0x10) is kept. The chunkSize test
            // guards the read of its first byte.
            alpha = chunkSize > 0 && (webp[data] & 0x10) != 0;
        } else if (!in.matches(at, "ICCP") && !in.matches(at, "EXIF") && !in.matches(at, "XMP ")) {
            // A lossless bitstream says in its header whether alpha is used (bit 28 after the signature byte).
            if (in.matches(at, "VP8L") && chunkSize >= 5)
                alpha = alpha || ((*in.uint(data + 1, 4) >> 28) & 1) != 0;
            if (in.matches(at, "ALPH"))
                alpha = true;
            // The chunk's own fourcc is reused as the name. Every chunk other than VP8X, ICCP,
            // EXIF and XMP is kept in its original order.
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
    // Stored as size minus one, so 1920×1080 gives 1919 and 1079.
    appendLittleEndian(extended, static_cast<std::uint32_t>(size.width - 1), 3);
    appendLittleEndian(extended, static_cast<std::uint32_t>(size.height - 1), 3);

    Bytes body{'W', 'E', 'B', 'P'};
    // VP8X data is 10 bytes: 1 flag byte, 3 reserved bytes, and 3 bytes each for width and height.
    appendRiffChunk(body, "VP8X", extended.data(), extended.size());
    // The order is VP8X, then ICCP before the image data, then EXIF and XMP after it. The flags
    // set above must match which of these chunks are written.
    if (!metadata.iccProfile.empty())
        appendRiffChunk(body, "ICCP", metadata.iccProfile);
    body.insert(body.end(), imageChunks.begin(), imageChunks.end());
    if (!metadata.exif.empty())
        appendRiffChunk(body, "EXIF", metadata.exif);
    if (!metadata.xmp.empty())
        appendRiffChunk(body, "XMP ", metadata.xmp);

    Bytes out{'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after this field, "WEBP" included, but not the 8-byte
    // "RIFF"+size header.
    appendLittleEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<unsigned char> withJpegIccProfile(const std::vector<unsigned char>& jpeg, const std::string& profile)
{
    // 65535 minus the 2-byte length and the 14-byte head (12 for the name with its zero, 1 for the
    // sequence number, 1 for the count) leaves 65519.
    constexpr std::size_t kPerSegment = 65519;
    static const char kName[] = "ICC_PROFILE"; // written with its terminating zero
    // This runs before the size check, so input that is not a JPEG throws first.
    const std::size_t at = afterLeadingAppSegments(jpeg);
    if (profile.size() > kMaxJpegIccProfile)
        throw std::runtime_error("the colour profile is larger than a JPEG file holds");

    // Rounds up: a 100000-byte profile takes 2 segments of 65519 and 34481 bytes. An empty profile
    // takes none, giving an unchanged copy.
    const std::size_t segments = (profile.size() + kPerSegment - 1) / kPerSegment;
    Bytes out;
    // 18 per segment is the marker (2), the length (2) and the head (14).
    out.reserve(jpeg.size() + profile.size() + 18 * segments);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = 0; i < segments; ++i) {
        const std::size_t start = i * kPerSegment;
        std::string head(kName, sizeof kName);
        // Sequence numbers start at 1, and each segment also records the total count.
        head.push_back(static_cast<char>(i + 1));
        head.push_back(static_cast<char>(segments));
        appendJpegSegment(out, 0xe2, head, profile.data() + start, std::min(kPerSegment, profile.size() - start));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

Resolution jfifResolution(const std::vector<unsigned char>& jpeg)
{
    // APP0: "JFIF\0", the version (2 bytes), the unit (0 none, 1 inch, 2 centimetre), the densities (2 bytes each).
    const ByteReader in(jpeg, true);
    // Layout from offset 2: FFE0 marker, length, "JFIF\0" at 6, version at 11–12, unit at 13,
    // densities at 14–17. has(6, 12) covers bytes 6 to 17.
    if (!in.matches(2, "\xff\xe0") || !in.matches(6, std::string_view("JFIF\0", 5)) || !in.has(6, 12))
        return {};
    const unsigned char unit = jpeg[13];
    if (unit != 1 && unit != 2)
        return {};
    return {static_cast<double>(*in.uint(14, 2)), static_cast<double>(*in.uint(16, 2)),
            unit == 1 ? Resolution::Unit::Inch : Resolution::Unit::Centimetre};
}

std::vector<unsigned char> withJfifResolution(std::vector<unsigned char> jpeg, const Resolution& resolution)
{
    const ByteReader in(jpeg, true);
    // An unknown resolution becomes 0 and fails the x < 1 test below, so the header stays as the
    // encoder wrote it.
    const long x = resolution.known() ? std::lround(resolution.x) : 0;
    const long y = resolution.known() ? std::lround(resolution.y) : 0;
    // Rounded densities must fit the two-byte fields. Anything outside 1 to 65535 leaves the file
    // unchanged rather than clamped.
    if (!in.matches(2, "\xff\xe0") || !in.matches(6, std::string_view("JFIF\0", 5)) || !in.has(6, 12) || x < 1 ||
        y < 1 || x > 65535 || y > 65535)
        return jpeg;
    // Any unit other than inches is written as centimetres (2).
    jpeg[13] = resolution.unit == Resolution::Unit::Inch ? 1 : 2;
    jpeg[14] = static_cast<unsigned char>(x >> 8);
    jpeg[15] = static_cast<unsigned char>(x);
    jpeg[16] = static_cast<unsigned char>(y >> 8);
    jpeg[17] = static_cast<unsigned char>(y);
    return jpeg;
}

std::vector<unsigned char> jpegWithXmpHidden(std::vector<unsigned char> jpeg, std::string& packet)
{
    static const std::string kXmpName("http://ns.adobe.com/xap/1.0/", 29); // with its zero
    packet.clear();
    // 0 means no XMP segment was found. A real name is never at 0, since segments start at 2 or
    // later.
    std::size_t name = 0;
    forEachJpegSegment(jpeg, [&](std::size_t at, std::size_t length) {
        const ByteReader in(jpeg, true);
        // Only the first APP1 whose data begins with the XMP name is used. Shorter segments cannot
        // hold the name and are skipped.
        if (name != 0 || jpeg[at + 1] != 0xe1 || length < 2 + kXmpName.size() || !in.matches(at + 4, kXmpName))
            return;
        name = at + 4;
        // The packet is everything after the name up to the segment's end. It stays empty when no
        // segment matches.
        packet.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(name + kXmpName.size()),
                      jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    });
    if (name != 0)
        jpeg[name] = 'X'; // "Xttp://...": a name no reader knows
    return jpeg;
}

std::string jpegExtendedXmp(const std::vector<unsigned char>& jpeg, const std::string& guid)
{
    const ByteReader in(jpeg, true);
    // The map orders parts by offset. emplace keeps the first part seen at an offset, so a
    // repeated part is ignored.
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> parts; // offset -> where, how many bytes
    std::optional<std::uint32_t> length;
    bool consistent = guid.size() == 32;
    forEachJpegSegment(jpeg, [&](std::size_t at, std::size_t segmentLength) {
        const std::size_t data = at + 4;
        if (jpeg[at + 1] != 0xe1 || segmentLength < 2 + kExtendedXmpHead || !in.matches(data, kExtendedXmpName) ||
            !in.matches(data + 35, guid))
            return;
        // After the 35-byte name come the GUID at +35, the total length at +67 and this part's
        // offset at +71.
        const std::uint32_t total = *in.uint(data + 67, 4);
        // All matching segments must give the same total length.
        consistent = consistent && (!length || *length == total);
        length = total;
        parts.emplace(*in.uint(data + 71, 4), std::make_pair(data + kExtendedXmpHead, segmentLength - 2 - kExtendedXmpHead));
    });
    // The parts must follow each other without a gap from 0 to the length; a repeated part is read once.
    std::uint64_t covered = 0;
    // Parts (0, 65458) and (65458, 1000) reach 66458 and match a total of 66458. A part starting
    // at 70000 after them leaves a gap and fails.
    for (const auto& [offset, part] : parts)
        if (offset <= covered)
            covered = std::max<std::uint64_t>(covered, offset + static_cast<std::uint64_t>(part.second));
        else
            consistent = false;
    // No matching segment leaves length unset, so an empty string comes back.
    if (!consistent || !length || covered != *length)
        return {};
    std::string extension(*length, '\0');
    // Because covered equals the length and every part ends at or before covered, each copy stays
    // inside extension. Where parts overlap, the later offset's bytes win.
    for (const auto& [offset, part] : parts)
        std::copy_n(jpeg.begin() + static_cast<std::ptrdiff_t>(part.first), part.second,
                    extension.begin() + static_cast<std::ptrdiff_t>(offset));
    return extension;
}

std::vector<unsigned char> withJpegExtendedXmp(const std::vector<unsigned char>& jpeg, const std::string& guid,
                                               const std::string& extension)
{
    // 65533 - 75 = 65458, so each segment's length field is 2 + 75 + 65458 = 65535.
    constexpr std::size_t kPerSegment = 65533 - kExtendedXmpHead;
    // The total length and the offsets are 4-byte fields, and the GUID must have exactly 32
    // digits.
    if (guid.size() != 32 || extension.size() > UINT32_MAX)
        throw std::runtime_error("the extended XMP cannot be written");
    const std::size_t at = afterLeadingAppSegments(jpeg);
    Bytes out;
    out.reserve(jpeg.size() + extension.size() + (extension.size() / kPerSegment + 1) * (4 + kExtendedXmpHead));
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    // An empty extension writes no segments.
    for (std::size_t start = 0; start < extension.size(); start += kPerSegment) {
        std::string head = kExtendedXmpName + guid;
        // The whole extension's length, then this part's offset, each as 4 big-endian bytes.
        for (const std::size_t value : {extension.size(), start})
            for (int shift = 24; shift >= 0; shift -= 8)
                head.push_back(static_cast<char>(value >> shift));
        appendJpegSegment(out, 0xe1, head, extension.data() + start, std::min(kPerSegment, extension.size() - start));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

std::vector<unsigned char> withTiffAlphaSamples(std::vector<unsigned char> tiff)
{
    constexpr std::uint32_t kExtraSamples = 338, kShort = 3, kUnassociatedAlpha = 2;
    // "MM" selects big-endian reading; otherwise the file must start with "II".
    const bool bigEndian = ByteReader(tiff, true).matches(0, "MM");
    const ByteReader in(tiff, bigEndian);
    // Version 43 marks BigTIFF; any other value, or too short a file, is read as classic TIFF.
    const bool big = in.uint(2, 2) == 43u;
    // Classic TIFF: 2-byte entry counts, 12-byte entries, 4-byte offsets; BigTIFF: 8, 20 and 8.
    const std::size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, offsetSize = big ? 8 : 4;
    const std::size_t headerOffset = big ? 8 : 4;
    // Offset 0 would point at the header itself, so it is treated as having no directory.
    const std::uint64_t directory = in.uint64(headerOffset, offsetSize).value_or(0); // 0 is the header's place
    const std::uint64_t entries = in.uint64(directory, countSize).value_or(0);
    // The entries and the following next-directory offset must all lie in the file. Saturating
    // arithmetic keeps a huge entry count from wrapping into a small size.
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
        // A file that already has ExtraSamples is returned unchanged.
        if (in.uint(first + i * entrySize, 2) == kExtraSamples)
            return tiff;
        sorted.emplace_back(entry, entry + static_cast<std::ptrdiff_t>(entrySize));
    }
    Bytes extraSamples;
    appendNumber(extraSamples, kExtraSamples, 2);
    appendNumber(extraSamples, kShort, 2);
    // Count 1 in the offset-sized field, then value 2 at the start of the value field,
    // zero-padded. Classic TIFF gives 2+2+4+2 = 10 bytes padded to 12; BigTIFF gives 14 padded to
    // 20.
    appendNumber(extraSamples, 1, offsetSize);
    appendNumber(extraSamples, kUnassociatedAlpha, 2);
    extraSamples.resize(entrySize, 0);
    const auto tagOf = [&](const Bytes& entry) { return bigEndian ? entry[0] << 8 | entry[1] : entry[1] << 8 | entry[0]; };
    // The entry goes after every entry with a tag of 338 or less, for example between 284 and 339.
    // This binary search takes the existing entries to be in tag order.
    sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), extraSamples,
                                   [&](const Bytes& a, const Bytes& b) { return tagOf(a) < tagOf(b); }),
                  extraSamples);

    // The new directory goes at the end, on a word boundary; the header points to it.
    const auto next = tiff.begin() + static_cast<std::ptrdiff_t>(first + count * entrySize);
    // The old next-directory offset is carried over, so any later directories stay chained.
    const Bytes nextDirectory(next, next + static_cast<std::ptrdiff_t>(offsetSize));
    Bytes out = std::move(tiff);
    // Pads to a multiple of the offset size: a 1001-byte classic file grows to 1004. The old
    // directory stays where it was but is no longer referenced.
    out.resize((out.size() + offsetSize - 1) / offsetSize * offsetSize, 0);
    const std::uint64_t newDirectory = out.size();
    appendNumber(out, sorted.size(), countSize);
    for (const Bytes& entry : sorted)
        out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), nextDirectory.begin(), nextDirectory.end());
    Bytes pointer;
    appendNumber(pointer, newDirectory, offsetSize);
    // The header's first-directory offset now points at the appended directory.
    std::copy(pointer.begin(), pointer.end(), out.begin() + static_cast<std::ptrdiff_t>(headerOffset));
    return out;
}
