// Files made to get past the checks (see hostile_files.h): each is refused
// from its header or its structure before a decoder takes it, or read soundly.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "hostile_files.h"
#include "image_file.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace {

constexpr std::uint64_t kOneGigabyte = 1ull << 30;
constexpr std::uint64_t kPlenty = 1ull << 40;

struct Refusal {
    const char* what;
    FileBytes bytes;
    ImageReadOptions options;
    ImageReadFailure failure;
    const char* error; // its start
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

class HostileRefusalTest : public testing::TestWithParam<Refusal> {};

FileBytes openExrFile()
{
    cv::Mat colour;
    samplePhotoRegion(8, 12).convertTo(colour, CV_32F, 1.0 / 255.0);
    FileBytes bytes;
    cv::imencode(".exr", colour, bytes);
    return bytes;
}

std::vector<Refusal> refusals()
{
    const ImageReadOptions oneGigabyte{.availableMemory = kOneGigabyte};
    const ImageReadOptions plenty{.availableMemory = kPlenty};
    const char* const tiffTooLarge = "The image is too large: 65537 x 4000 pixels need about ";
    return {
        {"TiffWidthAsSignedLong", tiffClaimingSize(65537, 4000, TiffSizeClaim::SignedLong), oneGigabyte,
         ImageReadFailure::TooLarge, tiffTooLarge},
        {"TiffWidthGivenTwice", tiffClaimingSize(65537, 4000, TiffSizeClaim::WidthGivenTwice), oneGigabyte,
         ImageReadFailure::TooLarge, tiffTooLarge},
        {"BigTiff", tiffClaimingSize(65537, 4000, TiffSizeClaim::BigTiff), oneGigabyte, ImageReadFailure::TooLarge,
         tiffTooLarge},
        {"JpegFrameBeyondTheBudget", jpegClaimingSize(30000, 30000), oneGigabyte, ImageReadFailure::TooLarge,
         "The image is too large: 30000 x 30000 pixels need about 9.2 GiB of memory to read; 1.0 GiB available"},
        // Within the memory, the damage check stops at the first sign of damage: the data ends before the frame.
        {"JpegFrameWithinTheMemory", jpegClaimingSize(30000, 30000), plenty, ImageReadFailure::Damaged,
         "The file is damaged: its JPEG data is corrupt (premature end of data segment)"},
        {"RunLengthBmpBeyondTheBudget", runLengthBmpClaimingSize(30000, 30000), oneGigabyte,
         ImageReadFailure::TooLarge, "The image is too large: 30000 x 30000 pixels need about 6.7 GiB"},
        {"RunLengthBmpBeyondTheCallersSay", runLengthBmpClaimingSize(30000, 30000),
         {.availableMemory = kPlenty, .sizeCheck = [](cv::Size size) {
              return size.area() > 1000000 ? std::string("Not enough memory for this run") : std::string();
          }},
         ImageReadFailure::TooLarge, "Not enough memory for this run"},
        {"HeifOverlayTile", heicWithOverlayTile(30000, 30000), plenty, ImageReadFailure::Damaged,
         "The file is damaged: its HEIF image of 24 x 16 pixels has a part of 30000 x 30000 pixels"},
        {"HeifDecodingToAnotherSize", heicLargerThanStated(cv::Size(64, 48)), plenty, ImageReadFailure::Damaged,
         "The file is damaged: its HEIF data holds 64 x 48 pixels where its header says 24 x 16"},
        {"HeifCodedFarLarger", heicLargerThanStated(cv::Size(64, 1024)), plenty, ImageReadFailure::Damaged,
         "The file is damaged: its HEIF image of 24 x 16 pixels has a part of 64 x 1024 pixels"},
        {"EstimateBeyondAnyCount", {}, plenty, ImageReadFailure::TooLarge,
         "The image is too large: 2147483647 x 2147483647 pixels; at most 1073741824 pixels can be read"},
        {"UnknownContainer", FileBytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, plenty,
         ImageReadFailure::Unreadable, "Cannot read the file as an image"},
        // A sound one: OpenEXR's reader trusts attribute sizes, so none is read.
        {"OpenExr", openExrFile(), plenty, ImageReadFailure::Unreadable,
         "Cannot read the file as an image: OpenEXR files are not read"},
        {"KnownContainerWithoutASize", FileBytes{'P', '6', '\n', '#', ' ', 'n', 'o', ' ', 's', 'i', 'z', 'e'}, plenty,
         ImageReadFailure::Damaged, "The file is damaged: its PNM header does not give the image's size"},
    };
}

} // namespace

TEST_P(HostileRefusalTest, IsRefusedBeforeAnyDecoding)
{
    Refusal refusal = GetParam();
    if (refusal.bytes.empty()) { // a header claiming the largest size a PNG holds
        const TempFolder folder("hostile-estimate");
        writePngClaimingSize(folder / "largest.png", 2147483647u, 2147483647u);
        refusal.bytes = readBytes(folder / "largest.png");
    }
    const ImageReading reading = readImageData(refusal.bytes, refusal.options);
    EXPECT_EQ(reading.failure, refusal.failure);
    EXPECT_TRUE(reading.image.empty());
    EXPECT_EQ(reading.error.rfind(refusal.error, 0), 0u) << reading.error;
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, HostileRefusalTest, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.what; });

// A file whose comment puts "ftyp" where a movie's first box has it is read as
// the image it is; no metadata reader for movies is let near it.
TEST(HostileFileTest, ImageWithAMoviesSignatureReadsAsTheImage)
{
    const ImageReading reading = readImageData(ppmWithFtypComment());
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.image.pixels.size(), cv::Size(4, 4));
    EXPECT_EQ(reading.warning, "");
    EXPECT_TRUE(reading.image.metadata.empty());
}

// A colour profile that is no ICC profile (here, what a broken zlib stream
// leaves) is left out with a warning; the picture still reads.
TEST(HostileFileTest, BrokenColourProfileIsLeftOutWithAWarning)
{
    const cv::Mat photo = samplePhotoRegion(16, 24);
    const ImageReading reading = readImageData(pngWithBrokenIccProfile(photo));
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(cv::norm(reading.image.pixels, photo, cv::NORM_INF), 0.0);
    EXPECT_EQ(reading.image.metadata.iccProfile, "");
    EXPECT_NE(reading.warning, "");
}
