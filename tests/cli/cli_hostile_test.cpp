// Hostile command lines and inputs: each is refused with its exit code and one
// line that says why, before any enlargement, and leaves the folder as it was:
// no output, every existing file intact, no stray file (hidden ones included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "cli_process.h"
#include "damaged_files.h"
#include "heif_files.h"
#include "hostile_files.h"
#include "photo_files.h"
#include "temp_folder.h"
#include "test_images.h"

namespace fs = std::filesystem;

namespace {

struct HostileCase {
    const char* name;
    // Separated by spaces; {folder}, {input} (a small photo), {twin} (another
    // photo of the same file name), {existing} (a file that must survive) and
    // {long} (a file name of 300 bytes) are replaced by paths.
    const char* arguments;
    int exitCode;
    const char* message; // part of what zentavo-cli prints, with the same replacements
    // Adds what the case needs to the folder, before the snapshot; may be null.
    void (*prepare)(const fs::path& folder) = nullptr;
    bool permissionsBind = false; // the case needs a user whom permissions bind, not the superuser
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

void writeFile(const fs::path& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

void writeGarbageImage(const fs::path& folder)
{
    writeFile(folder / "garbage.jpg", "not a picture");
}

FileBytes encodedPhoto(const char* extension)
{
    FileBytes bytes;
    cv::imencode(extension, samplePhotoRegion(48, 64), bytes);
    return bytes;
}

void writeGreyPhoto(const fs::path& folder)
{
    cv::Mat grey;
    cv::cvtColor(samplePhotoRegion(24, 32), grey, cv::COLOR_BGR2GRAY);
    cv::imwrite((folder / "grey.png").string(), grey);
}

void linkInALoop(const fs::path& folder)
{
    fs::create_symlink("loop-b.png", folder / "loop.png");
    fs::create_symlink("loop.png", folder / "loop-b.png");
}

void linkIntoAMissingFolder(const fs::path& folder)
{
    fs::create_symlink(folder / "missing" / "deeper" / "out.png", folder / "dangling.png");
}

void linkIntoAReadOnlyFolder(const fs::path& folder)
{
    fs::create_directories(folder / "read-only");
    fs::permissions(folder / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink(folder / "read-only" / "out.png", folder / "into-read-only.png");
}

void writeProtectedFile(const fs::path& folder)
{
    writeFile(folder / "protected.png", "a file its owner made read-only");
    fs::permissions(folder / "protected.png", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

const HostileCase kHostileCases[] = {
    // Numbers outside the ranges that give sound results.
    {"HugeSigma", "--sigma 1e9 {input} {existing}", 2, "--sigma takes a number from 0.1 to 5, not '1e9'"},
    {"ZeroSigma", "--sigma 0 {input} {existing}", 2, "--sigma takes a number from 0.1 to 5"},
    {"HugeZoom", "--zoom 1e9 {input} {existing}", 2, "--zoom takes a number from 1 to 10000, not '1e9'"},
    {"ShrinkingZoom", "--zoom 0.5 {input} {existing}", 2, "--zoom takes a number from 1 to 10000"},
    {"InfiniteZoom", "--zoom inf {input} {existing}", 2, "--zoom takes a number from 1 to 10000"},
    {"TinyWeight", "--weight 1e-12 {input} {existing}", 2, "--weight takes a number from 0.001 to 100, not '1e-12'"},
    {"HugeWeight", "--weight 101 {input} {existing}", 2, "--weight takes a number from 0.001 to 100"},
    {"EndlessIterations", "--iterations 2000000000 {input} {existing}", 2,
     "--iterations takes a whole number from 0 to 1000, not '2000000000'"},
    {"IterationsInScientificNotation", "--iterations 2e9 {input} {existing}", 2,
     "--iterations takes a whole number from 0 to 1000"},
    {"MemoryWithoutUnit", "--memory 512 {input} {existing}", 2, "--memory takes a size such as 512M or 2G"},
    {"NegativeIterations", "--iterations -1 {input} {existing}", 2, "--iterations takes a whole number"},
    // Outputs that cannot be written, found before any work.
    {"MissingOutputFolder", "{input} {folder}/missing/out.png", 2, "The folder \"{folder}/missing\" does not exist"},
    {"MissingBatchFolder", "--output-dir {folder}/missing {input}", 2, "The folder \"{folder}/missing\" does not exist"},
    {"UnknownExtension", "{input} {folder}/out.xyz", 2, "No image format is known for the extension \".xyz\""},
    {"NoExtension", "{input} {folder}/result", 2, "has no extension"},
    {"FolderAsOutput", "{input} {folder}", 2, "{folder}: It is a folder"},
    {"InputAsOutput", "{input} {input}", 2, "It would replace the input file {input}"},
    {"InputAsOutputByAnotherName", "{input} {folder}/./small.png", 2, "It would replace the input file {input}"},
    {"BatchIntoTheInputsFolder", "--output-dir {folder} {input}", 2, "It would replace the input file {input}"},
    {"BatchNameCollision", "--output-dir {folder}/out {input} {twin}", 2,
     "{input} and {twin} would both be written to {folder}/out/small.png"},
    {"SameInputTwice", "--output-dir {folder}/out {input} {input}", 2, "{input} and {input} would both be written"},
    // Outputs that once failed only after the whole run, with status 1.
    {"GreyInputToPgm", "{folder}/grey.png {folder}/out.pgm", 2,
     "{folder}/out.pgm: Results cannot be written as \".pgm\": the format holds no 8-bit colour image", writeGreyPhoto},
    {"OpenExrOutput", "{input} {folder}/out.exr", 2, "Results cannot be written as \".exr\""},
    {"NameTooLong", "{input} {folder}/{long}", 2, "The file name is too long"},
    {"LinkInALoop", "{input} {folder}/loop.png", 2, "{folder}/loop.png: There are too many levels of symbolic links",
     linkInALoop},
    {"LinkIntoAMissingFolder", "{input} {folder}/dangling.png", 2,
     "{folder}/dangling.png: The folder \"{folder}/missing/deeper\" does not exist", linkIntoAMissingFolder},
    {"LinkIntoAReadOnlyFolder", "{input} {folder}/into-read-only.png", 2,
     "The folder \"{folder}/read-only\" is not writable", linkIntoAReadOnlyFolder, true},
    {"WriteProtectedOutput", "{input} {folder}/protected.png", 2, "{folder}/protected.png: It is write-protected",
     writeProtectedFile},
    {"WriteProtectedInABatch", "--output-dir {folder} {folder}/twin/protected.png", 2,
     "{folder}/protected.png: It is write-protected",
     [](const fs::path& folder) {
         writeProtectedFile(folder);
         cv::imwrite((folder / "twin" / "protected.png").string(), samplePhotoRegion(24, 32));
     }},
    {"FormatWithoutABatch", "--format png {input} {existing}", 2,
     "--format is for --output-dir; a single output's extension chooses its format"},
    {"UnknownFormat", "--format gif --output-dir {folder}/out {input}", 2,
     "--format takes png, jpg, tif or webp, not 'gif'"},
    // Inputs that cannot be enlarged.
    {"MissingInput", "{folder}/missing.png {existing}", 1, "{folder}/missing.png: No such file"},
    {"NotAnImage", "{folder}/garbage.jpg {existing}", 1, "garbage.jpg: Cannot read the file as an image",
     writeGarbageImage},
    {"LargerThanAnyImage", "--processor cpu --zoom 10000 {input} {existing}", 1,
     "This run is too large: it would make images of 12884901888 pixels"},
    {"MoreMemoryThanTheBudget", "--processor cpu --zoom 10 --memory 1M {input} {existing}", 1,
     "Not enough memory for this run: it needs about "},
    {"HeaderBeyondTheBudget", "--processor cpu --memory 16M {folder}/big.png {existing}", 1,
     "big.png: The image is too large: 4000 x 3000 pixels",
     [](const fs::path& folder) { writePngClaimingSize(folder / "big.png", 4000, 3000); }},
    {"TruncatedJpeg", "--processor cpu {folder}/cut.jpg {existing}", 1,
     "cut.jpg: The file is truncated: its JPEG data ends early",
     [](const fs::path& folder) { writeBytes(folder / "cut.jpg", truncated(encodedPhoto(".jpg"), 0.6)); }},
    {"CorruptPng", "--processor cpu {folder}/flipped.png {existing}", 1,
     "flipped.png: The file is damaged: the checksum of its IDAT chunk does not match",
     [](const fs::path& folder) {
         const FileBytes png = encodedPhoto(".png");
         writeBytes(folder / "flipped.png", flipped(png, offsetOf(png, "IDAT") + 40));
     }},
    {"HugeHeaderPng", "--processor cpu {folder}/huge.png {existing}", 1,
     "huge.png: The image is too large: 60000 x 60000 pixels",
     [](const fs::path& folder) { writePngClaimingSize(folder / "huge.png", 60000, 60000); }},
    {"TruncatedHeic", "--processor cpu {folder}/cut.heic {existing}", 1,
     "cut.heic: The file is truncated: its HEIF data ends early",
     [](const fs::path& folder) {
         writeHeifFile(folder / "cut.heic", samplePhotoRegion(48, 64), {});
         writeBytes(folder / "cut.heic", truncated(readBytes(folder / "cut.heic"), 0.7));
     }},
    // Files made to get past the header checks (see hostile_files.h), refused from their headers.
    {"TiffWidthAsSignedLong", "--processor cpu --memory 1G {folder}/claim.tif {existing}", 1,
     "claim.tif: The image is too large: 65537 x 4000 pixels need about ",
     [](const fs::path& folder) {
         writeBytes(folder / "claim.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::SignedLong));
     }},
    {"TiffWidthGivenTwice", "--processor cpu --memory 1G {folder}/claim.tif {existing}", 1,
     "claim.tif: The image is too large: 65537 x 4000 pixels need about ",
     [](const fs::path& folder) {
         writeBytes(folder / "claim.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::WidthGivenTwice));
     }},
    {"BigTiff", "--processor cpu --memory 1G {folder}/claim.tif {existing}", 1,
     "claim.tif: The image is too large: 65537 x 4000 pixels need about ",
     [](const fs::path& folder) {
         writeBytes(folder / "claim.tif", tiffClaimingSize(65537, 4000, TiffSizeClaim::BigTiff));
     }},
    {"JpegFrameBeyondTheBudget", "--processor cpu --memory 1G {folder}/frame.jpg {existing}", 1,
     "frame.jpg: The image is too large: 30000 x 30000 pixels need about ",
     [](const fs::path& folder) { writeBytes(folder / "frame.jpg", jpegClaimingSize(30000, 30000)); }},
    // Within a 16 GiB budget for decoding, but no run holds the result: refused from the header too.
    {"JpegFrameBeyondTheRun", "--processor cpu --memory 16G {folder}/frame.jpg {existing}", 1,
     "frame.jpg: This run is too large: it would make images of 3600000000 pixels",
     [](const fs::path& folder) { writeBytes(folder / "frame.jpg", jpegClaimingSize(30000, 30000)); }},
    {"RunLengthBmpBeyondTheBudget", "--processor cpu --memory 1G {folder}/runs.bmp {existing}", 1,
     "runs.bmp: The image is too large: 30000 x 30000 pixels need about ",
     [](const fs::path& folder) { writeBytes(folder / "runs.bmp", runLengthBmpClaimingSize(30000, 30000)); }},
    {"RunLengthBmpBeyondTheRun", "--processor cpu --memory 16G {folder}/runs.bmp {existing}", 1,
     "runs.bmp: This run is too large: it would make images of 3600000000 pixels",
     [](const fs::path& folder) { writeBytes(folder / "runs.bmp", runLengthBmpClaimingSize(30000, 30000)); }},
    {"HeifOverlayTile", "--processor cpu --memory 1G {folder}/overlay.heic {existing}", 1,
     "overlay.heic: The file is damaged: its HEIF image of 24 x 16 pixels has a part of 30000 x 30000 pixels",
     [](const fs::path& folder) { writeBytes(folder / "overlay.heic", heicWithOverlayTile(30000, 30000)); }},
    {"ResultTooWideForJpeg", "--processor cpu {folder}/wide.png {folder}/wide.jpg", 1,
     "{folder}/wide.jpg: The result is too large for JPG: 80000 x 2 pixels; it holds at most 65500 pixels a side",
     [](const fs::path& folder) { cv::imwrite((folder / "wide.png").string(), cv::Mat(1, 40000, CV_8UC3)); }},
    // OpenCV's own report of a decoder's failure, several lines, no longer beside the one line.
    {"PamOfFiveChannels", "--processor cpu {folder}/five.pam {existing}", 1,
     "five.pam: Cannot read the file as an image",
     [](const fs::path& folder) {
         writeFile(folder / "five.pam", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" +
                                            std::string(20, 'x'));
     }},
    // The write of the result counts in the memory: 1000 x 1000 at zoom 2 enlarges in tiles within
    // 32 MiB, but its 11 MiB result and what a PNG's encoding takes beside it do not fit.
    {"WriteBeyondTheMemory", "--processor cpu --iterations 1 --memory 32M {folder}/photo.png {folder}/out.png", 1,
     "photo.png: Not enough memory for this run: it needs about 40 MiB; 32 MiB available",
     [](const fs::path& folder) { cv::imwrite((folder / "photo.png").string(), samplePhotoRegion(1000, 1000)); }},
    {"HeifDecodingToAnotherSize", "--processor cpu --memory 1G {folder}/stated.heic {existing}", 1,
     "stated.heic: The file is damaged: its HEIF data holds 64 x 48 pixels where its header says 24 x 16",
     [](const fs::path& folder) { writeBytes(folder / "stated.heic", heicLargerThanStated(cv::Size(64, 48))); }},
};

std::string replacePlaceholders(std::string text, const fs::path& folder)
{
    const std::map<std::string, std::string> values = {
        {"{folder}", folder.string()},
        {"{input}", (folder / "small.png").string()},
        {"{twin}", (folder / "twin" / "small.png").string()},
        {"{existing}", (folder / "existing.png").string()},
        {"{long}", std::string(296, 'n') + ".png"},
    };
    for (const auto& [placeholder, value] : values)
        for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
            text.replace(at, placeholder.size(), value);
    return text;
}

// Every file and folder under `folder`, hidden ones included, with the files' contents.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string contents = "(folder)";
        if (entry.is_symlink()) {
            contents = "(link to " + fs::read_symlink(entry.path()).string() + ")";
        } else if (entry.is_regular_file()) {
            std::ifstream file(entry.path(), std::ios::binary);
            contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        entries[entry.path().lexically_relative(folder).string()] = contents;
    }
    return entries;
}

// The lines of `output` other than the pointer to --help that usage errors add.
std::size_t reasonLines(const std::string& output)
{
    std::size_t lines = 0;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines += line.rfind("Try 'zentavo-cli --help'", 0) == 0 ? 0 : 1;
    return lines;
}

class HostileCliTest : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override
    {
        fs::create_directories(folder.path() / "out");
        fs::create_directories(folder.path() / "twin");
        const cv::Mat photo = samplePhotoRegion(24, 32);
        cv::imwrite(folder / "small.png", photo);
        cv::imwrite(folder / "twin/small.png", photo);
        writeFile(folder.path() / "existing.png", "an existing file that must survive");
        if (GetParam().prepare)
            GetParam().prepare(folder.path());
    }

    const TempFolder folder{std::string("hostile-") + GetParam().name};
};

} // namespace

TEST_P(HostileCliTest, IsRefusedAndLeavesTheFolderAsItWas)
{
    const HostileCase& hostile = GetParam();
    if (hostile.permissionsBind && ::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    std::istringstream words(replacePlaceholders(hostile.arguments, folder.path()));
    std::string arguments;
    for (std::string word; words >> word;)
        arguments += " '" + word + "'";
    const auto before = snapshot(folder.path());

    const CliRun run = runCli(arguments);

    EXPECT_EQ(run.exitCode, hostile.exitCode) << run.output;
    EXPECT_NE(run.output.find(replacePlaceholders(hostile.message, folder.path())), std::string::npos) << run.output;
    EXPECT_EQ(reasonLines(run.output), 1u) << run.output;
    EXPECT_EQ(snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HostileCliTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Files made to mislead the reader but whose pictures are sound are enlarged
// soundly: upright and with one Orientation, without a movie parser's say,
// without a broken colour profile, a profile the JPEG cannot hold, or one made
// for other pixels than the result's RGB.
TEST(HostileInputCliTest, SoundPicturesInMisleadingFilesAreEnlargedSoundly)
{
    const TempFolder folder("hostile-sound-pictures");
    const cv::Mat photo = samplePhotoRegion(24, 32);
    writeBytes(folder / "twice.jpg", jpegWithOrientationTwice(photo, 6, 8));
    writeBytes(folder / "movie.ppm", ppmWithFtypComment());
    writeBytes(folder / "broken.png", pngWithBrokenIccProfile(photo));
    writeTaggedFile(folder / "large.tif", photo, 1, testIccProfile(20000000));
    writeTaggedFile(folder / "cmyk-profile.jpg", photo, 1, testIccProfile(3000, "prtr", "CMYK"));
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    writeBytes(folder / "grey-profile.png", pngWithIccProfile(grey, testIccProfile(3000, "mntr", "GRAY")));
    const struct {
        const char* input;
        const char* output;
        cv::Size size;       // of the output, at zoom 2
        const char* warning; // part of the one warning line, or null for none
    } cases[] = {
        {"twice.jpg", "twice.png", cv::Size(48, 64), nullptr},
        {"movie.ppm", "movie.png", cv::Size(8, 8), nullptr},
        {"broken.png", "broken.png.jpg", cv::Size(64, 48), "warning: Damaged metadata was left out"},
        {"large.tif", "large.jpg", cv::Size(64, 48),
         "large.jpg: warning: The colour profile (19 MiB) is larger than a JPEG file holds and was left out"},
        // Profiles of the pixels a CMYK JPEG or a grey PNG stores, which readers would apply to RGB.
        {"cmyk-profile.jpg", "cmyk-profile.jpg.png", cv::Size(64, 48),
         "cmyk-profile.jpg: warning: The colour profile was left out: it is made for CMYK pixels, and the picture "
         "is RGB"},
        {"grey-profile.png", "grey-profile.tif", cv::Size(64, 48),
         "grey-profile.png: warning: The colour profile was left out: it is made for grey pixels, and the picture "
         "is RGB"},
    };
    for (const auto& testCase : cases) {
        const CliRun run = runCli("--processor cpu --iterations 2 '" + folder / testCase.input + "' '" +
                                  folder / testCase.output + "'");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const bool warned = run.output.find("warning:") != std::string::npos;
        EXPECT_EQ(warned, testCase.warning != nullptr) << run.output;
        if (testCase.warning) {
            EXPECT_NE(run.output.find(testCase.warning), std::string::npos) << run.output;
        }
        const FileTags tags = readFileTags(folder / testCase.output);
        EXPECT_EQ(tags["Exif.Image.Orientation"], tags.has("Exif.Image.Orientation") ? "1" : "(missing)");
        EXPECT_EQ(tags.iccProfile, "") << testCase.output;
        EXPECT_EQ(cv::imread(folder / testCase.output).size(), testCase.size) << testCase.output;
    }
}
