// What the writer puts in a file beyond the pixels, where a reader would
// otherwise be misled: transparency it cannot hold, the alpha's meaning, a
// colour profile too large for one segment, an orientation given twice.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "damaged_files.h"
#include "hostile_files.h"
#include "image_file.h"
#include "image_metadata.h"
#include "metadata_chunks.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace {

class FileWritingTest : public testing::Test {
protected:
    FileWritingTest()
        : folder(std::string("writing-") + testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    TempFolder folder;
};

// Three bands over a red "secret": fully transparent, half transparent green, opaque blue.
cv::Mat bandsOverASecret()
{
    cv::Mat bgra(12, 30, CV_8UC4, cv::Scalar(0, 0, 255, 0));
    bgra(cv::Rect(10, 0, 10, 12)).setTo(cv::Scalar(0, 255, 0, 128));
    bgra(cv::Rect(20, 0, 10, 12)).setTo(cv::Scalar(255, 0, 0, 255));
    return bgra;
}

Image withProfile(const cv::Mat& pixels, const std::string& profile)
{
    Image image{pixels, {}};
    image.metadata.iccProfile = profile;
    return image;
}

// The values of every Orientation entry, EXIF and XMP, as Exiv2 reads them.
std::vector<std::string> orientationEntries(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    std::vector<std::string> values;
    for (const auto& datum : image->exifData())
        if (datum.key() == "Exif.Image.Orientation")
            values.push_back(datum.toString());
    for (const auto& datum : image->xmpData())
        if (datum.key() == "Xmp.tiff.Orientation")
            values.push_back(datum.toString());
    return values;
}

} // namespace

// Where alpha cannot go (JPEG, BMP), the picture is what a viewer shows over
// white; nothing hidden under transparent pixels comes to light.
TEST_F(FileWritingTest, TransparentPixelsAreSeenOverWhiteWhereAlphaCannotGo)
{
    const Image image{bandsOverASecret(), {}};
    for (const char* name : {"out.bmp", "out.jpg"}) {
        ASSERT_EQ(writeImageFile(folder / name, image), "") << name;
        const cv::Mat back = cv::imread(folder / name, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_8UC3) << name;
        const double tolerance = std::string(name) == "out.bmp" ? 1.0 : 12.0;
        // Away from the bands' edges, where JPEG's blocks blur.
        const auto meanOf = [&](int x) { return cv::mean(back(cv::Rect(x, 2, 4, 8))); };
        EXPECT_LE(cv::norm(meanOf(3) - cv::Scalar(255, 255, 255)), tolerance) << name;
        EXPECT_LE(cv::norm(meanOf(13) - cv::Scalar(127, 255, 127)), tolerance) << name;
        EXPECT_LE(cv::norm(meanOf(23) - cv::Scalar(255, 0, 0)), tolerance) << name;
    }
}

// A TIFF with alpha says that its fourth sample is unassociated alpha, with or
// without metadata; TIFFs that say so, striped or tiled, read back as stored,
// not with the alpha multiplied into the colour.
TEST_F(FileWritingTest, TiffAlphaIsDeclaredAndReadsBackAsStored)
{
    const cv::Mat alpha8 = bandsOverASecret();
    cv::Mat alpha16;
    alpha8.convertTo(alpha16, CV_16U, 257.0);
    writeTaggedFile(folder / "camera.jpg", samplePhotoRegion(8, 8), 6, testIccProfile());
    const ImageMetadata camera = readImageFile(folder / "camera.jpg").image.metadata;
    writeTiledTiffWithAlpha(folder / "tiled.tif", alpha8);

    const struct {
        const char* name;
        cv::Mat pixels;
        ImageMetadata metadata;
    } files[] = {{"plain8.tif", alpha8, {}}, {"camera8.tif", alpha8, camera}, {"plain16.tif", alpha16, {}}};
    for (const auto& file : files) {
        ASSERT_EQ(writeImageFile(folder / file.name, {file.pixels, file.metadata}), "") << file.name;
        EXPECT_EQ(readFileTags(folder / file.name)["Exif.Image.ExtraSamples"], "2") << file.name;
        const ImageReading back = readImageFile(folder / file.name);
        ASSERT_EQ(back.error, "") << file.name;
        EXPECT_EQ(cv::norm(back.image.pixels, file.pixels, cv::NORM_INF), 0.0) << file.name;
    }
    const ImageReading tiled = readImageFile(folder / "tiled.tif");
    ASSERT_EQ(tiled.error, "");
    EXPECT_EQ(cv::norm(tiled.image.pixels, alpha8, cv::NORM_INF), 0.0);
}

