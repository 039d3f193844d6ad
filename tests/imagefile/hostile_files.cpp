/*
 * Builds byte-exact files that a reader must handle with care: TIFF, BMP and JPEG headers claiming
 * sizes far beyond their data, HEIF files whose parts disagree with their headers, a PPM with a
 * misleading comment, EXIF giving one tag twice, and PNGs with colour profiles. Small writers in
 * the anonymous namespace lay out numbers, PNG chunks and ISO boxes, and the builders join them.
 * Some builders start from a sound file encoded by OpenCV or libheif and patch bytes at known
 * offsets. hostileFiles gathers a named set of these files.
 */
#include "hostile_files.h"

#include <cstdio>

#include <zlib.h>

#include <opencv2/imgcodecs.hpp>

#include "heif_files.h"
#include "test_images.h"

namespace {

// `value` in `bytes` bytes; bytes beyond the eighth are zero.
void appendNumber(FileBytes& out, std::uint64_t value, int bytes, bool bigEndian)
{
    // Little-endian writes the lowest byte first and big-endian the highest. A shift of 64 or more
    // is undefined in C++, so those bytes are written as zero. Example: 0x0112 in two
    // little-endian bytes gives 0x12, 0x01.
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out.push_back(shift < 64 ? static_cast<unsigned char>(value >> shift) : 0);
    }
}

