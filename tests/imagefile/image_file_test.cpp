// Reading and writing image files: upright pixels at their own depth and with
// their alpha, and the colour profile and metadata carried from file to file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_file.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace fs = std::filesystem;

namespace {

class ImageFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        temporary = std::make_unique<TempFolder>(std::string("image-file-") +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = temporary->path();
    }
    void TearDown() override { temporary.reset(); }

    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::size_t filesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    std::unique_ptr<TempFolder> temporary;
    fs::path folder;
};

Image readOrFail(const std::string& path, std::string* warning = nullptr)
{
    ImageReading reading = readImageFile(path);
    EXPECT_EQ(reading.error, "") << path;
    if (warning)
        *warning = reading.warning;
    return std::move(reading.image);
}

// Flat 16 x 16 blocks of distinct colours, so that each turn and mirror differs.
cv::Mat blocks(int blockRows, int blockCols)
{
    cv::Mat image(16 * blockRows, 16 * blockCols, CV_8UC3);
    for (int r = 0; r < blockRows; ++r)
        for (int c = 0; c < blockCols; ++c)
            image(cv::Rect(16 * c, 16 * r, 16, 16))
                .setTo(cv::Scalar(40 + 60 * c, 30 + 70 * r, (r * blockCols + c) % 2 ? 220 : 20));
    return image;
}

cv::Mat withAlpha(const cv::Mat& colour)
{
    cv::Mat alpha(colour.size(), CV_MAKETYPE(colour.depth(), 1));
    cv::randu(alpha, 0, colour.depth() == CV_16U ? 65535 : 255);
    cv::Mat result;
    const cv::Mat parts[] = {colour, alpha};
    cv::merge(parts, 2, result);
    return result;
}

cv::Mat sixteenBits(const cv::Mat& eight)
{
    cv::Mat result;
    eight.convertTo(result, CV_16U, 257.0);
    result += cv::Scalar::all(100); // fills the low byte too
    return result;
}

cv::Mat asEightBitColour(const cv::Mat& pixels)
{
    cv::Mat result = pixels;
    if (result.channels() == 4)
        cv::cvtColor(result, result, cv::COLOR_BGRA2BGR);
    if (result.depth() == CV_16U)
        result.convertTo(result, CV_8U, 1.0 / 257.0);
    return result;
}

// BGRA as a viewer shows it over white, c * a + white * (1 - a), rounded; BGR
// of the same depth.
cv::Mat seenOverWhite(const cv::Mat& bgra)
{
    const double white = bgra.depth() == CV_16U ? 65535.0 : 255.0;
    cv::Mat colour(bgra.size(), CV_MAKETYPE(bgra.depth(), 3));
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool deep = bgra.depth() == CV_16U;
                const double value = deep ? bgra.at<cv::Vec4w>(y, x)[c] : bgra.at<cv::Vec4b>(y, x)[c];
                const double alpha = (deep ? bgra.at<cv::Vec4w>(y, x)[3] : bgra.at<cv::Vec4b>(y, x)[3]) / white;
                const double seen = std::round(value * alpha + white * (1.0 - alpha));
                if (deep)
                    colour.at<cv::Vec3w>(y, x)[c] = static_cast<ushort>(seen);
                else
                    colour.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(seen);
            }
    return colour;
}

// Mean absolute difference per channel value: small for lossy copies, large for a wrong picture.
double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * static_cast<std::size_t>(a.channels()));
}

// The camera file most tests start from: stored sideways (Orientation 6), with
// a profile, camera EXIF and GPS, a thumbnail, XMP and IPTC.
struct CameraFile {
    cv::Mat stored = samplePhotoRegion(32, 48);
    std::string profile = testIccProfile(70000); // larger than one JPEG segment holds
    std::string write(const std::string& path) const
    {
        writeTaggedFile(path, stored, 6, profile);
        return path;
    }
};

} // namespace

TEST_F(ImageFileTest, ColourFilesWithoutMetadataReadExactlyAsOpenCvReadsThem)
{
    cv::Mat grey;
    cv::cvtColor(samplePhotoRegion(20, 30), grey, cv::COLOR_BGR2GRAY);
    const struct {
        const char* name;
        cv::Mat pixels;
    } files[] = {{"colour.png", samplePhotoRegion(20, 30)}, {"colour.jpg", samplePhotoRegion(20, 30)},
                 {"colour.bmp", samplePhotoRegion(20, 30)}, {"grey.png", grey},
                 {"grey.jpg", grey}};
    for (const auto& file : files) {
        cv::imwrite(path(file.name), file.pixels);
        std::string warning;
        const Image image = readOrFail(path(file.name), &warning);
        ASSERT_EQ(image.pixels.type(), CV_8UC3) << file.name;
        EXPECT_EQ(cv::norm(image.pixels, cv::imread(path(file.name), cv::IMREAD_COLOR), cv::NORM_INF), 0.0)
            << file.name;
        EXPECT_EQ(warning, "") << file.name;
    }
}

