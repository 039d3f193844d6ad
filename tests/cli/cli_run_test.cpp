/*
 * Drives the zentavo-cli binary end to end and checks its exit codes, printed text and written
 * images. The CliRunTest fixture gives each test a fresh temporary folder holding a 32 x 24 PNG
 * input and removes the folder afterwards. Most tests go through runCli, which runs the binary
 * through the shell with output and errors merged. Tests that must send signals, close the output
 * early or show a terminal start the binary themselves with posix_spawn or forkpty. The helpers
 * then read /proc to learn when a handler is in place, wait for the exit status and drain the
 * pipe.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <csignal>
#include <iterator>
#include <regex>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <fcntl.h>
#include <opencv2/imgproc.hpp>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_process.h"
#include "cuda_probe.h"
#include "damaged_files.h"
#include "fft_wisdom.h"
#include "image_file.h"
#include "md5.h"
#include "photo_files.h"
#include "test_images.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

namespace {

// Whether process `pid` has installed a handler for `signal` (SigCgt in /proc/PID/status).
bool catchesSignal(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The SigCgt line holds a hexadecimal mask in which bit n-1 is set when signal n is caught;
    // for SIGTERM (15) the mask is shifted right by 14 and the low bit kept. An unreadable status
    // file or a missing line gives false.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// A zentavo-cli started with `arguments`, its standard output a pipe.
struct PipedRun {
    // Stays -1 when the pipe or the spawn fails, so callers check it before waiting.
    pid_t pid = -1;
    // Stays -1 only when the pipe could not be made; after a failed spawn it is still an open read
    // end.
    int output = -1; // the pipe's reading end
};

// Standard output goes into a fresh pipe the test reads and may close early; standard error is
// truncated into errorFile and read after the run.
PipedRun startWithPipe(const std::vector<std::string>& arguments, const std::string& errorFile)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end. Its copy of the read end is closed next,
    // so once the test closes its own read end nothing reads the pipe and the child's writes fail.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the binary's path. The vector ends with a null pointer, and its strings must live
    // until posix_spawn returns.
    std::vector<char*> argv{const_cast<char*>(ZENTAVO_CLI)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    PipedRun run;
    // The child inherits this process's environment.
    const int spawned = ::posix_spawn(&run.pid, ZENTAVO_CLI, &actions, nullptr, argv.data(), environ);
    // The parent then drops its write end; without that, reading would never see end of file after
    // the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    run.output = ends[0];
    if (spawned != 0)
        run.pid = -1;
    return run;
}

// The exit status of `pid`, -1 when it did not exit.
int exitStatusOf(pid_t pid)
{
    // Blocks until the child ends; a failed wait or a death by signal both give -1.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Everything the run prints on its standard output, until it ends.
std::string readAll(PipedRun& run)
{
    std::string printed;
    char buffer[256];
    // Reads until read returns 0 (every writer has closed) or -1, then closes the read end, so a
    // run can be drained only once.
    for (ssize_t count; (count = ::read(run.output, buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(count));
    ::close(run.output);
    return printed;
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first iterator from being read as a function declaration; a
    // missing file gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CliRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs on one machine out of each other's folders.
        folder = fs::temp_directory_path() /
                 ("zentavo-cli-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(getpid()));
        // Clears anything left under the same test name and process id before the folder is made
        // afresh.
        fs::remove_all(folder);
        fs::create_directories(folder);
        input = (folder / "small.png").string();
        // 24 rows by 32 columns: 32 wide and 24 high, which the default zoom of 2 makes 64 x 48.
        cv::imwrite(input, samplePhotoRegion(24, 32));
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string quoted(const fs::path& path) const { return "'" + path.string() + "'"; }
    // Counts only the folder's direct entries, so each subfolder counts as one; tests use it to
    // see that no temporary file is left behind.
    std::size_t fileCount() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
    std::string input;
};

} // namespace

TEST_F(CliRunTest, EnlargesAFileAndPrintsTheRunningTime)
{
    const fs::path output = folder / "big.png";
    const CliRun run = runCli("--processor cpu --zoom 2 --iterations 2 " + quoted(input) + " " + quoted(output));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Running time "), std::string::npos) << run.output;
    EXPECT_EQ(cv::imread(output.string()).size(), cv::Size(64, 48));
}

TEST_F(CliRunTest, AutoPrintsTheValuesItRunsWith)
{
    const std::string photo = (folder / "photo.png").string();
    // 64 rows by 80 columns, which the default doubling makes 160 x 128 as checked below.
    cv::imwrite(photo, samplePhotoRegion(64, 80));
    // Each pattern is the whole text printed before the running time. Plain --auto may add the
    // best setting it found, --auto=best never does, and values passed in are marked "(given)".
    const struct {
        std::string options;
        std::string printed; // a pattern
    } cases[] = {
        {"--auto", R"(sigma [0-9.]+ \(fitted\), weight [0-9.]+ \(fitted\), iterations [0-9]+ \(fitted\)\n)"
                   R"(predicted [-+][0-9.]+ dB over the zoom's defaults, [0-9.]+ times their run time, about [0-9]+ s)"
                   R"((; the best found: [-+][0-9.]+ dB in [0-9.]+ times)?\n)"},
        {"--auto=best", R"(sigma [0-9.]+ \(fitted\), weight [0-9.]+ \(fitted\), iterations [0-9]+ \(fitted\)\n)"
                        R"(predicted [-+][0-9.]+ dB over the zoom's defaults, [0-9.]+ times their run time, about [0-9]+ s\n)"},
        {"--auto --sigma 0.8 --iterations 3",
         R"(sigma 0.8 \(given\), weight [0-9.]+ \(fitted\), iterations 3 \(given\)\npredicted .*\n)"},
    };
    for (const auto& c : cases) {
        const fs::path output = folder / "big.png";
        const CliRun run = runCli("--processor cpu " + c.options + " " + quoted(photo) + " " + quoted(output));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // The "^" anchor and the trailing "Running time " require the fitted values to be the
        // first thing printed, directly followed by the time line.
        EXPECT_TRUE(std::regex_search(run.output, std::regex("^" + c.printed + "Running time "))) << run.output;
        EXPECT_EQ(cv::imread(output.string()).size(), cv::Size(160, 128));
    }

    // In the batch form each line names its input; an unreadable one fails alone.
    fs::create_directories(folder / "out");
    // A file with a picture's name but text inside, so reading it fails.
    std::ofstream(folder / "broken.png") << "not a picture";
    const CliRun batch = runCli("--processor cpu --auto --iterations 1 --output-dir " + quoted(folder / "out") + " " +
                                quoted(photo) + " " + quoted(folder / "broken.png"));
    // One unreadable input makes the batch exit with 1 while the readable one is still enlarged
    // and written.
    EXPECT_EQ(batch.exitCode, 1) << batch.output;
    // In a batch each printed line begins with its input's path.
    EXPECT_NE(batch.output.find(photo + ": sigma "), std::string::npos) << batch.output;
    EXPECT_NE(batch.output.find("zentavo-cli: " + (folder / "broken.png").string() + ": "), std::string::npos)
        << batch.output;
    EXPECT_TRUE(fs::exists(folder / "out" / "photo.png"));
    EXPECT_FALSE(fs::exists(folder / "out" / "broken.png"));
}

// Saved FFT plans that cannot be trusted are named, left out, and the run goes on.
TEST_F(CliRunTest, DamagedFftPlansAreIgnoredWithAWarning)
{
    fs::create_directories(folder / "cache" / "zentavo");
    // Writes a wisdom file the CLI must report as damaged and skip, while it still enlarges the
    // input.
    std::ofstream(folder / "cache" / "zentavo" / "fftw-wisdom") << "Zentavo FFT wisdom 1\nfftw fftw-3.3.10";
    const fs::path output = folder / "big.png";
    // XDG_CACHE_HOME moves the cache into the test folder, so the CLI looks for
    // folder/cache/zentavo/fftw-wisdom, the file written above.
    const CliRun run = runCli("--processor cpu --iterations 1 " + quoted(input) + " " + quoted(output),
                              "XDG_CACHE_HOME=" + quoted(folder / "cache"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("fftw-wisdom are damaged; they are ignored; zentavo-cli --plan-ffts makes them"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::exists(output));
}

// Plans saved by one process load in the next, silently.
TEST_F(CliRunTest, LoadsTheFftPlansSavedBefore)
{
    const std::string wisdom = fftWisdomPath((folder / "cache" / "zentavo").string());
    // planFfts must write its plans to the same path the CLI reads under this XDG_CACHE_HOME and
    // report no error.
    ASSERT_EQ(planFfts({{48, 40, 1}}, wisdom).error, "");
    forgetFftWisdom();
    const CliRun run = runCli("--processor cpu --iterations 1 " + quoted(input) + " " + quoted(folder / "big.png"),
                              "XDG_CACHE_HOME=" + quoted(folder / "cache"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Loading good plans must print no warning at all.
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

TEST_F(CliRunTest, BatchFormWritesEachInputIntoTheFolder)
{
    const fs::path second = folder / "second.jpg";
    // 10 rows by 12 columns, doubled to 24 x 20; each batch output keeps its input's name and
    // format.
    cv::imwrite(second.string(), samplePhotoRegion(10, 12));
    fs::create_directories(folder / "out");
    const CliRun run = runCli("--processor cpu --iterations 1 --output-dir " + quoted(folder / "out") + " " +
                              quoted(input) + " " + quoted(second));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(cv::imread((folder / "out" / "small.png").string()).size(), cv::Size(64, 48));
    EXPECT_EQ(cv::imread((folder / "out" / "second.jpg").string()).size(), cv::Size(24, 20));
}

// --width and --height choose the zoom that gives exactly the size asked
// for; with both, the result fits inside them. The input is 32 x 24.
TEST_F(CliRunTest, TargetSizeGivesExactlyThatSize)
{
    // The zoom is the target over the input side: --width 100 gives 100 / 32 = 3.125 and a height
    // of 24 x 3.125 = 75. With both limits the smaller zoom wins: 100 / 32 = 3.125 against 60 / 24
    // = 2.5 gives 80 x 60.
    const struct {
        const char* options;
        cv::Size size;
    } cases[] = {
        {"--width 100", {100, 75}},             // x3.125
        {"--height 50", {66, 50}},              // x2.0833: the width truncated
        {"--width 100 --height 60", {80, 60}},  // the height binds
        {"--width 64 --height 100", {64, 48}},  // the width binds: x2 exactly
        {"--width 150", {150, 112}},            // two passes: 4 and 1.17
        {"--height 777", {1036, 777}},          // three passes: 4, 4 and 2.02
        {"--width 32", {32, 24}},               // the same size: one sharpening pass
    };
    for (const auto& c : cases) {
        const fs::path output = folder / "sized.png";
        const CliRun run = runCli(std::string("--processor cpu --iterations 1 ") + c.options + " " + quoted(input) +
                                  " " + quoted(output));
        EXPECT_EQ(run.exitCode, 0) << c.options << "\n" << run.output;
        EXPECT_EQ(cv::imread(output.string()).size(), c.size) << c.options;
        // Removing the output keeps a case whose run writes nothing from reading the previous
        // case's image.
        fs::remove(output);
    }
}

// Refused before any work, with the reason, and nothing written.
TEST_F(CliRunTest, TargetSizeRefusals)
{
    // 60 wide and 10 high, so --width 50 would shrink it while small.png, 32 wide, could still be
    // enlarged.
    cv::imwrite((folder / "wide.png").string(), samplePhotoRegion(10, 60));
    // 5 wide, so --width 50001 asks for a zoom of 50001 / 5 = 10000.2, just over the limit of
    // 10000.
    cv::imwrite((folder / "tiny.png").string(), samplePhotoRegion(4, 5));
    fs::create_directories(folder / "out");
    const std::string small = quoted(input);
    const std::string out = quoted(folder / "out" / "x.png");
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--width 31 " + small + " " + out,
         input + ": a width of 31 px from 32 px would shrink the image; Zentavo only enlarges"},
        {"--width 100 --height 20 " + small + " " + out,
         input + ": a height of 20 px from 24 px would shrink the image; Zentavo only enlarges"},
        {"--width 50001 " + quoted(folder / "tiny.png") + " " + out,
         (folder / "tiny.png").string() + ": a width of 50001 px from 5 px needs a zoom of 10000.2; the zoom goes "
                                          "up to 10000"},
        {"--zoom 2 --width 100 " + small + " " + out,
         "--zoom cannot be given with --width or --height, which choose the zoom"},
        {"--width 0 " + small + " " + out, "--width takes a whole number from 1 to 100000, not '0'"},
        {"--height 2.5 " + small + " " + out, "--height takes a whole number from 1 to 100000, not '2.5'"},
        // In a batch, the one input that cannot make the size stops the others before they start.
        {"--width 50 --output-dir " + quoted(folder / "out") + " " + small + " " + quoted(folder / "wide.png"),
         (folder / "wide.png").string() + ": a width of 50 px from 60 px would shrink the image; Zentavo only "
                                          "enlarges"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli("--processor cpu --iterations 1 " + c.arguments);
        // Every refusal, whether of an option or of an input's size, exits with 2.
        EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("zentavo-cli: " + c.message + "\n"), std::string::npos) << run.output;
        // The output folder stays empty in every case, the batch included: the enlargeable
        // small.png is not written either.
        EXPECT_TRUE(fs::is_empty(folder / "out")) << c.arguments;
    }
}

TEST_F(CliRunTest, BadUsageExitsWithTwo)
{
    // Covers no arguments at all, --zoom with no value, a negative zoom, an unknown processor and
    // a single path with no output.
    for (const std::string arguments : {"", "--zoom", "--zoom -2 a b", "--processor quantum a b", "a"}) {
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.output.find("--help"), std::string::npos) << run.output;
    }
}

TEST_F(CliRunTest, GpuWithoutAUsableGpuIsAnError)
{
    const fs::path output = folder / "gpu.png";
    const CliRun run = runCli("--processor gpu " + quoted(input) + " " + quoted(output));
    // Where a GPU works the run succeeds and there is nothing left to check.
    if (run.exitCode == 0)
        GTEST_SKIP() << "a usable GPU is present";
    EXPECT_EQ(run.exitCode, 1);
    // The reason is the probe's, the same the desktop application shows.
    const std::string reason = probeGpuAtStartup();
    EXPECT_NE(run.output.find("zentavo-cli: no usable GPU: " + reason + "\n"), std::string::npos) << run.output;
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(fs::exists(output));
}

// The test machines have PoCL: an OpenCL device that is a CPU, which runs
// when named and gives what the CPU gives, within one level.
TEST_F(CliRunTest, ListsTheDevicesAndRunsOnTheOneNamed)
{
    const CliRun list = runCli("--list-devices");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // The listing begins with the cpu device's line.
    EXPECT_EQ(list.output.rfind("cpu ", 0), 0u) << list.output;
    // The first line beginning "opencl:" names the device the test runs on.
    const std::size_t openCl = list.output.find("\nopencl:");
    ASSERT_NE(openCl, std::string::npos) << "no OpenCL device listed: ./scripts/install-deps.sh installs PoCL\n"
                                         << list.output;
    // The id runs from just after the newline to the next space; a line "opencl:0:0 ..." gives
    // "opencl:0:0".
    const std::string id = list.output.substr(openCl + 1, list.output.find(' ', openCl) - openCl - 1);

    const fs::path onDevice = folder / "device.png";
    const fs::path onCpu = folder / "cpu.png";
    const CliRun device = runCli("--device " + id + " --iterations 2 " + quoted(input) + " " + quoted(onDevice));
    ASSERT_EQ(device.exitCode, 0) << device.output;
    ASSERT_EQ(runCli("--device cpu --iterations 2 " + quoted(input) + " " + quoted(onCpu)).exitCode, 0);
    // NORM_INF at most 1 means every channel of every pixel differs by no more than one level.
    EXPECT_LE(cv::norm(cv::imread(onDevice.string()), cv::imread(onCpu.string()), cv::NORM_INF), 1.0);

    const CliRun unknown = runCli("--device opencl:99:0 " + quoted(input) + " " + quoted(folder / "none.png"));
    EXPECT_EQ(unknown.exitCode, 2);
    // An unknown device is refused with the full device list, the same text --list-devices
    // printed, appended.
    EXPECT_NE(unknown.output.find("--device opencl:99:0: no such device here; the devices are:\n" + list.output),
              std::string::npos)
        << unknown.output;
    EXPECT_FALSE(fs::exists(folder / "none.png"));
}

TEST_F(CliRunTest, InterruptTerminateAndHangUpCancelTheRunAndLeaveNoOutput)
{
    const fs::path output = folder / "interrupted.png";
    const std::string sample = samplePhotoPath();
    const std::string outputPath = output.string();
    // A zoom of 4 and 60 iterations make the run long enough to be cut off part way.
    const char* const argv[] = {ZENTAVO_CLI, "--processor", "cpu", "--zoom", "4", "--iterations", "60",
                                sample.c_str(), outputPath.c_str(), nullptr};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, ZENTAVO_CLI, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
        // Polls every 10 ms, up to 60000 ms in all, until the CLI has installed its handler; a
        // signal sent earlier would get the default action and kill it.
        for (int waited = 0; !catchesSignal(pid, signal) && waited < 60000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // well into the run
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Dying from the signal instead of exiting means the handler did not catch it.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << signal;
        EXPECT_EQ(WEXITSTATUS(status), 1) << signal;
        EXPECT_FALSE(fs::exists(output)) << signal;
        // Only small.png is left: no partial output and no temporary file.
        EXPECT_EQ(fileCount(), 1u) << signal; // only the test's own input
    }
}

// A camera JPEG stored sideways with a profile, EXIF and GPS: the enlargement
// is upright, keeps the profile byte for byte and the tags (unless stripped),
// and says Orientation 1 and its own size.
TEST_F(CliRunTest, CarriesTheProfileAndTagsOfACameraFile)
{
    const std::string camera = (folder / "camera.jpg").string();
    const std::string profile = testIccProfile();
    // Stored 36 wide and 24 high with orientation 6, so upright and doubled the result is 48 x 72.
    writeTaggedFile(camera, samplePhotoRegion(24, 36), 6, profile); // upright 24 wide, 36 high

    for (const bool strip : {false, true}) {
        const fs::path output = folder / (strip ? "stripped.jpg" : "kept.jpg");
        const CliRun run = runCli(std::string("--processor cpu --iterations 1 --quality 90 ") +
                                  (strip ? "--strip-metadata " : "") + quoted(camera) + " " + quoted(output));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
        // IMREAD_UNCHANGED makes OpenCV ignore the EXIF orientation, so the pixels themselves must
        // already be upright.
        EXPECT_EQ(cv::imread(output.string(), cv::IMREAD_UNCHANGED).size(), cv::Size(48, 72));

        const FileTags tags = readFileTags(output.string());
        EXPECT_TRUE(tags.iccProfile == profile) << strip;
        // The helpers return an empty string when nothing is wrong; stripped output must keep no
        // tags, kept output must carry them with the new size.
        EXPECT_EQ(strip ? tagsLeftAfterStripping(tags) : differencesFromCarriedTags(tags, cv::Size(48, 72)), "");
    }
}

TEST_F(CliRunTest, DamagedMetadataIsSkippedWithAWarning)
{
    const std::string camera = (folder / "camera.jpg").string();
    writeTaggedFile(camera, samplePhotoRegion(24, 36), 1, testIccProfile());
    std::ifstream in(camera, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Skips the 6-byte Exif header and the 4 bytes of TIFF byte order and magic number, reaching
    // the 4-byte offset of the first directory.
    const std::size_t firstDirectory = bytes.find(std::string("Exif\0\0", 6)) + 6 + 4;
    bytes.replace(firstDirectory, 4, "\xf0\xff\xff\x7f"); // an offset far beyond the data
    std::ofstream(folder / "damaged.jpg", std::ios::binary) << bytes;

    const fs::path output = folder / "out.png";
    const CliRun run = runCli("--processor cpu --iterations 1 " + quoted(folder / "damaged.jpg") + " " + quoted(output));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Orientation 1 leaves the 36 x 24 image as it is, so doubled it is 72 x 48.
    EXPECT_EQ(cv::imread(output.string()).size(), cv::Size(72, 48));
    const std::size_t warning = run.output.find("damaged.jpg: warning: ");
    ASSERT_NE(warning, std::string::npos) << run.output;
    // Searching again past the first warning's text shows that only one warning is printed.
    EXPECT_EQ(run.output.find("warning", warning + 1 + std::string("damaged.jpg: warning: ").size()),
              std::string::npos) << run.output;
}

// Transparency and 16 bits go through; the colour of an 8-bit picture is what
// the engine gives for it, as before.
TEST_F(CliRunTest, KeepsTheColourAlphaAndDepthOfTheInput)
{
    const cv::Mat colour = samplePhotoRegion(24, 32);
    cv::Mat alpha(colour.size(), CV_8UC1, cv::Scalar(0));
    // The anti-aliased edge gives the alpha levels between 0 and 255.
    cv::circle(alpha, cv::Point(16, 12), 9, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    cv::Mat rgba, rgb16;
    const cv::Mat parts[] = {colour, alpha};
    cv::merge(parts, 2, rgba);
    // Multiplying by 257 maps 8-bit levels onto the full 16-bit range: 255 x 257 = 65535.
    colour.convertTo(rgb16, CV_16U, 257.0);
    cv::GaussianBlur(rgb16, rgb16, cv::Size(5, 5), 1.5); // levels between the 8-bit ones
    cv::imwrite((folder / "rgba.png").string(), rgba);
    cv::imwrite((folder / "rgb16.png").string(), rgb16);

    for (const char* name : {"rgba.png", "rgb16.png"}) {
        const CliRun run = runCli("--processor cpu --iterations 2 " + quoted(folder / name) + " " +
                                  quoted(folder / (std::string("big-") + name)));
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // The same engine run in the test process with 2 iterations and the other parameters at their
    // defaults, matching --iterations 2, gives the colour the CLI must match exactly.
    RunParameters parameters;
    parameters.nIteration = 2;
    const JobOutcome expected = upsampleImage(colour, parameters, nullptr);
    ASSERT_EQ(expected.error, "");

    const cv::Mat bigRgba = cv::imread((folder / "big-rgba.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(bigRgba.type(), CV_8UC4);
    cv::Mat bigColour, bigAlpha, bicubicAlpha;
    cv::cvtColor(bigRgba, bigColour, cv::COLOR_BGRA2BGR);
    cv::extractChannel(bigRgba, bigAlpha, 3);
    cv::resize(alpha, bicubicAlpha, bigAlpha.size(), 0, 0, cv::INTER_CUBIC);
    EXPECT_EQ(cv::norm(bigColour, expected.result, cv::NORM_INF), 0.0);
    // The alpha is compared with a plain bicubic resize of the input alpha, within one level.
    EXPECT_LE(cv::norm(bigAlpha, bicubicAlpha, cv::NORM_INF), 1.0);

    const cv::Mat big16 = cv::imread((folder / "big-rgb16.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(big16.type(), CV_16UC3);
    EXPECT_EQ(big16.size(), cv::Size(64, 48));
    // One channel, sorted and made unique, leaves the count of distinct levels; more than 256
    // shows the result was not cut down to 8 bits.
    cv::Mat levels = big16.reshape(1).clone();
    std::sort(levels.begin<std::uint16_t>(), levels.end<std::uint16_t>());
    const auto distinct = std::unique(levels.begin<std::uint16_t>(), levels.end<std::uint16_t>()) -
                          levels.begin<std::uint16_t>();
    EXPECT_GT(distinct, 256);
}

TEST_F(CliRunTest, ProgressBarOnATerminalShowsTheTimeLeft)
{
    // A run of a few seconds, its progress drawn on a pseudo-terminal.
    const fs::path photo = folder / "photo.png";
    cv::imwrite(photo.string(), samplePhotoRegion(200, 200));
    const std::string inputPath = photo.string();
    const std::string outputPath = (folder / "photo-x4.png").string();
    const char* const argv[] = {ZENTAVO_CLI, "--processor", "cpu", "--zoom", "4", "--iterations", "20",
                                inputPath.c_str(), outputPath.c_str(), nullptr};
    int terminal = -1;
    // The pseudo-terminal makes the CLI see a terminal on its output, where it draws its progress
    // bar; the child replaces itself with the CLI and exits with 127 if execv fails.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execv(ZENTAVO_CLI, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    std::string shown;
    char buffer[512];
    ssize_t count = 0;
    // On Linux, reading the terminal's controlling side fails once the child has closed its side,
    // which ends this loop.
    while ((count = ::read(terminal, buffer, sizeof buffer)) > 0)
        shown.append(buffer, static_cast<std::size_t>(count));
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // The bar line shows a percentage, the file name and the time left in seconds, or in minutes
    // with optional seconds.
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\] +\d+% photo\.png - about \d+ (s|min)( \d+ s)? left)")))
        << shown;
    EXPECT_NE(shown.find("Running time "), std::string::npos) << shown;
}

// A batch whose output pipe closes early ('| head -1') goes on: every result
// is written, and the lines that could not be printed are reported.
TEST_F(CliRunTest, ABatchOutlivesItsClosedOutputPipe)
{
    fs::create_directories(folder / "out");
    std::vector<std::string> arguments = {"--processor", "cpu", "--iterations", "3", "--output-dir",
                                          (folder / "out").string()};
    for (int i = 0; i < 4; ++i) {
        const fs::path photo = folder / ("photo" + std::to_string(i) + ".png");
        // Four photos 120 high and 160, 168, 176 and 184 wide, each with its own name in the
        // output folder.
        cv::imwrite(photo.string(), samplePhotoRegion(120, 160 + 8 * i));
        arguments.push_back(photo.string());
    }
    const fs::path errors = folder / "errors.txt";
    const PipedRun run = startWithPipe(arguments, errors.string());
    ASSERT_GE(run.pid, 0);
    std::string first;
    // Reads one byte at a time up to the first newline, so no later line is taken from the pipe
    // before it is closed.
    for (char c = 0; c != '\n' && ::read(run.output, &c, 1) == 1;)
        first += c;
    ::close(run.output); // as 'head -1' does once it has its line
    // Lines that could not be printed make the run exit with 1, though every result is written.
    EXPECT_EQ(exitStatusOf(run.pid), 1) << contentsOf(errors);
    EXPECT_NE(first.find("photo0.png: Running time "), std::string::npos) << first;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(fs::exists(folder / "out" / ("photo" + std::to_string(i) + ".png"))) << i;
    // The one error line is all standard error holds; between 1 and 3 lines are allowed since the
    // count depends on when the pipe closed.
    EXPECT_TRUE(std::regex_search(contentsOf(errors),
                                  std::regex(R"(^zentavo-cli: [1-3] lines? could not be printed: the standard output is closed\n$)")))
        << contentsOf(errors);
}

// Interrupted at any moment, the end result is honest: either the file was
// not written and the interruption is reported (status 1), or it was
// written whole and the run's time printed (status 0). Moments late in the
// run fall into the write, which once ended with the time printed, the file
// written and status 1.
TEST_F(CliRunTest, AnInterruptionDuringTheWriteLeavesAnHonestEnd)
{
    const fs::path photo = folder / "photo.png";
    // 700 x 700 with no iterations, so the doubled 1400 x 1400 write takes a good share of a short
    // run.
    cv::imwrite(photo.string(), samplePhotoRegion(700, 700));
    const fs::path output = folder / "big.png";
    const std::vector<std::string> arguments = {"--processor", "cpu", "--iterations", "0", photo.string(),
                                                output.string()};
    const fs::path errors = folder / "errors.txt";
    // A full uninterrupted run, spawn included, sets the time against which the interruptions
    // below are placed.
    const auto started = std::chrono::steady_clock::now();
    PipedRun whole = startWithPipe(arguments, errors.string());
    readAll(whole);
    ASSERT_EQ(exitStatusOf(whole.pid), 0) << contentsOf(errors);
    const std::chrono::duration<double> duration = std::chrono::steady_clock::now() - started;

    // SIGTERM arrives at 70 % to 97 % of the full run's time, late enough to land in or near the
    // write.
    for (const double share : {0.7, 0.8, 0.9, 0.97}) {
        // Removing the last output lets the checks below see only what this run wrote.
        fs::remove(output);
        PipedRun run = startWithPipe(arguments, errors.string());
        std::this_thread::sleep_for(std::chrono::duration<double>(share * duration.count()));
        ::kill(run.pid, SIGTERM);
        // Blocks until the CLI closes its standard output, which happens as it exits.
        const std::string printed = readAll(run);
        const int status = exitStatusOf(run.pid);
        const std::string reported = contentsOf(errors);
        if (status == 0) {
            EXPECT_NE(printed.find("Running time "), std::string::npos) << share;
            EXPECT_EQ(cv::imread(output.string()).size(), cv::Size(1400, 1400)) << share;
        } else {
            EXPECT_EQ(status, 1) << share;
            EXPECT_EQ(printed, "") << share;
            EXPECT_NE(reported.find(": interrupted; no output written\n"), std::string::npos) << reported;
            EXPECT_FALSE(fs::exists(output)) << share;
        }
        // The photos, the errors and the output when written: no temporary.
        EXPECT_EQ(fileCount(), status == 0 ? 4u : 3u) << share;
    }
}

// Transparency as each file keeps it: a grey PNG's transparent level (tRNS)
// and a grey TIFF's alpha come through; a CMYK TIFF gains none.
TEST_F(CliRunTest, TransparencyComesThroughAsTheFileMeansIt)
{
    const cv::Mat colour = samplePhotoRegion(24, 32);
    // Alpha is 0 on the left 16 of the 32 columns and 255 on the rest.
    cv::Mat grey, alpha(colour.size(), CV_8UC1, cv::Scalar(255));
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    alpha(cv::Rect(0, 0, 16, 24)).setTo(0);
    // Raising any grey 0 to 1 keeps level 0 for the left half alone, so only it turns transparent.
    grey.setTo(1, grey == 0);
    cv::Mat keyed = grey.clone();
    keyed(cv::Rect(0, 0, 16, 24)).setTo(0);
    // Level 0 is declared the transparent one.
    writeGreyPngWithTransparentLevel((folder / "level.png").string(), keyed, 0);
    writeGreyAlphaTiff((folder / "grey-alpha.tif").string(), grey, alpha, false);
    cv::Mat cmyk(colour.size(), CV_8UC4, cv::Scalar(30, 60, 90, 20));
    writeCmykTiff((folder / "cmyk.tif").string(), cmyk);

    const struct {
        const char* input;
        int channels;
    } cases[] = {{"level.png", 4}, {"grey-alpha.tif", 4}, {"cmyk.tif", 3}};
    for (const auto& testCase : cases) {
        const fs::path output = folder / (std::string(testCase.input) + ".png");
        const CliRun run = runCli("--processor cpu --iterations 1 " + quoted(folder / testCase.input) + " " + quoted(output));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const cv::Mat result = cv::imread(output.string(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(result.channels(), testCase.channels) << testCase.input;
        if (testCase.channels == 4) {
            // The 64 x 48 result's column 4 lies in the doubled left half (columns 0 to 31),
            // column 60 in the right.
            EXPECT_EQ(result.at<cv::Vec4b>(24, 4)[3], 0) << testCase.input;    // the see-through left half
            EXPECT_EQ(result.at<cv::Vec4b>(24, 60)[3], 255) << testCase.input; // the opaque right
        }
    }
}

// XMP that raw converters and phones write reaches every result: repaired
// when it gives a property twice (once dropped whole, the lens with it), and
// with its extended part, once lost while the result still named it.
TEST_F(CliRunTest, CarriesRepairedAndExtendedXmp)
{
    const cv::Mat photo = samplePhotoRegion(24, 32);
    const std::string rdf = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                            "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
                            "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" "
                            "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\">";
    // The lens is given twice, once as an attribute and once as an element, in two descriptions of
    // the same resource.
    const std::string duplicated = rdf + "<rdf:Description rdf:about=\"\" aux:Lens=\"Zentavo 50mm\"/>"
                                         "<rdf:Description rdf:about=\"\"><aux:Lens>Zentavo 50mm</aux:Lens>"
                                         "</rdf:Description></rdf:RDF></x:xmpmeta>";
    writeBytes((folder / "raw.jpg").string(), jpegWithXmp(photo, duplicated));
    // 70000 characters are more than one JPEG segment can hold (65535 bytes at most), so this
    // packet has to travel as extended XMP.
    const std::string extension = rdf + "<rdf:Description rdf:about=\"\" crs:ToneCurveName=\"" +
                                  std::string(70000, 'c') + "\"/></rdf:RDF></x:xmpmeta>";
    // The standard part names the extension by its MD5 digest, as extended XMP requires.
    const std::string standard = rdf + "<rdf:Description rdf:about=\"\" aux:Lens=\"Zentavo 50mm\" "
                                       "xmpNote:HasExtendedXMP=\"" + md5Hex(extension) +
                                 "\"/></rdf:RDF></x:xmpmeta>";
    writeBytes((folder / "phone.jpg").string(), jpegWithXmp(photo, standard, extension, md5Hex(extension)));

    const struct {
        const char* input;
        const char* warning; // the one warning line, or null for none
        const char* carried; // a property every result holds
    } cases[] = {
        {"raw.jpg", "raw.jpg: warning: The XMP metadata gave a property twice; its first value was kept\n",
         "Xmp.aux.Lens"},
        {"phone.jpg", nullptr, "Xmp.crs.ToneCurveName"},
    };
    for (const auto& testCase : cases) {
        // Each input is written both as JPEG and as PNG, and both must carry the XMP.
        for (const char* format : {".jpg", ".png"}) {
            const fs::path output = folder / (std::string(testCase.input) + format);
            const CliRun run = runCli("--processor cpu --iterations 1 " + quoted(folder / testCase.input) + " " +
                                      quoted(output));
            ASSERT_EQ(run.exitCode, 0) << run.output;
            // The run must print a warning exactly when the case expects one.
            EXPECT_EQ(run.output.find("warning") != std::string::npos, testCase.warning != nullptr) << run.output;
            if (testCase.warning) {
                EXPECT_NE(run.output.find(testCase.warning), std::string::npos) << run.output;
            }
            const std::string xmp = readImageFile(output.string()).image.metadata.xmp;
            // raw.jpg must keep its lens; phone.jpg must keep the 70000-character value, which
            // exists only in the extended part.
            EXPECT_NE(xmp.find(testCase.carried == std::string("Xmp.aux.Lens") ? "Zentavo 50mm"
                                                                                : std::string(70000, 'c')),
                      std::string::npos)
                << testCase.input << " to " << format;
        }
    }
}
