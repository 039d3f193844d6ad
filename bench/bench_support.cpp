/*
 * Helpers the benchmarks share: wall and process CPU timing, a median, photo-like test images
 * resized from one sample photo, peak memory readings from /proc, and enlargements run in a
 * process of their own. enlargeInChild spawns this same executable with kChildRunFlag. main hands
 * that to runChildCase, which prints the run's seconds on stdout. The parent reads those seconds
 * through a pipe and takes the child's peak resident memory from wait4.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "upsample_pass.h"
#include "upsampling_job.h"

// Passed to posix_spawn so that the child inherits this process's environment variables.
extern char** environ;

// Values in /proc status are in kB. For example, "VmRSS:    123456 kB" gives stoull(" 123456 kB")
// = 123456, times 1024 bytes. The result is 0 if the file or the field is absent.
std::size_t statusBytes(const std::string& field, const std::string& process)
{
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time of the whole process, so work on all its threads counts.
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes a copy because nth_element reorders. For an even count it returns the upper middle value:
// four values give index 2. There must be at least one value.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

cv::Mat photoLikeImage(int size)
{
    return photoLikeImage(cv::Size(size, size));
}

cv::Mat photoLikeImage(cv::Size size)
{
    // Read from disk on every call; CV_Assert throws if the sample is missing.
    const cv::Mat photo = cv::imread(ZENTAVO_SAMPLES_DIR "/astronaut.jpg", cv::IMREAD_COLOR);
    CV_Assert(!photo.empty());
    cv::Mat resized;
    // Stretched to the exact size asked for, so the aspect ratio is not kept.
    cv::resize(photo, resized, size, 0, 0, cv::INTER_CUBIC);
    return resized;
}

ChildRun enlargeInChild(cv::Size size, float zoom, int tileSize)
{
    const std::string width = std::to_string(size.width), height = std::to_string(size.height);
    const std::string factor = std::to_string(zoom), tile = std::to_string(tileSize);
    // runChildCase receives the arguments from width onwards (main passes argv + 2), so it sees
    // exactly four; std::to_string of a zoom of 2 gives "2.000000".
    char* const arguments[] = {const_cast<char*>("zentavo-bench"), const_cast<char*>(kChildRunFlag),
                               const_cast<char*>(width.c_str()),  const_cast<char*>(height.c_str()),
                               const_cast<char*>(factor.c_str()), const_cast<char*>(tile.c_str()),
                               nullptr};
    int output[2];
    ChildRun run;
    if (::pipe(output) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t child = 0;
    // /proc/self/exe re-runs this same binary.
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    // A failed wait, a signal or a nonzero exit returns the run untouched. On Linux, ru_maxrss is
    // in kilobytes.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::atof(text.c_str());
    run.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    run.succeeded = true;
    return run;
}

int runChildCase(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const cv::Mat image = photoLikeImage(cv::Size(std::atoi(argv[0]), std::atoi(argv[1])));
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = static_cast<float>(std::atof(argv[2]));
    parameters.sigma = defaultSigmaForZoom(parameters.zoomFactor);
    parameters.wtDeconv = defaultWeightForZoom(parameters.zoomFactor);
    parameters.nIteration = kIterations;
    RunLimits limits;
    // A negative tile size leaves the RunLimits default.
    if (std::atoi(argv[3]) >= 0)
        limits.tileSize = std::atoi(argv[3]);
    const JobOutcome outcome = upsampleImage(image, parameters, nullptr, nullptr, limits);
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "%s\n", outcome.error.c_str());
        return 1;
    }
    std::printf("%.3f\n", static_cast<double>(outcome.runningTime));
    return 0;
}

cv::Size deconvolvedPlaneSize(const cv::Mat& image, float zoom, float sigma)
{
    // The zoom is truncated to an integer. For example, 512 columns padded by 8 on each side at
    // zoom 2 give (512 + 16) * 2 = 1056.
    const PassGeometry g = setupPass(zoom, image.rows, image.cols, sigma).geometry;
    const int z = static_cast<int>(zoom);
    return cv::Size((image.cols + g.padLeft + g.padRight) * z, (image.rows + g.padTop + g.padBottom) * z);
}

PeakMemoryTracker::PeakMemoryTracker()
{
    // Measurements start after this point, so the baseline RSS is subtracted.
    std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM to the current RSS
    start_ = statusBytes("VmRSS");
}

std::size_t PeakMemoryTracker::peakAboveStart() const
{
    const std::size_t peak = statusBytes("VmHWM");
    // Clamped at zero in case resident memory fell below the start.
    return peak > start_ ? peak - start_ : 0;
}

cv::Mat passSizedPlane(int size)
{
    const cv::Mat image = photoLikeImage(size);
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    // The plane has the size a pass at kZoom would deconvolve, with values scaled to 0..1 floats.
    cv::resize(grey, grey, deconvolvedPlaneSize(image, kZoom, kSigma), 0, 0, cv::INTER_CUBIC);
    cv::Mat plane;
    grey.convertTo(plane, CV_32F, 1.0 / 255.0);
    return plane;
}