void appendText(FileBytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

FileBytes encoded(const char* extension, const cv::Mat& pixels, const std::vector<int>& parameters = {})
{
    FileBytes bytes;
    cv::imencode(extension, pixels, bytes, parameters);
    return bytes;
}

// A PNG chunk: its length, type, data and the CRC of type and data.
FileBytes pngChunk(const std::string& type, const FileBytes& data)
{
    // The CRC covers the four type letters and the data but not the length, and the length counts
    // only the data.
    FileBytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    FileBytes chunk;
    appendNumber(chunk, data.size(), 4, true);
    chunk.insert(chunk.end(), body.begin(), body.end());
    appendNumber(chunk, crc32(0, body.data(), static_cast<uInt>(body.size())), 4, true);
    return chunk;
}

// `png` with `chunk` right after its header chunk.
FileBytes withChunkAfterHeader(FileBytes png, const FileBytes& chunk)
{
    // The 8-byte signature, then IHDR's length, type, 13 data bytes and CRC, make 33 bytes: the
    // first offset at which a second chunk can go.
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
    return png;
}

// An iCCP chunk's data: the profile's name and its zero, compression 0, the zlib stream.
FileBytes iccpData(const FileBytes& stream)
{
    FileBytes data;
    // "ICC Profile" is 11 letters, followed by its terminating zero and compression byte 0 (zlib),
    // 13 bytes in all. The explicit length keeps the zeros.
    appendText(data, std::string("ICC Profile\0\0", 13));
    data.insert(data.end(), stream.begin(), stream.end());
    return data;
}

// A box: its size, type and payload; a full box puts its version and flags first.
FileBytes box(const char* type, const FileBytes& payload)
{
    FileBytes out;
    // The size counts its own four bytes and the four type letters as well as the payload; the
    // type must be exactly four letters.
    appendNumber(out, 8 + payload.size(), 4, true);
    appendText(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

FileBytes fullBox(const char* type, int version, const FileBytes& payload)
{
    FileBytes body;
    // The version goes in the top byte of the first 32 bits, and the flags are all zero.
    appendNumber(body, static_cast<std::uint64_t>(version) << 24, 4, true);
    body.insert(body.end(), payload.begin(), payload.end());
    return box(type, body);
}

FileBytes joined(std::initializer_list<FileBytes> parts)
{
    FileBytes out;
    for (const FileBytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

FileBytes numbers(std::initializer_list<std::pair<std::uint64_t, int>> values)
{
    FileBytes out;
    // Each pair is a value and its width in bytes, written big-endian as ISO boxes and HEIF item
    // data require.
    for (const auto& [value, bytes] : values)
        appendNumber(out, value, bytes, true);
    return out;
}

FileBytes itemInfo(std::uint16_t id, const char* type)
{
    // This is an infe of version 2: the 16-bit item ID, protection index 0, then the four-letter
    // item type.
    FileBytes payload = numbers({{id, 2}, {0, 2}});
    appendText(payload, type);
    payload.push_back(0); // an empty name
    return fullBox("infe", 2, payload);
}

} // namespace

FileBytes jpegWithOrientationTwice(const cv::Mat& pixels, int first, int second)
{
    // EXIF as a little-endian TIFF structure: one directory of two Orientation entries.
    FileBytes exif{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    appendNumber(exif, 2, 2, false);
    // Each 12-byte entry is a tag, a type, a count of 1 and the value. Because the order is
    // little-endian, the SHORT value lands in the first two bytes of its 4-byte field.
    for (const int orientation : {first, second}) {
        appendNumber(exif, 0x0112, 2, false); // Orientation
        appendNumber(exif, 3, 2, false);      // SHORT
        appendNumber(exif, 1, 4, false);
        appendNumber(exif, static_cast<std::uint64_t>(orientation), 4, false);
    }
    // A next-directory offset of zero ends the chain.
    appendNumber(exif, 0, 4, false);

    FileBytes segment{0xff, 0xe1};
    // A segment length counts its own two bytes but not the marker.
    appendNumber(segment, 2 + exif.size(), 2, true);
    segment.insert(segment.end(), exif.begin(), exif.end());
    FileBytes jpeg = encoded(".jpg", pixels);
    // Inserted just after the start-of-image marker, so this APP1 comes before every segment
    // OpenCV wrote.
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

FileBytes tiffClaimingSize(std::uint32_t width, std::uint32_t height, TiffSizeClaim claim)
{
    struct Entry {
        std::uint16_t tag, type;
        std::uint64_t value;
    };
    // TIFF field types: 3 is 16-bit unsigned, 4 is 32-bit unsigned, 9 is 32-bit signed.
    constexpr std::uint16_t kShort = 3, kLong = 4, kSignedLong = 9;
    std::vector<Entry> entries;
    entries.push_back({256, claim == TiffSizeClaim::SignedLong ? kSignedLong : kLong, width});
    if (claim == TiffSizeClaim::WidthGivenTwice)
        entries.push_back({256, kLong, 4});
    const bool big = claim == TiffSizeClaim::BigTiff;
    const std::size_t entrySize = big ? 20 : 12, countSize = big ? 8 : 2, offsetSize = big ? 8 : 4;
    const std::size_t headerSize = big ? 16 : 8;
    // Eight entries follow the width entries, making 9 in all, or 10 when the width is given
    // twice.
    const std::size_t entryCount = entries.size() + 8;
    // The strip sits right after the directory and its next-directory offset. A classic TIFF with
    // one width entry gives 8 + 2 + 9 * 12 + 4 = 122, and 134 with two; a BigTIFF gives 16 + 8 + 9
    // * 20 + 8 = 212.
    const std::uint64_t strip = headerSize + countSize + entryCount * entrySize + offsetSize;
    entries.insert(entries.end(), {{257, kLong, height},
                                   {258, kShort, 8},
                                   {259, kShort, 1},  // no compression
                                   {262, kShort, 1},  // grey, black is zero
                                   {273, kLong, strip},
                                   {277, kShort, 1},
                                   {278, kLong, height},
                                   {279, kLong, 16}}); // the strip's bytes: far fewer than claimed

    FileBytes out{'I', 'I'};
    // 42 marks a classic TIFF and 43 a BigTIFF, whose header adds the offset size 8 and a zero
    // before an 8-byte first-directory offset.
    appendNumber(out, big ? 43 : 42, 2, false);
    if (big) {
        appendNumber(out, 8, 2, false); // the size of offsets
        appendNumber(out, 0, 2, false);
    }
    appendNumber(out, headerSize, offsetSize, false);
    appendNumber(out, entryCount, static_cast<int>(countSize), false);
    for (const Entry& entry : entries) {
        appendNumber(out, entry.tag, 2, false);
        appendNumber(out, entry.type, 2, false);
        // The count field is as wide as an offset, 4 or 8 bytes. Each value sits at the start of a
        // field of that width and is padded with zeros.
        appendNumber(out, 1, static_cast<int>(offsetSize), false);
        appendNumber(out, entry.value, entry.type == kShort ? 2 : 4, false);
        appendNumber(out, 0, static_cast<int>(offsetSize) - (entry.type == kShort ? 2 : 4), false);
    }
    appendNumber(out, 0, static_cast<int>(offsetSize), false);
    // Only 16 strip bytes follow, against the 65537 * 4000 = 262,148,000 the tags claim.
    out.resize(out.size() + 16, 0x80);
    return out;
}

FileBytes ppmWithFtypComment()
{
    FileBytes out;
    // The '#' opens a PNM comment and puts "ftyp" at offsets 4 to 7, where an ISO file's first box
    // has its type.
    appendText(out, "P6\n#ftypqt  ");
    appendText(out, std::string(960, 'x'));
    // After the comment come 4 x 4 pixels with maximum 255, then 48 RGB samples 0, 5, ..., 235.
    appendText(out, "\n4 4\n255\n");
    for (int i = 0; i < 4 * 4 * 3; ++i)
        out.push_back(static_cast<unsigned char>(i * 5));
    return out;
}

FileBytes heicWithOverlayTile(std::uint32_t width, std::uint32_t height)
{
    // Item 1, the primary: a grid of one row and column, 24 x 16 (its data, 8
    // bytes in the idat box). Item 2, its tile: an overlay of no inputs on a
    // width x height canvas (32-bit sizes, 18 bytes after the grid's).
    const FileBytes grid = numbers({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {24, 2}, {16, 2}});
    // The grid above is version 0, flags 0 for 16-bit sizes, rows and columns less one both 0, and
    // output 24 x 16. The overlay is version 0, flags 1 for 32-bit canvas sizes, an 8-byte
    // all-zero fill colour, then the canvas size.
    const FileBytes overlay = numbers({{0, 1}, {1, 1}, {0, 8}, {width, 4}, {height, 4}});
    // Both items get this same 24 x 16 size property, so the overlay's canvas contradicts its own
    // stated size.
    const FileBytes size24x16 = fullBox("ispe", 0, numbers({{24, 4}, {16, 4}}));
    // meta holds a 'pict' handler with an empty name, item 1 as primary, infos for both items, and
    // a dimg reference giving item 1 its single input, item 2. In ipma, 0x81 and 0x82 give item 1
    // property 1 and item 2 property 2, each marked essential. In iloc, 0x44 sets 4-byte offsets
    // and lengths. Construction method 1 takes each item's bytes from idat, and item 2 starts at
    // offset 8, where the grid ends.
    const FileBytes meta = fullBox(
        "meta", 0,
        joined({fullBox("hdlr", 0, joined({numbers({{0, 4}}), FileBytes{'p', 'i', 'c', 't'}, numbers({{0, 12}, {0, 1}})})),
                fullBox("pitm", 0, numbers({{1, 2}})),
                fullBox("iinf", 0, joined({numbers({{2, 2}}), itemInfo(1, "grid"), itemInfo(2, "iovl")})),
                fullBox("iref", 0, box("dimg", numbers({{1, 2}, {1, 2}, {2, 2}}))),
                box("iprp", joined({box("ipco", joined({size24x16, size24x16})),
                                    fullBox("ipma", 0, numbers({{2, 4}, {1, 2}, {1, 1}, {0x81, 1}, {2, 2}, {1, 1}, {0x82, 1}}))})),
                // Version 1: 4-byte offsets and lengths, no base offset; each item one extent in the idat box.
                fullBox("iloc", 1,
                        numbers({{0x44, 1}, {0, 1}, {2, 2},
                                 {1, 2}, {1, 2}, {0, 2}, {1, 2}, {0, 4}, {grid.size(), 4},
                                 {2, 2}, {1, 2}, {0, 2}, {1, 2}, {grid.size(), 4}, {overlay.size(), 4}})),
                box("idat", joined({grid, overlay}))}));
    // The major brand is heic, the minor version 0, and the compatible brands mif1 and heic.
    FileBytes ftyp;
    appendText(ftyp, "heic");
    appendNumber(ftyp, 0, 4, true);
    appendText(ftyp, "mif1heic");
    return joined({box("ftyp", ftyp), meta});
}

FileBytes heicLargerThanStated(cv::Size encoded)
{
    const std::string path = cv::tempfile(".heic");
    // A real HEVC file holding a picture of the encoded size, written with default HeifContents.
    writeHeifFile(path, samplePhotoRegion(encoded.height, encoded.width), {});
    FileBytes heic = readBytes(path);
    std::remove(path.c_str());
    // Each ispe has its type at `at`, version and flags in the next four bytes, then width and
    // height in four bytes each from at + 8. Those eight bytes become 24 and 16 at the same
    // length, so box sizes and the later offsets found stay valid.
    for (const std::size_t at : offsetsOf(heic, "ispe")) {
        heic.erase(heic.begin() + static_cast<std::ptrdiff_t>(at + 8), heic.begin() + static_cast<std::ptrdiff_t>(at + 16));
        const FileBytes stated = numbers({{24, 4}, {16, 4}});
        heic.insert(heic.begin() + static_cast<std::ptrdiff_t>(at + 8), stated.begin(), stated.end());
    }
    return heic;
}

FileBytes pngWithBrokenIccProfile(const cv::Mat& pixels)
{
    // A zlib header, then bytes that are no deflate stream.
    const FileBytes broken{0x78, 0x9c, 0xff, 0xff, 0xff, 0xff, 0x13, 0x37, 0x00, 0x42, 0xde, 0xad};
    // The chunk goes right after IHDR, ahead of the image data, as PNG requires for iCCP.
    return withChunkAfterHeader(encoded(".png", pixels), pngChunk("iCCP", iccpData(broken)));
}

FileBytes pngWithIccProfile(const cv::Mat& pixels, const std::string& profile)
{
    // compressBound gives the largest output compress can produce; compress then sets size to what
    // it wrote, and the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    FileBytes stream(size);
    compress(stream.data(), &size, reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()));
    stream.resize(size);
    return withChunkAfterHeader(encoded(".png", pixels), pngChunk("iCCP", iccpData(stream)));
}

FileBytes jpegClaimingSize(std::uint16_t width, std::uint16_t height)
{
    FileBytes jpeg = encoded(".jpg", samplePhotoRegion(16, 16), {cv::IMWRITE_JPEG_QUALITY, 50});
    // offsetOf throws when there is no baseline frame marker FF C0. The marker is followed by a
    // 2-byte length and the precision, so height is at +5 and width at +7, big-endian; 30000 is
    // written as 0x75 0x30.
    const std::size_t frame = offsetOf(jpeg, "\xff\xc0"); // its precision, then height and width
    jpeg[frame + 5] = static_cast<unsigned char>(height >> 8);
    jpeg[frame + 6] = static_cast<unsigned char>(height);
    jpeg[frame + 7] = static_cast<unsigned char>(width >> 8);
    jpeg[frame + 8] = static_cast<unsigned char>(width);
    return jpeg;
}

FileBytes runLengthBmpClaimingSize(std::uint32_t width, std::uint32_t height)
{
    // A 14-byte file header, a 40-byte info header and 256 four-byte palette entries give 1078,
    // where the pixel data starts.
    constexpr std::uint32_t kColours = 256;
    constexpr std::uint32_t kOffset = 14 + 40 + 4 * kColours;
    const FileBytes endOfBitmap{0, 1};
    FileBytes out{'B', 'M'};
    // The file size is 1080, the data offset plus two bytes of pixel data. Then come a reserved 0,
    // the data offset, and the info header's size, width and height.
    for (const std::uint64_t value : {std::uint64_t{kOffset + 2}, std::uint64_t{0}, std::uint64_t{kOffset},
                                      std::uint64_t{40}, std::uint64_t{width}, std::uint64_t{height}})
        appendNumber(out, value, 4, false);
    appendNumber(out, 1, 2, false); // planes
    appendNumber(out, 8, 2, false); // bits per pixel
    // Compression 1 (RLE8), 2 bytes of image data, 2835 pixels a metre both ways (about 72 an
    // inch), 256 palette colours, and 0 important colours, which means all of them.
    for (const std::uint64_t value : {std::uint64_t{1} /* RLE8 */, std::uint64_t{2}, std::uint64_t{2835},
                                      std::uint64_t{2835}, std::uint64_t{kColours}, std::uint64_t{0}})
        appendNumber(out, value, 4, false);
    // A grey palette: entry i holds blue, green and red all equal to i, then a zero byte.
    for (std::uint32_t i = 0; i < kColours; ++i)
        appendNumber(out, i * 0x010101u, 4, false);
    // The RLE8 escape 0, 1 ends the bitmap at once, so two bytes stand for all width * height
    // pixels.
    out.insert(out.end(), endOfBitmap.begin(), endOfBitmap.end());
    return out;
}

std::vector<HostileFile> hostileFiles()
{
    const cv::Mat photo = samplePhotoRegion(32, 48);
    // The claimed sizes are those the refusal tests use, here written under file names.
    return {
        {"orientation-twice.jpg", jpegWithOrientationTwice(photo, 6, 8)},
        {"signed-long-width.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::SignedLong)},
        {"width-given-twice.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::WidthGivenTwice)},
        {"big-tiff.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::BigTiff)},
        {"ftyp-comment.ppm", ppmWithFtypComment()},
        {"overlay-tile.heic", heicWithOverlayTile(30000, 30000)},
        {"larger-than-stated.heic", heicLargerThanStated(cv::Size(64, 48))},
        {"far-larger-than-stated.heic", heicLargerThanStated(cv::Size(64, 1024))},
        {"broken-profile.png", pngWithBrokenIccProfile(photo)},
        {"huge-frame.jpg", jpegClaimingSize(30000, 30000)},
        {"huge-run-length.bmp", runLengthBmpClaimingSize(30000, 30000)},
    };
}
