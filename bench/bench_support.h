#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The pass every benchmark measures.
inline constexpr float kZoom = 2.0f;
inline constexpr int kIterations = 10;
inline constexpr float kSigma = 1.3f;
inline constexpr float kWeight = 0.02f;

// The sample photo resized to size x size: photo-like content at any scale.
cv::Mat photoLikeImage(int size);

// The size of the upsampled padded luminance plane a pass deconvolves.
cv::Size deconvolvedPlaneSize(const cv::Mat& image, float zoom, float sigma);

// A luminance plane of the size a pass on a size x size image deconvolves (zoom kZoom).
cv::Mat passSizedPlane(int size);

// Seconds of wall-clock time since `start`.
double secondsSince(std::chrono::steady_clock::time_point start);

// Seconds of CPU time (user and system, every thread) this process has used.
double processCpuSeconds();

// A field of /proc/PROCESS/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::size_t statusBytes(const std::string& field, const std::string& process = "self");

// The middle value of the samples (the upper one of an even count).
double median(std::vector<double> values);

// A photo-like image of any size: the sample photo stretched to it.
cv::Mat photoLikeImage(cv::Size size);

// What one enlargement took in a process of its own.
struct ChildRun {
    double seconds = 0.0;   // the enlargement alone, measured inside
    double peakBytes = 0.0; // the process's peak resident memory (ru_maxrss), input and program included
    bool succeeded = false;
};

// The first argument that makes this program run one enlargement (runChildCase) instead of benchmarks.
inline constexpr const char* kChildRunFlag = "--enlarge-in-child";

// Enlarges a photo-like image of `size` by `zoom` on the CPU (sigma and weight
// derived from the zoom, 10 iterations) in a new process of this program, with
// tiles of at most `tileSize` (0: the whole image; -1: chosen by the planner).
ChildRun enlargeInChild(cv::Size size, float zoom, int tileSize);
// The child's side: arguments width, height, zoom, tile size; prints the seconds.
int runChildCase(int argc, char** argv);

// Peak resident memory above the level when the tracker was made, in bytes.
// Resets the kernel's high-water mark, so one tracker may be live at a time.
class PeakMemoryTracker {
public:
    PeakMemoryTracker();
    std::size_t peakAboveStart() const;

private:
    std::size_t start_;
};
