// Inputs that are cut short, corrupt or too large: each is refused with exit
// code 1 and a line naming the file and the reason, before any enlargement,
// and leaves the folder as it was: no output, the existing file intact, no
// stray file (hidden ones included). Phone photos enlarge like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <opencv2/imgcodecs.hpp>

#include "cli_process.h"
#include "damaged_files.h"
#include "heif_files.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace fs = std::filesystem;

namespace {

struct DamagedInputCase {
    const char* name;
    const char* input; // a file in the test's folder, made by `prepare`
    const char* message;
    void (*prepare)(const fs::path& input);
};

void PrintTo(const DamagedInputCase& damaged, std::ostream* out)
{
    *out << damaged.name;
}

FileBytes encodedPhoto(const char* extension)
{
    FileBytes bytes;
    cv::imencode(extension, samplePhotoRegion(48, 64), bytes);
    return bytes;
}

const DamagedInputCase kDamagedInputs[] = {
    {"TruncatedJpeg", "cut.jpg", "cut.jpg: The file is truncated: its JPEG data ends early",
     [](const fs::path& input) { writeBytes(input, truncated(encodedPhoto(".jpg"), 0.6)); }},
    {"CorruptPng", "flipped.png", "flipped.png: The file is damaged: the checksum of its IDAT chunk does not match",
     [](const fs::path& input) {
         const FileBytes png = encodedPhoto(".png");
         writeBytes(input, flipped(png, offsetOf(png, "IDAT") + 40));
     }},
    {"HugeHeaderPng", "huge.png", "huge.png: The image is too large: 60000 x 60000 pixels",
     [](const fs::path& input) { writePngClaimingSize(input, 60000, 60000); }},
    {"TruncatedHeic", "cut.heic", "cut.heic: The file is truncated: its HEIF data ends early",
     [](const fs::path& input) {
         writeHeifFile(input, samplePhotoRegion(48, 64), {});
         writeBytes(input, truncated(readBytes(input), 0.7));
     }},
};

// Every file and folder under `folder`, hidden ones included, with the files' contents.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string contents = "(folder)";
        if (entry.is_regular_file()) {
            std::ifstream file(entry.path(), std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        entries[fs::relative(entry.path(), folder).string()] = contents;
    }
    return entries;
}

std::string shellQuoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string folderName()
{
    return std::string("cli-") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

class DamagedInputTest : public testing::TestWithParam<DamagedInputCase> {};

} // namespace

TEST_P(DamagedInputTest, IsRefusedAndLeavesTheFolderAsItWas)
{
    const DamagedInputCase& damaged = GetParam();
    const TempFolder folder(folderName());
    const fs::path input = folder.path() / damaged.input;
    damaged.prepare(input);
    const fs::path existing = folder.path() / "existing.png";
    std::ofstream(existing) << "an existing file that must survive";
    const auto before = snapshot(folder.path());

    const CliRun run = runCli("--processor cpu --iterations 1 " + shellQuoted(input) + " " + shellQuoted(existing));

    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(damaged.message), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    EXPECT_EQ(snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DamagedInputTest, testing::ValuesIn(kDamagedInputs),
                         [](const testing::TestParamInfo<DamagedInputCase>& info) { return info.param.name; });

TEST(PhonePhotoCliTest, HeicAndAvifEnlargeUpright)
{
    const TempFolder folder(folderName());
    HeifContents avif;
    avif.codec = HeifCodec::Av1;
    HeifContents turned;
    turned.rotation = 6; // a quarter turn clockwise
    writeHeifFile(folder / "photo.heic", samplePhotoRegion(24, 32), turned);
    writeHeifFile(folder / "photo.avif", samplePhotoRegion(24, 32), avif);

    const struct {
        const char* input;
        cv::Size enlarged;
    } photos[] = {{"photo.heic", cv::Size(48, 64)}, {"photo.avif", cv::Size(64, 48)}};
    for (const auto& photo : photos) {
        const std::string output = folder / (std::string(photo.input) + ".png");
        const CliRun run = runCli("--processor cpu --iterations 1 " + shellQuoted(folder / photo.input) + " " + shellQuoted(output));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(cv::imread(output).size(), photo.enlarged) << photo.input;
    }
}
