// A colour profile travels only when it is one, and one of RGB pixels:
// checked before it is carried from a file (JPEG, PNG, TIFF, WebP, HEIF) and
// before it is written, else left out with a warning.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "damaged_files.h"
#include "heif_files.h"
#include "hostile_files.h"
#include "icc_profile.h"
#include "image_file.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace {

// `profile` with `bytes` written at `at`.
std::string patched(std::string profile, std::size_t at, const std::string& bytes)
{
    return profile.replace(at, bytes.size(), bytes);
}

} // namespace

TEST(IccProfileTest, SaysWhyAProfileIsNone)
{
    const std::string sound = testIccProfile(3000);
    // One tag ("desc") of 100 bytes at 200, then one whose data would run past the end.
    const std::string tagged = patched(patched(sound, 128, std::string("\0\0\0\x01", 4)), 132,
                                       std::string("desc\0\0\0\xc8\0\0\0\x64", 12));
    const struct {
        const char* what;
        std::string profile;
        const char* problem;
    } cases[] = {
        {"none", "", ""},
        {"sound", sound, ""},
        {"sound with a tag", tagged, ""},
        {"zero bytes, as a broken zlib stream leaves", std::string(404, '\0'),
         "the colour profile (its stated size is not its own)"},
        {"shorter than its header", sound.substr(0, 100), "the colour profile (it is shorter than its header)"},
        {"cut short", sound.substr(0, 2000), "the colour profile (its stated size is not its own)"},
        {"without the signature", patched(sound, 36, "abcd"), "the colour profile (it lacks the ICC signature)"},
        {"a tag table past the end", patched(sound, 128, "\x7f\0\0\0"),
         "the colour profile (its tag table runs past its end)"},
        {"a tag past the end", patched(tagged, 140, std::string("\0\0\x0b\xb8", 4)),
         "the colour profile (a tag's data lies past its end)"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(iccProfileProblem(testCase.profile), testCase.problem) << testCase.what;
}

TEST(IccProfileTest, DamagedProfilesAreLeftOutOfWhatIsRead)
{
    const TempFolder folder("icc-damaged");
    const std::string damaged = patched(testIccProfile(3000), 36, "abcd");
    // JPEG, PNG and TIFF through Exiv2 (unchecked by it), HEIF through libheif.
    for (const char* name : {"damaged.jpg", "damaged.png", "damaged.tif"}) {
        cv::imwrite(folder / name, samplePhotoRegion(16, 24));
        auto image = Exiv2::ImageFactory::open(folder / name);
        image->readMetadata();
        Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(damaged.data()), static_cast<long>(damaged.size()));
        image->setIccProfile(profile, false);
        image->writeMetadata();
    }
    HeifContents contents;
    contents.iccProfile = damaged;
    writeHeifFile(folder / "damaged.heic", samplePhotoRegion(16, 24), contents);
    for (const char* name : {"damaged.jpg", "damaged.png", "damaged.tif", "damaged.heic"}) {
        const ImageReading reading = readImageFile(folder / name);
        ASSERT_EQ(reading.error, "") << name;
        EXPECT_EQ(reading.image.metadata.iccProfile, "") << name;
        EXPECT_EQ(reading.warning, "Damaged metadata was left out: the colour profile (it lacks the ICC signature)")
            << name;
    }
}

// Every picture read is RGB (grey widened, CMYK converted), so a profile of
// other pixels, or of no device, would have readers warn or show wrong colours.
TEST(IccProfileTest, OnlyProfilesOfRgbPixelsTravel)
{
    const TempFolder folder("icc-colour-space");
    const cv::Mat colour = samplePhotoRegion(16, 24);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const struct {
        const char* deviceClass;
        const char* colourSpace;
        const char* problem;
    } cases[] = {
        {"mntr", "RGB ", ""},
        {"scnr", "RGB ", ""},
        {"prtr", "CMYK", "it is made for CMYK pixels"},
        {"mntr", "GRAY", "it is made for grey pixels"},
        {"spac", "Lab ", "it is made for Lab pixels"},
        {"link", "RGB ", "it is a device link, which converts between devices rather than describing one"},
        {"abst", "Lab ", "it is an abstract profile, which describes no device"},
        {"nmcl", "RGB ", "it is a named colour profile, which describes no pixels"},
    };
    for (const auto& testCase : cases) {
        const std::string profile = testIccProfile(3000, testCase.deviceClass, testCase.colourSpace);
        EXPECT_EQ(iccProfileColourSpaceProblem(profile), testCase.problem) << testCase.colourSpace;
        const std::string warning =
            *testCase.problem ? std::string("The colour profile was left out: ") + testCase.problem + ", and the picture is RGB"
                              : std::string();
        // A grey PNG and a colour JPEG carrying it, read; and written from an image that holds it.
        writeBytes(folder / "grey.png", pngWithIccProfile(grey, profile));
        writeTaggedFile(folder / "colour.jpg", colour, 1, profile);
        for (const char* name : {"grey.png", "colour.jpg"}) {
            const ImageReading reading = readImageFile(folder / name);
            EXPECT_EQ(reading.warning, warning) << name << " " << testCase.colourSpace;
            EXPECT_EQ(reading.image.metadata.iccProfile.empty(), *testCase.problem != '\0') << name;
        }
        Image image{colour, {}};
        image.metadata.iccProfile = profile;
        std::string written;
        ASSERT_EQ(writeImageFile(folder / "out.png", image, {}, &written), "");
        EXPECT_EQ(written, warning) << testCase.colourSpace;
        EXPECT_EQ(readFileTags(folder / "out.png").iccProfile.empty(), *testCase.problem != '\0');
    }
}