TEST_F(ImageFileTest, KeepsSixteenBitsAndAlpha)
{
    const cv::Mat colour = samplePhotoRegion(20, 30);
    cv::Mat grey, alpha(colour.size(), CV_8UC1);
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::randu(alpha, 0, 255);
    writeGreyAlphaPng(path("grey-alpha.png"), grey, alpha);
    writeGreyAlphaTiff(path("grey-alpha.tif"), grey, alpha, false);
    const auto bgra = [](const cv::Mat& g, const cv::Mat& a) {
        cv::Mat merged;
        const cv::Mat parts[] = {g, g, g, a};
        cv::merge(parts, 4, merged);
        return merged;
    };
    const cv::Mat greyAlphaAsBgra = bgra(grey, alpha);
    cv::Mat grey16AsBgr;
    cv::cvtColor(sixteenBits(grey), grey16AsBgr, cv::COLOR_GRAY2BGR);
    const cv::Mat rgba = withAlpha(colour);
    const cv::Mat rgba16 = withAlpha(sixteenBits(colour));

    // Associated alpha (grey multiplied by it) divided out again, within a level where alpha is at least half.
    cv::Mat alpha16(colour.size(), CV_16UC1);
    cv::randu(alpha16, 32768, 65536);
    writeGreyAlphaTiff(path("grey-alpha16.tif"), sixteenBits(grey), alpha16, true);
    // A grey level made see-through by a tRNS chunk: the left third.
    cv::Mat keyed = grey.clone();
    keyed.setTo(8, keyed == 7);
    keyed(cv::Rect(0, 0, 10, 20)).setTo(7);
    writeGreyPngWithTransparentLevel(path("grey-level.png"), keyed, 7);
    // CMYK: RGB from it as libtiff makes it, (255 - C) * (255 - K) / 255 and so on, and no alpha.
    cv::Mat cmyk(colour.size(), CV_8UC4), cmykAsBgr(colour.size(), CV_8UC3);
    cv::randu(cmyk, 0, 255);
    for (int y = 0; y < cmyk.rows; ++y)
        for (int x = 0; x < cmyk.cols; ++x) {
            const cv::Vec4b ink = cmyk.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c)
                cmykAsBgr.at<cv::Vec3b>(y, x)[2 - c] = static_cast<uchar>((255 - ink[c]) * (255 - ink[3]) / 255);
        }
    writeCmykTiff(path("cmyk.tif"), cmyk);

    const struct {
        const char* name;
        cv::Mat written; // empty when the file is already there
        cv::Mat expected;
        double tolerance = 0.0;
    } files[] = {
        {"rgba.png", rgba, rgba},
        {"grey-alpha.png", {}, greyAlphaAsBgra},
        {"rgb16.png", sixteenBits(colour), sixteenBits(colour)},
        {"grey16.png", sixteenBits(grey), grey16AsBgr},
        {"rgba16.tif", rgba16, rgba16},
        {"grey-alpha.tif", {}, greyAlphaAsBgra},
        {"grey-alpha16.tif", {}, bgra(sixteenBits(grey), alpha16), 2.0},
        {"grey-level.png", {}, bgra(keyed, keyed != 7)},
        {"cmyk.tif", {}, cmykAsBgr, 1.0},
    };
    for (const auto& file : files) {
        if (!file.written.empty()) {
            ASSERT_TRUE(cv::imwrite(path(file.name), file.written)) << file.name;
        }
        const Image image = readOrFail(path(file.name));
        ASSERT_EQ(image.pixels.type(), file.expected.type()) << file.name;
        EXPECT_LE(cv::norm(image.pixels, file.expected, cv::NORM_INF), file.tolerance) << file.name;
    }
}

// Every orientation, in formats where OpenCV applies it (JPEG, TIFF) and where
// it does not (PNG), at every depth and with alpha: the pixels come upright, once.
class OrientationTest : public ImageFileTest, public testing::WithParamInterface<int> {};

