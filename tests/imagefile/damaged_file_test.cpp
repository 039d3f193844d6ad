// Files that are cut short, corrupt, or larger than can be held, HEIF ones
// too: refused with the reason before their pixels are decoded, never filled in.
#include <gtest/gtest.h>

#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "damaged_files.h"
#include "heif_files.h"
#include "hostile_files.h"
#include "image_file.h"
#include "image_header.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace {

// Encodes through OpenCV; a failed encode is reported with the extension and yields empty bytes,
// which the later checks then reject.
FileBytes encoded(const char* extension, const cv::Mat& pixels, const std::vector<int>& parameters = {})
{
    FileBytes bytes;
    EXPECT_TRUE(cv::imencode(extension, pixels, bytes, parameters)) << extension;
    return bytes;
}

// The HEIF file with one of the boxes in its meta box given twice.
FileBytes withMetaBoxTwice(const FileBytes& heif, const std::string& type)
{
    // Reads the big-endian 32-bit box size starting at the given offset, e.g. 00 00 01 2C gives
    // 300.
    const auto sizeAt = [&heif](std::size_t at) {
        return std::size_t{heif[at]} << 24 | std::size_t{heif[at + 1]} << 16 | std::size_t{heif[at + 2]} << 8 | heif[at + 3];
    };
    // A box's size field sits in the 4 bytes before its type, so this is where the box starts; the
    // first match of the type is taken.
    const std::size_t box = offsetOf(heif, type) - 4;
    const std::size_t meta = offsetOf(heif, "meta") - 4;
    FileBytes twice = heif;
    // The copy goes right after the original, still inside meta; meta starts before it, so the
    // offset found for meta stays valid after the insertion.
    twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(box + sizeAt(box)), heif.begin() + static_cast<std::ptrdiff_t>(box),
                 heif.begin() + static_cast<std::ptrdiff_t>(box + sizeAt(box)));
    // Meta grows by exactly the copied box's size, written back big-endian over its size field.
    const std::size_t metaSize = sizeAt(meta) + sizeAt(box);
    for (int i = 0; i < 4; ++i)
        twice[meta + i] = static_cast<unsigned char>(metaSize >> (24 - 8 * i));
    return twice;
}

// Adds an alpha channel so the encoders write their four-channel variants.
cv::Mat withAlpha(const cv::Mat& colour)
{
    cv::Mat result;
    cv::cvtColor(colour, result, cv::COLOR_BGR2BGRA);
    return result;
}

class DamagedFileTest : public testing::Test {
protected:
    DamagedFileTest()
        : folder(std::string("damaged-") + testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    // Writes the bytes to a file in the test's folder and reads them back through the normal file
    // path.
    ImageReading readBack(const std::string& name, const FileBytes& bytes, const ImageReadOptions& options = {}) const
    {
        writeBytes(folder / name, bytes);
        return readImageFile(folder / name, options);
    }

    TempFolder folder;
    const cv::Mat photo = samplePhotoRegion(48, 64);
};

} // namespace

