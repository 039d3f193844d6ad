// HEIC and AVIF, the photos phones make: read upright at their depth, with
// their alpha, profile and tags, exactly as libheif decodes them.
#include <gtest/gtest.h>

#include <memory>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "heif_files.h"
#include "image_file.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"
#include "upsampling_job.h"

namespace {

constexpr int kTurnedClockwise = 6; // the file asks for a quarter turn clockwise, as a phone held upright does

std::unique_ptr<TempFolder> folderForThisTest()
{
    return std::make_unique<TempFolder>(std::string("heif-") +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The sample photo as the camera stored it, with a black and a white patch
// so that both ends of the range are in the file.
cv::Mat storedPhoto(int bitDepth, bool alpha)
{
    cv::Mat photo = samplePhotoRegion(40, 56);
    photo(cv::Rect(0, 0, 8, 8)).setTo(cv::Scalar::all(0));
    photo(cv::Rect(48, 32, 8, 8)).setTo(cv::Scalar::all(255));
    if (bitDepth > 8)
        photo.convertTo(photo, CV_16U, ((1 << bitDepth) - 1) / 255.0);
    if (!alpha)
        return photo;
    cv::Mat transparency(photo.size(), CV_MAKETYPE(photo.depth(), 1), cv::Scalar(0));
    cv::circle(transparency, cv::Point(28, 20), 15, cv::Scalar::all(bitDepth > 8 ? (1 << bitDepth) - 1 : 255),
               cv::FILLED, cv::LINE_AA);
    cv::Mat withAlpha;
    const cv::Mat parts[] = {photo, transparency};
    cv::merge(parts, 2, withAlpha);
    return withAlpha;
}

cv::Mat enlarged(const std::string& path)
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.nIteration = 2;
    const JobOutcome outcome = runUpsamplingJob(path, parameters, nullptr);
    EXPECT_EQ(outcome.error, "") << path;
    return outcome.result;
}

struct HeifCase {
    const char* name;
    HeifCodec codec;
    int bitDepth;
    bool alpha;
};

class HeifReadingTest : public testing::TestWithParam<HeifCase> {};

} // namespace

// The file and its decoding to PNG (libheif's pixels, 16-bit ones scaled by
// v * 65535 / (2^bits - 1)) read to the same pixels and enlarge to the same
// result; deeper files keep their precision and their full range.
TEST_P(HeifReadingTest, ReadsAndEnlargesExactlyLikeItsDecodingToPng)
{
    const HeifCase& heif = GetParam();
    const auto folder = folderForThisTest();
    const std::string file = *folder / heif.name;
    const cv::Mat stored = storedPhoto(heif.bitDepth, heif.alpha);
    HeifContents contents;
    contents.codec = heif.codec;
    contents.bitDepth = heif.bitDepth;
    contents.rotation = kTurnedClockwise;
    writeHeifFile(file, stored, contents);
    const std::string png = *folder / "decoded.png";
    ASSERT_TRUE(cv::imwrite(png, decodeHeifFile(file)));

    const ImageReading reading = readImageFile(file);
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.warning, "");
    const cv::Mat& pixels = reading.image.pixels;
    ASSERT_EQ(pixels.type(), CV_MAKETYPE(heif.bitDepth > 8 ? CV_16U : CV_8U, heif.alpha ? 4 : 3));
    ASSERT_EQ(pixels.size(), cv::Size(stored.rows, stored.cols)); // upright: turned a quarter
    EXPECT_EQ(cv::norm(pixels, cv::imread(png, cv::IMREAD_UNCHANGED), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(enlarged(file), enlarged(png), cv::NORM_INF), 0.0);

    if (heif.bitDepth > 8) {
        double lowest = 0, highest = 0;
        cv::minMaxLoc(pixels.reshape(1), &lowest, &highest);
        EXPECT_EQ(lowest, 0.0);
        EXPECT_EQ(highest, 65535.0);
        cv::Mat eightBitsBack;
        pixels.convertTo(eightBitsBack, CV_8U, 1.0 / 257.0);
        eightBitsBack.convertTo(eightBitsBack, CV_16U, 257.0);
        EXPECT_GT(cv::norm(pixels, eightBitsBack, cv::NORM_INF), 0.0); // finer than 8 bits
    }
}

// AV1 stays at 8 bits: libheif 1.15's AV1 encoder aborts on deeper images.
INSTANTIATE_TEST_SUITE_P(PhonePhotos, HeifReadingTest,
                         testing::Values(HeifCase{"photo.heic", HeifCodec::Hevc, 8, false},
                                         HeifCase{"ten-bit.heic", HeifCodec::Hevc, 10, false},
                                         HeifCase{"twelve-bit-alpha.heif", HeifCodec::Hevc, 12, true},
                                         HeifCase{"alpha.avif", HeifCodec::Av1, 8, true}),
                         [](const testing::TestParamInfo<HeifCase>& info) {
                             std::string name = info.param.name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// A phone's photo: turned by the container and also tagged Orientation 6 in
// its EXIF, which HEIF readers ignore. The pixels turn once, and the output
// carries the profile byte for byte and the tags, saying Orientation 1.
TEST(HeifMetadataTest, CarriesTheProfileAndTagsAndTurnsOnce)
{
    const auto folder = folderForThisTest();
    const std::string file = *folder / "phone.heic";
    const std::string profile = testIccProfile();
    const CameraTags tags = cameraTags(kTurnedClockwise);
    writeHeifFile(file, storedPhoto(8, false),
                  {.rotation = kTurnedClockwise, .iccProfile = profile, .exif = tags.exif, .xmp = tags.xmp});

    const ImageReading reading = readImageFile(file);
    ASSERT_EQ(reading.error, "");
    EXPECT_EQ(reading.warning, "");
    EXPECT_EQ(cv::norm(reading.image.pixels, decodeHeifFile(file), cv::NORM_INF), 0.0);

    const cv::Size size = reading.image.pixels.size();
    for (const char* name : {"out.jpg", "out.png"}) {
        ASSERT_EQ(writeImageFile(*folder / name, reading.image), "") << name;
        const FileTags written = readFileTags(*folder / name);
        EXPECT_TRUE(written.iccProfile == profile) << name;
        EXPECT_EQ(differencesFromCarriedTags(written, size), "") << name;
        EXPECT_EQ(written["Xmp.dc.creator"], kCreator) << name;
        EXPECT_EQ(written["Xmp.tiff.Orientation"], "1") << name;
    }
}