// The density a photo gives (EXIF first, else JFIF or pHYs) goes into every
// result, all its fields agreeing: EXIF (a TIFF's own tags), JFIF, pHYs.
// Results name Zentavo as their software; a PNG's gAMA goes into a PNG.
TEST_F(FileWritingTest, ResolutionSoftwareAndGammaTravel)
{
    const cv::Mat pixels = samplePhotoRegion(16, 24);
    const auto bigEndian = [](const FileBytes& bytes, std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
        return value;
    };
    // JFIF: its unit (1 for the inch) at 13, then the densities in two bytes each.
    FileBytes jfif;
    cv::imencode(".jpg", pixels, jfif);
    jfif[13] = 1;
    jfif[15] = jfif[17] = 300 - 256;
    jfif[14] = jfif[16] = 1;
    writeBytes(folder / "jfif.jpg", jfif);
    // pHYs: 11811 pixels a metre (300 dpi) both ways, unit 1; gAMA 1 / 2.2.
    FileBytes phys;
    cv::imencode(".png", pixels, phys);
    const std::string gamma = pngChunk("gAMA", std::string("\0\0\xb1\x8f", 4));
    const std::string chunks = pngChunk("pHYs", std::string("\0\0\x2e\x23\0\0\x2e\x23\x01", 9)) + gamma;
    phys.insert(phys.begin() + 33, chunks.begin(), chunks.end());
    writeBytes(folder / "phys.png", phys);
    // A camera's EXIF at 240 dpi, its JFIF header saying nothing but the aspect.
    writeTaggedFile(folder / "camera.jpg", pixels, 1, {});
    {
        auto image = Exiv2::ImageFactory::open(folder / "camera.jpg");
        image->readMetadata();
        image->exifData()["Exif.Image.XResolution"] = Exiv2::URational(240, 1);
        image->exifData()["Exif.Image.YResolution"] = Exiv2::URational(240, 1);
        image->exifData()["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
        image->exifData()["Exif.Image.Software"] = "Raw Converter 9";
        image->writeMetadata();
    }

    const struct {
        const char* input;
        const char* exifResolution; // as a TIFF result says it: in whole pixels an inch
        std::uint32_t dpi;          // as JFIF says it
        std::uint32_t pixelsPerMetre;
    } cases[] = {
        {"jfif.jpg", "300/1", 300, 11811},
        {"phys.png", "300/1", 300, 11811},
        {"camera.jpg", "240/1", 240, 9449},
    };
    for (const auto& testCase : cases) {
        const Image image = readImageFile(folder / testCase.input).image;
        for (const char* output : {"out.jpg", "out.png", "out.tif"})
            ASSERT_EQ(writeImageFile(folder / output, image), "") << testCase.input << " " << output;

        const FileBytes jpeg = readBytes(folder / "out.jpg");
        EXPECT_EQ(jpeg[13], 1) << testCase.input;
        EXPECT_EQ(bigEndian(jpeg, 14, 2), testCase.dpi) << testCase.input;
        EXPECT_EQ(bigEndian(jpeg, 16, 2), testCase.dpi) << testCase.input;
        const FileBytes png = readBytes(folder / "out.png");
        const std::size_t pHYs = offsetOf(png, "pHYs");
        EXPECT_EQ(bigEndian(png, pHYs + 4, 4), testCase.pixelsPerMetre) << testCase.input;
        EXPECT_EQ(bigEndian(png, pHYs + 8, 4), testCase.pixelsPerMetre) << testCase.input;
        EXPECT_EQ(png[pHYs + 12], 1) << testCase.input;
        EXPECT_EQ(offsetsOf(png, gamma).size(), std::string(testCase.input) == "phys.png" ? 1u : 0u);
        const FileTags tiff = readFileTags(folder / "out.tif");
        EXPECT_EQ(tiff["Exif.Image.XResolution"], testCase.exifResolution) << testCase.input;
        EXPECT_EQ(tiff["Exif.Image.YResolution"], testCase.exifResolution) << testCase.input;
        EXPECT_EQ(tiff["Exif.Image.ResolutionUnit"], "2") << testCase.input;
        EXPECT_EQ(tiff["Exif.Image.Software"].rfind("Zentavo ", 0), 0u) << tiff["Exif.Image.Software"];
    }
    // The camera's EXIF goes into the JPEG too, agreeing with its JFIF header and naming the new software.
    const FileTags camera = readFileTags(folder / "out.jpg");
    EXPECT_EQ(camera["Exif.Image.XResolution"], "240/1");
    EXPECT_EQ(camera["Exif.Image.Software"].rfind("Zentavo ", 0), 0u) << camera["Exif.Image.Software"];
}

// Formats that hold no 8-bit colour, which every result is at least, are
// refused by their extension, before any work; those that do are not.
TEST_F(FileWritingTest, FormatsThatHoldNoColourAreRefused)
{
    for (const char* name : {"out.pgm", "out.pbm", "out.exr"})
        EXPECT_EQ(imageFormatProblem(folder / name).rfind("Results cannot be written as \".", 0), 0u) << name;
    for (const char* name : {"out.png", "out.jpg", "out.tif", "out.webp", "out.bmp", "out.ppm", "out.jp2", "out.hdr"})
        EXPECT_EQ(imageFormatProblem(folder / name), "") << name;
}

// A profile is split over as many APP2 segments as it needs, up to the 255 a
// JPEG numbers; a larger one is left out with a warning, and the rest written.
TEST_F(FileWritingTest, JpegHoldsColourProfilesUpToItsLimit)
{
    const cv::Mat pixels = samplePhotoRegion(8, 12);
    const std::string largest = testIccProfile(kMaxJpegIccProfile);
    std::string warning;
    ASSERT_EQ(writeImageFile(folder / "largest.jpg", withProfile(pixels, largest), {}, &warning), "");
    EXPECT_EQ(warning, "");
    EXPECT_TRUE(readFileTags(folder / "largest.jpg").iccProfile == largest);
    EXPECT_EQ(offsetsOf(readBytes(folder / "largest.jpg"), "ICC_PROFILE").size(), 255u);

    const std::string tooLarge = testIccProfile(kMaxJpegIccProfile + 1);
    ASSERT_EQ(writeImageFile(folder / "too-large.jpg", withProfile(pixels, tooLarge), {}, &warning), "");
    EXPECT_EQ(warning, "The colour profile (16 MiB) is larger than a JPEG file holds and was left out");
    EXPECT_EQ(readFileTags(folder / "too-large.jpg").iccProfile, "");
    EXPECT_EQ(cv::imread(folder / "too-large.jpg").size(), pixels.size());
}

// A profile that is no ICC profile is never written: left out, with a warning.
TEST_F(FileWritingTest, DamagedColourProfilesAreNotWritten)
{
    std::string damaged = testIccProfile();
    damaged.replace(36, 4, "xxxx");
    for (const char* name : {"out.jpg", "out.png", "out.tif", "out.webp"}) {
        std::string warning;
        ASSERT_EQ(writeImageFile(folder / name, withProfile(samplePhotoRegion(8, 12), damaged), {}, &warning), "");
        EXPECT_EQ(warning, "Damaged metadata was left out: the colour profile (it lacks the ICC signature)") << name;
        EXPECT_EQ(readFileTags(folder / name).iccProfile, "") << name;
    }
}

// An EXIF block giving the orientation twice turns the pixels by the first
// (as every reader here takes it), and every output says Orientation 1, once.
TEST_F(FileWritingTest, OrientationGivenTwiceIsWrittenOnceAsOne)
{
    const cv::Mat stored = samplePhotoRegion(32, 48);
    writeBytes(folder / "twice.jpg", jpegWithOrientationTwice(stored, 6, 8));
    writeTaggedFile(folder / "once.jpg", stored, 6, "");
    const ImageReading reading = readImageFile(folder / "twice.jpg");
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(cv::norm(reading.image.pixels, readImageFile(folder / "once.jpg").image.pixels, cv::NORM_INF), 0.0);
    for (const char* name : {"out.jpg", "out.png", "out.tif", "out.webp"}) {
        ASSERT_EQ(writeImageFile(folder / name, reading.image), "") << name;
        EXPECT_EQ(orientationEntries(folder / name), std::vector<std::string>{"1"}) << name;
        EXPECT_EQ(readImageFile(folder / name).image.pixels.size(), cv::Size(32, 48)) << name;
    }
}

// Carried EXIF that would leave a TIFF unreadable (a tag of a type libtiff
// does not expect) is left out with a warning; the picture and its colour
// profile are written.
TEST_F(FileWritingTest, ExifThatWouldBreakATiffIsLeftOutWithAWarning)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Zentavo Optics";
    const Exiv2::AsciiValue notANumber("not a number");
    exif.add(Exiv2::ExifKey(0x0118, "Image"), &notANumber); // MinSampleValue, a number in TIFF
    Exiv2::Blob tiff;
    Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
    const std::string profile = testIccProfile();
    Image image = withProfile(samplePhotoRegion(8, 12), profile);
    image.metadata.exif.assign(tiff.begin(), tiff.end());

    std::string warning;
    ASSERT_EQ(writeImageFile(folder / "out.tif", image, {}, &warning), "");
    EXPECT_EQ(warning, "The metadata could not be written and was left out, all but the colour profile (its EXIF "
                       "tags would leave the TIFF file unreadable)");
    const ImageReading back = readImageFile(folder / "out.tif");
    ASSERT_EQ(back.error, "");
    EXPECT_EQ(back.image.pixels.size(), cv::Size(12, 8));
    EXPECT_TRUE(back.image.metadata.iccProfile == profile);
    EXPECT_EQ(readFileTags(folder / "out.tif")["Exif.Image.Make"], "(missing)");
}