TEST(ImageHeaderTest, GivesTheSizeOfEachFormatBeforeDecoding)
{
    const cv::Mat colour = samplePhotoRegion(23, 37); // odd sizes catch a swapped or rounded field
    cv::Mat deep, grey, real;
    // 257 maps 0-255 onto the full 16-bit range: 255 x 257 = 65535.
    colour.convertTo(deep, CV_16U, 257.0);
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // Floats in 0 to 1 for the formats that store 32-bit samples.
    colour.convertTo(real, CV_32F, 1.0 / 255.0);
    // Each case names itself for failure messages and gives the sample width its header must
    // report.
    const struct {
        const char* what;
        FileBytes bytes;
        int bytesPerSample;
    } files[] = {
        {"PNG", encoded(".png", colour), 1},
        {"16-bit PNG", encoded(".png", deep), 2},
        {"JPEG", encoded(".jpg", colour), 1},
        {"progressive JPEG", encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 1},
        {"BMP", encoded(".bmp", colour), 1},
        {"BMP with alpha", encoded(".bmp", withAlpha(colour)), 1},
        {"TIFF", encoded(".tif", colour), 1},
        {"16-bit TIFF", encoded(".tif", deep), 2},
        {"float TIFF", encoded(".tif", real), 4},
        {"TIFF with the width as SLONG", tiffClaimingSize(37, 23, TiffSizeClaim::SignedLong), 1},
        {"TIFF with the width twice", tiffClaimingSize(37, 23, TiffSizeClaim::WidthGivenTwice), 1},
        {"BigTIFF", tiffClaimingSize(37, 23, TiffSizeClaim::BigTiff), 1},
        {"lossy WebP", encoded(".webp", colour), 1},
        {"lossless WebP", encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101}), 1},
        {"WebP with alpha", encoded(".webp", withAlpha(colour)), 1},
        {"binary PPM", encoded(".ppm", colour), 1},
        {"text PGM", encoded(".pgm", grey, {cv::IMWRITE_PXM_BINARY, 0}), 1},
        {"16-bit PPM", encoded(".ppm", deep), 2},
        {"PBM", encoded(".pbm", grey), 1},
        {"PAM", encoded(".pam", withAlpha(colour)), 1},
        {"PFM", encoded(".pfm", real), 4},
        {"Sun raster", encoded(".ras", colour), 1},
        {"Radiance", encoded(".hdr", real), 4},
    };
    for (const auto& file : files) {
        const std::optional<ImageHeader> header = readImageHeader(file.bytes);
        ASSERT_TRUE(header.has_value()) << file.what;
        // cv::Size takes the width first: 37 columns by 23 rows.
        EXPECT_EQ(header->size, cv::Size(37, 23)) << file.what;
        EXPECT_EQ(header->bytesPerSample, file.bytesPerSample) << file.what;
    }
    // JPEG 2000 wants a few more pixels for its resolution levels.
    const std::optional<ImageHeader> jpeg2000 = readImageHeader(encoded(".jp2", samplePhotoRegion(64, 72)));
    ASSERT_TRUE(jpeg2000.has_value());
    EXPECT_EQ(jpeg2000->size, cv::Size(72, 64));

    // Text in no known format, and a PNG cut to 1 % of its length, give no header rather than a
    // guess.
    EXPECT_FALSE(readImageHeader(FileBytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}).has_value());
    EXPECT_FALSE(readImageHeader(truncated(encoded(".png", colour), 0.01)).has_value());
}

// What decoding takes beyond the image: JPEG's coefficients, 64 of 2 bytes per
// 8 x 8 block (37 x 23 at 4:2:0 is 3 x 2 MCUs of 16 x 16: 24 luma blocks and 6
// of each chroma plane); and estimates that stop at the largest count.
TEST(ImageHeaderTest, EstimatesWhatDecodingTakesWithoutOverflow)
{
    const std::optional<ImageHeader> jpeg = readImageHeader(encoded(".jpg", samplePhotoRegion(23, 37))); // 4:2:0
    ASSERT_TRUE(jpeg.has_value());
    // 36 blocks of 128 bytes each is 4608 bytes.
    EXPECT_EQ(jpeg->workingBytes, 36u * 128u);
    // Traced: 37 x 23 x 4 x 2 = 6808, plus the 4608 bytes of coefficients, is 11416 bytes.
    EXPECT_EQ(decodingBytes(*jpeg), 37u * 23u * 4u * 2u + 36u * 128u);

    const ImageHeader absurd{cv::Size(INT32_MAX, INT32_MAX), 8, 65535, ~0ull};
    // Multiplying these fields would overflow 64 bits; the estimate stops at the largest value
    // instead of wrapping to a small one.
    EXPECT_EQ(decodingBytes(absurd), ~0ull);
}

