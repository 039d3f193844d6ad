// Phone photos (HEIC and AVIF) enlarge like any other, upright.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "cli_process.h"
#include "heif_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace fs = std::filesystem;

namespace {

// Single quotes keep a path with spaces as one shell word in the command that runCli hands to the
// shell.
std::string shellQuoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The folder is named after the running test, e.g. "cli-HeicAndAvifEnlargeUpright", so the two
// tests never share files.
std::string folderName()
{
    return std::string("cli-") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

} // namespace

TEST(PhonePhotoCliTest, HeicAndAvifEnlargeUpright)
{
    const TempFolder folder(folderName());
    HeifContents avif;
    avif.codec = HeifCodec::Av1;
    HeifContents turned;
    turned.rotation = 6; // a quarter turn clockwise
    // Both files hold 24 rows by 32 columns; the HEIC's rotation makes it 24 wide and 32 high once
    // upright, while the AVIF stays 32 wide.
    writeHeifFile(folder / "photo.heic", samplePhotoRegion(24, 32), turned);
    writeHeifFile(folder / "photo.avif", samplePhotoRegion(24, 32), avif);

    // Expected sizes are width by height after the default doubling: 24 x 32 upright becomes 48 x
    // 64, and the unturned 32 x 24 becomes 64 x 48.
    const struct {
        const char* input;
        cv::Size enlarged;
    } photos[] = {{"photo.heic", cv::Size(48, 64)}, {"photo.avif", cv::Size(64, 48)}};
    for (const auto& photo : photos) {
        // The output name appends ".png" to the input's, e.g. photo.heic.png, so the result is
        // written as PNG.
        const std::string output = folder / (std::string(photo.input) + ".png");
        const CliRun run = runCli("--processor cpu --iterations 1 " + shellQuoted(folder / photo.input) + " " + shellQuoted(output));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(cv::imread(output).size(), photo.enlarged) << photo.input;
    }
}

// A batch writes each result in its input's format, but phone formats cannot
// be written: they become JPEG unless --format chooses another for all.
TEST(PhonePhotoCliTest, BatchesWritePhonePhotosAsJpegOrTheFormatChosen)
{
    const TempFolder folder(folderName());
    writeHeifFile(folder / "phone.heic", samplePhotoRegion(24, 32), {});
    cv::imwrite(folder / "scan.png", samplePhotoRegion(24, 32));
    // Each case's --output-dir names one of these folders, made before the runs.
    fs::create_directories(folder.path() / "default");
    fs::create_directories(folder.path() / "chosen");
    const std::string inputs = " " + shellQuoted(folder / "phone.heic") + " " + shellQuoted(folder / "scan.png");

    const struct {
        const char* options;
        const char* outputs[2];
    } cases[] = {
        {"--output-dir '{folder}/default'", {"default/phone.jpg", "default/scan.png"}},
        {"--format webp --output-dir '{folder}/chosen'", {"chosen/phone.webp", "chosen/scan.webp"}},
    };
    for (const auto& testCase : cases) {
        std::string options = testCase.options;
        // The 8-character "{folder}" placeholder, present in every options string, becomes the
        // temporary folder's path.
        options.replace(options.find("{folder}"), 8, folder.path().string());
        const CliRun run = runCli("--processor cpu --iterations 1 " + options + inputs);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Each output, from a HEIC or PNG input and in JPEG, PNG or WebP, must be the 32 x 24
        // input doubled.
        for (const char* output : testCase.outputs)
            EXPECT_EQ(cv::imread(folder / output).size(), cv::Size(64, 48)) << output;
    }
}