// A format's limits are said before anything is encoded: JPEG holds 65500
// pixels a side, WebP 16383, BMP 2 GiB of pixel rows; PNG and TIFF far more.
TEST_F(FileWritingTest, ImagesTooLargeForTheFormatAreRefusedWithItsLimit)
{
    const struct {
        const char* name;
        cv::Size size;
        const char* problem; // its start; empty when the format holds it
    } cases[] = {
        {"out.jpg", {65500, 2}, ""},
        {"out.jpg", {2, 65501}, "The result is too large for JPG: 2 x 65501 pixels; it holds at most 65500 pixels a side"},
        {"out.webp", {16383, 16383}, ""},
        {"out.webp", {16384, 2}, "The result is too large for WEBP: 16384 x 2 pixels; it holds at most 16383"},
        {"out.bmp", {30000, 20000}, ""},
        {"out.bmp", {40000, 20000}, "The result is too large for BMP: 40000 x 20000 pixels need more than the 2.0 GiB"},
        {"out.png", {100000, 100000}, ""},
        {"out.tif", {100000, 100000}, ""},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(imageSizeProblem(folder / testCase.name, testCase.size).rfind(testCase.problem, 0), 0u)
            << testCase.name << " " << testCase.size;
    // Writing says the same, and leaves nothing.
    EXPECT_EQ(writeImageFile(folder / "wide.jpg", {cv::Mat(1, 65501, CV_8UC3, cv::Scalar::all(9)), {}}),
              "The result is too large for JPG: 65501 x 1 pixels; it holds at most 65500 pixels a side");
    EXPECT_FALSE(std::filesystem::exists(folder / "wide.jpg"));
}