// A header claiming more pixels than memory holds, or than the caller takes,
// refuses the file before decoding: the files below hold almost no pixel
// data, so a decoder would have failed on them.
TEST_F(DamagedFileTest, ImagesTooLargeAreRefusedFromTheirHeader)
{
    writePngClaimingSize(folder / "huge.png", 60000, 60000);
    // 2048 x 2049 is 4196352 pixels, just above 2048 x 2048 = 4194304, while square.png sits
    // exactly at that limit.
    writePngClaimingSize(folder / "tall.png", 2048, 2049);
    writePngClaimingSize(folder / "square.png", 2048, 2048);
    writeHeifFile(folder / "sound.heic", photo, {});
    const FileBytes heic = readBytes(folder / "sound.heic");
    // Every image's size (libheif stores small images as a grid of one tile), after version and flags.
    const auto writeHeicClaimingSize = [&](const std::string& name, std::uint32_t width, std::uint32_t height) {
        FileBytes claiming = heic;
        // Each ispe match is the offset of its type; +4 holds version and flags, +8 the width and
        // +12 the height, each written big-endian.
        for (const std::size_t box : offsetsOf(heic, "ispe")) {
            for (std::size_t i = 0; i < 4; ++i) {
                claiming.at(box + 8 + i) = static_cast<unsigned char>(width >> (24 - 8 * i));
                claiming.at(box + 12 + i) = static_cast<unsigned char>(height >> (24 - 8 * i));
            }
        }
        writeBytes(folder / name, claiming);
    };
    writeHeicClaimingSize("huge.heic", 60000, 60000);
    writeHeicClaimingSize("tall.heic", 2048, 2049);

    // 2048 x 2048 pixels.
    const long long desktopLimit = 4194304;
    // 1 TiB, so memory never decides the cases that pass it.
    const std::uint64_t plenty = 1ull << 40;
    // Options give maxPixels, then available memory in bytes. With 0 pixels the caller sets no
    // limit, yet 60000 x 60000 still exceeds the 1073741824 that can be read. 10000000 bytes is
    // reported as 9.5 MiB. For HEIF, libheif's own message leaves the size unknown.
    const struct {
        const char* name;
        ImageReadOptions options;
        const char* error; // the start of it
        cv::Size size;
    } refusals[] = {
        {"huge.png", {}, "The image is too large: 60000 x 60000 pixels", cv::Size(60000, 60000)},
        {"huge.png", {0, plenty}, "The image is too large: 60000 x 60000 pixels; at most 1073741824 pixels can be read",
         cv::Size(60000, 60000)},
        {"tall.png", {0, 10000000},
         "The image is too large: 2048 x 2049 pixels need about 32 MiB of memory to read; 9.5 MiB available",
         cv::Size(2048, 2049)},
        {"huge.heic", {}, "The image is too large: Image size 60000x60000 exceeds the maximum", cv::Size()},
        {"tall.png", {desktopLimit, plenty},
         "The image is too large: 2048 x 2049 pixels; at most 4194304 pixels are accepted", cv::Size(2048, 2049)},
        {"tall.heic", {desktopLimit, plenty},
         "The image is too large: 2048 x 2049 pixels; at most 4194304 pixels are accepted", cv::Size(2048, 2049)},
    };
    for (const auto& refusal : refusals) {
        const ImageReading reading = readImageFile(folder / refusal.name, refusal.options);
        EXPECT_EQ(reading.failure, ImageReadFailure::TooLarge) << refusal.name;
        // rfind at position 0 can match only a prefix, so this checks that the error starts with
        // the expected text.
        EXPECT_EQ(reading.error.rfind(refusal.error, 0), 0u) << reading.error;
        // The size is reported even on refusal when the header gave it.
        EXPECT_EQ(reading.size, refusal.size) << refusal.name;
    }
    // Within the limit the decoder has its say, and finds the pixels missing.
    EXPECT_EQ(readImageFile(folder / "square.png", {.maxPixels = desktopLimit}).failure, ImageReadFailure::Unreadable);
}