TEST_P(OrientationTest, PixelsComeUpright)
{
    const int orientation = GetParam();
    const cv::Mat stored = blocks(2, 3);
    const cv::Mat expected = uprightAsOpenCvShowsIt(stored, orientation);
    const struct {
        const char* name;
        cv::Mat stored;
    } files[] = {{"photo.jpg", stored},
                 {"photo.png", withAlpha(sixteenBits(stored))},
                 {"photo.tif", stored},
                 {"photo16.tif", sixteenBits(stored)}};
    for (const auto& file : files) {
        writeTaggedFile(path(file.name), file.stored, orientation, "");
        const Image image = readOrFail(path(file.name));
        ASSERT_EQ(image.pixels.type(), file.stored.type()) << file.name;
        ASSERT_EQ(image.pixels.size(), expected.size()) << file.name;
        EXPECT_LE(meanDifference(asEightBitColour(image.pixels), expected), 8.0) << file.name;
    }
    // For 8-bit colour the pixels are those OpenCV's colour reading gives, to the last bit.
    EXPECT_EQ(cv::norm(readOrFail(path("photo.jpg")).pixels, cv::imread(path("photo.jpg")), cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(EveryExifOrientation, OrientationTest, testing::Range(1, 9));

TEST_F(ImageFileTest, DamagedMetadataIsLeftOutWithAWarning)
{
    const std::string good = CameraFile().write(path("camera.jpg"));
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t tiff = bytes.find(std::string("Exif\0\0", 6)) + 6;
    const std::size_t xmp = bytes.find("<x:xmpmeta");
    ASSERT_NE(xmp, std::string::npos);

    const struct {
        const char* name;
        std::size_t at;
        std::string with;
        bool profileKept; // false where Exiv2 gives up on the whole file
    } damages[] = {
        {"ifd-offset.jpg", tiff + 4, "\xf0\xff\xff\x7f", false},        // the first directory lies beyond the data
        {"entry-count.jpg", tiff + 8, std::string(40, '\xff'), true}, // a directory of 65535 entries
        {"xmp.jpg", xmp + 20, "<<<<<<<<>>>>>>>>&&&&&&&&", true},     // XMP that is no XML
    };
    for (const auto& damage : damages) {
        std::string damaged = bytes;
        damaged.replace(damage.at, damage.with.size(), damage.with);
        std::ofstream(path(damage.name), std::ios::binary) << damaged;

        std::string warning;
        const Image image = readOrFail(path(damage.name), &warning);
        ASSERT_FALSE(image.empty()) << damage.name;
        EXPECT_NE(warning, "") << damage.name;
        EXPECT_EQ(warning.find('\n'), std::string::npos) << warning;
        // What was sound (the profile, in its own segments) is kept, and the file writes.
        EXPECT_EQ(image.metadata.iccProfile.size(), damage.profileKept ? 70000u : 0u) << damage.name;
        EXPECT_EQ(writeImageFile(path(std::string(damage.name) + ".png"), image), "") << damage.name;
    }
    // With the EXIF sound, the orientation still applies.
    EXPECT_EQ(cv::norm(readOrFail(path("xmp.jpg")).pixels, readOrFail(good).pixels, cv::NORM_INF), 0.0);
}

TEST_F(ImageFileTest, ReadFailuresSayWhy)
{
    std::ofstream(path("garbage.png")) << "not a picture";
    std::ofstream(path("empty.png")) << "";
    fs::create_directories(folder / "folder.png");
    fs::create_symlink("/dev/zero", folder / "device.png");
    for (const char* name : {"missing.png", "garbage.png", "empty.png", "folder.png", "device.png"}) {
        const ImageReading reading = readImageFile(path(name));
        EXPECT_TRUE(reading.image.empty()) << name;
        EXPECT_EQ(reading.failure, ImageReadFailure::Unreadable) << name;
        EXPECT_NE(reading.error, "") << name;
    }
}

// The camera file written in each format that holds metadata: the profile byte
// for byte, the tags kept, and the tags that described the old file updated.
class MetadataFormatTest : public ImageFileTest, public testing::WithParamInterface<const char*> {};

TEST_P(MetadataFormatTest, CarriesTheProfileAndTags)
{
    const CameraFile camera;
    const Image image = readOrFail(camera.write(path("camera.jpg")));
    ASSERT_EQ(image.pixels.size(), cv::Size(32, 48)); // upright
    const std::string output = path(std::string("out") + GetParam());
    ASSERT_EQ(writeImageFile(output, image), "");

    const FileTags tags = readFileTags(output);
    EXPECT_TRUE(tags.iccProfile == camera.profile) << "profile of " << tags.iccProfile.size() << " bytes";
    EXPECT_EQ(differencesFromCarriedTags(tags, cv::Size(32, 48)), "");
    EXPECT_EQ(tags["Xmp.dc.creator"], kCreator);
    EXPECT_EQ(tags["Xmp.tiff.Orientation"], "1");
    if (std::string(GetParam()) != ".webp") { // WebP holds no IPTC
        EXPECT_EQ(tags["Iptc.Application2.Caption"], kCaption);
    }

    // Any reader sees the upright picture: what was read comes back.
    const cv::Mat back = cv::imread(output, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.size(), image.pixels.size());
    EXPECT_LE(meanDifference(back, image.pixels), 4.0);
}

TEST_P(MetadataFormatTest, StrippingKeepsOnlyTheProfile)
{
    const CameraFile camera;
    const Image image = readOrFail(camera.write(path("camera.jpg")));
    const std::string output = path(std::string("out") + GetParam());
    ASSERT_EQ(writeImageFile(output, image, {.stripMetadata = true}), "");

    const FileTags tags = readFileTags(output);
    EXPECT_TRUE(tags.iccProfile == camera.profile);
    EXPECT_EQ(tagsLeftAfterStripping(tags), "");
}

INSTANTIATE_TEST_SUITE_P(FormatsThatHoldMetadata, MetadataFormatTest, testing::Values(".jpg", ".png", ".tif", ".webp"));

// Alpha where the format holds it, else the colour as seen over white; 16
// bits where it holds them, else rounded to 8; BMP gets the pixels and no
// metadata, without an error.
TEST_F(ImageFileTest, WritesWhatEachFormatHolds)
{
    const cv::Mat colour = samplePhotoRegion(24, 36);
    const Image image{withAlpha(sixteenBits(colour)), readOrFail(CameraFile().write(path("camera.jpg"))).metadata};
    cv::Mat rounded;
    image.pixels.convertTo(rounded, CV_8U, 1.0 / 257.0);
    cv::Mat roundedColour;
    cv::cvtColor(rounded, roundedColour, cv::COLOR_BGRA2BGR);
    cv::Mat flattened;
    seenOverWhite(image.pixels).convertTo(flattened, CV_8U, 1.0 / 257.0);

    const struct {
        const char* name;
        int type;
        cv::Mat expected;
        double tolerance; // the largest difference for the lossless formats, the mean for the lossy ones
    } outputs[] = {
        {"out.png", CV_16UC4, image.pixels, 0.0}, {"out.tif", CV_16UC4, image.pixels, 0.0},
        {"out.webp", CV_8UC4, roundedColour, 4.0}, {"out.jpg", CV_8UC3, flattened, 4.0},
        {"out.bmp", CV_8UC3, flattened, 1.0}, // one step of rounding between the two ways to flatten
    };
    for (const auto& output : outputs) {
        ASSERT_EQ(writeImageFile(path(output.name), image), "") << output.name;
        const cv::Mat back = cv::imread(path(output.name), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), output.type) << output.name;
        if (std::string(output.name) == "out.jpg" || std::string(output.name) == "out.webp")
            EXPECT_LE(meanDifference(asEightBitColour(back), output.expected), output.tolerance) << output.name;
        else
            EXPECT_LE(cv::norm(back, output.expected, cv::NORM_INF), output.tolerance) << output.name;
    }
    // WebP's alpha is lossless at any quality.
    cv::Mat webpAlpha, expectedAlpha;
    cv::extractChannel(cv::imread(path("out.webp"), cv::IMREAD_UNCHANGED), webpAlpha, 3);
    cv::extractChannel(rounded, expectedAlpha, 3);
    EXPECT_EQ(cv::norm(webpAlpha, expectedAlpha, cv::NORM_INF), 0.0);
    EXPECT_EQ(readFileTags(path("out.bmp")).values.size(), 0u);
}

TEST_F(ImageFileTest, QualityChoosesTheCompression)
{
    const Image image{samplePhotoRegion(64, 64), {}};
    for (const char* extension : {".jpg", ".webp"}) {
        const std::string low = path(std::string("low") + extension);
        const std::string high = path(std::string("high") + extension);
        ASSERT_EQ(writeImageFile(low, image, {.quality = 20}), "");
        ASSERT_EQ(writeImageFile(high, image, {.quality = 95}), "");
        EXPECT_LT(fs::file_size(low), fs::file_size(high)) << extension;
    }
    EXPECT_NE(writeImageFile(path("bad.jpg"), image, {.quality = 0}), "");
}

TEST_F(ImageFileTest, WriteFailuresLeaveNothingAndKeepAnExistingFile)
{
    const Image image{samplePhotoRegion(12, 16), {}};
    const fs::path existing = folder / "keep.png";
    std::ofstream(existing) << "precious";
    fs::create_directories(folder / "taken.png");
    const struct {
        fs::path path;
        Image image;
    } failures[] = {
        {folder / "out.xyz", image},                 // no writer for the extension
        {folder / "out", image},                     // no extension at all
        {folder / "missing" / "out.png", image},     // no such folder
        {folder / "taken.png", image},               // a folder of that name
        {existing, Image()},                         // nothing to write
        {existing, Image{cv::Mat(4, 4, CV_32FC3), {}}}, // pixels no format here takes
    };
    for (const auto& failure : failures)
        EXPECT_NE(writeImageFile(failure.path.string(), failure.image), "") << failure.path;

    EXPECT_EQ(filesInFolder(), 2u); // the existing file and the folder
    std::ifstream in(existing);
    std::string contents;
    in >> contents;
    EXPECT_EQ(contents, "precious");
}