TEST_F(DamagedFileTest, TruncatedAndCorruptFilesAreRefusedWithTheReason)
{
    const FileBytes jpeg = encoded(".jpg", photo);
    const FileBytes png = encoded(".png", photo);
    const std::size_t scan = offsetOf(jpeg, "\xff\xda"); // the JPEG's entropy-coded data follows
    // 40 bytes past the IDAT type lands inside the compressed pixel data.
    const std::size_t pixelData = offsetOf(png, "IDAT") + 40;
    writeHeifFile(folder / "sound.heic", photo, {});
    const FileBytes heic = readBytes(folder / "sound.heic");
    FileBytes heicWithoutLocations = heic;
    // Renaming the iloc box to ilox leaves the items with no recorded locations.
    std::copy_n("ilox", 4, heicWithoutLocations.begin() + static_cast<std::ptrdiff_t>(offsetOf(heic, "iloc")));
    // garbled.jpg inverts two adjacent bytes 300 bytes into the scan; no-end.png drops the last 12
    // bytes, the IEND chunk's length, type and CRC.
    const struct {
        const char* name;
        FileBytes bytes;
        const char* reason;
    } damages[] = {
        {"cut.jpg", truncated(jpeg, 0.6), "The file is truncated: its JPEG data ends early"},
        {"cut-progressive.jpg", truncated(encoded(".jpg", photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 0.8),
         "The file is truncated: its JPEG data ends early"},
        {"garbled.jpg", flipped(flipped(jpeg, scan + 300), scan + 301), "The file is damaged: its JPEG data is corrupt"},
        {"cut.png", truncated(png, 0.6), "The file is truncated: its PNG data ends early"},
        {"no-end.png", truncated(png, (png.size() - 12.0) / png.size()), "The file is truncated"},
        {"flipped.png", flipped(png, pixelData), "The file is damaged: the checksum of its IDAT chunk does not match"},
        {"cut.bmp", truncated(encoded(".bmp", photo), 0.9), "The file is truncated: its BMP data ends early"},
        {"cut.webp", truncated(encoded(".webp", photo), 0.9), "The file is truncated: its WebP data ends early"},
        {"cut.heic", truncated(heic, 0.7), "The file is truncated: its HEIF data ends early"},
        {"header-only.heic", truncated(heic, 0.1), "The file is "},
        {"no-locations.heic", heicWithoutLocations, "The file is damaged: "}, // where its image data lies
        // Given twice, libheif and the checks before it could each take another one.
        {"primary-twice.heic", withMetaBoxTwice(heic, "pitm"), "The file is damaged: its HEIF items are numbered twice"},
        {"properties-twice.heic", withMetaBoxTwice(heic, "iprp"), "The file is damaged: its HEIF items are numbered twice"},
        {"locations-twice.heic", withMetaBoxTwice(heic, "iloc"), "The file is damaged: its HEIF items are numbered twice"},
    };
    for (const auto& damage : damages) {
        const ImageReading reading = readBack(damage.name, damage.bytes);
        // Damage yields no image at all, not a partly filled one.
        EXPECT_TRUE(reading.image.empty()) << damage.name;
        EXPECT_EQ(reading.failure, ImageReadFailure::Damaged) << damage.name;
        EXPECT_EQ(reading.error.rfind(damage.reason, 0), 0u) << damage.name << ": " << reading.error;
        // The reason must stay on a single line.
        EXPECT_EQ(reading.error.find('\n'), std::string::npos) << reading.error;
    }
}

// What is not damage: bytes after the end of a JPEG (some cameras append
// data there), and a bad checksum on a PNG chunk that holds no pixels.
TEST_F(DamagedFileTest, SoundPixelsReadWhateverFollowsOrSurroundsThem)
{
    FileBytes trailing = encoded(".jpg", photo);
    // Arbitrary bytes, a NUL among them, appended after the encoder's output.
    trailing.insert(trailing.end(), {'t', 'r', 'a', 'i', 'l', 'e', 'r', 0, 1, 2});
    FileBytes png = encoded(".png", photo);
    // A tEXt chunk: length 4, its type, data "a", NUL, "bc", and a CRC of de ad be ef that does
    // not match it.
    const FileBytes text = {0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 0xde, 0xad, 0xbe, 0xef};
    // Inserted before the IDAT chunk's length field, 4 bytes before its type, so it sits between
    // whole chunks.
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(offsetOf(png, "IDAT") - 4), text.begin(), text.end());
    const struct {
        const char* name;
        FileBytes bytes;
    } files[] = {{"trailing.jpg", trailing}, {"bad-text-checksum.png", png}};
    for (const auto& file : files) {
        const ImageReading reading = readBack(file.name, file.bytes);
        EXPECT_EQ(reading.error, "") << file.name;
        // Mean absolute difference per sample of at most 3 levels allows for JPEG's loss while
        // catching a wrong or shifted image.
        EXPECT_LE(cv::norm(reading.image.pixels, photo, cv::NORM_L1) / static_cast<double>(photo.total() * 3), 3.0)
            << file.name;
    }
}
