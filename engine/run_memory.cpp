#include "run_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "upsample_pass.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

namespace {

// The first number in a file such as memory.max; nothing for "max" or no file.
std::optional<double> readNumber(const fs::path& file)
{
    std::ifstream stream(file);
    double value = 0.0;
    if (stream >> value)
        return value;
    return std::nullopt;
}

std::optional<double> memAvailable(const fs::path& root)
{
    std::ifstream meminfo(root / "proc/meminfo");
    std::string key;
    double kilobytes = 0.0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024.0;
    }
    return std::nullopt;
}

// The headroom under the limits of `group` and of every group above it up to
// `hierarchy`, the mount point of the hierarchy.
std::optional<double> cgroupHeadroom(const fs::path& hierarchy, const std::string& group, const char* limitFile,
                                     const char* usageFile)
{
    std::optional<double> headroom;
    const fs::path relative = fs::path(group).relative_path();
    fs::path directory = relative.empty() ? hierarchy : hierarchy / relative;
    while (true) {
        const std::optional<double> limit = readNumber(directory / limitFile);
        const std::optional<double> usage = readNumber(directory / usageFile);
        if (limit && usage)
            headroom = std::min(headroom.value_or(*limit), std::max(0.0, *limit - *usage));
        if (directory == hierarchy || directory.parent_path() == directory)
            break;
        directory = directory.parent_path();
    }
    return headroom;
}

// Lines of /proc/self/cgroup: "0::/path" for the unified (v2) hierarchy,
// "4:memory:/path" for the v1 memory controller.
std::optional<double> cgroupsHeadroom(const fs::path& root)
{
    std::ifstream cgroups(root / "proc/self/cgroup");
    std::optional<double> headroom;
    std::string line;
    while (std::getline(cgroups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        std::optional<double> found;
        if (controllers.empty())
            found = cgroupHeadroom(root / "sys/fs/cgroup", group, "memory.max", "memory.current");
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            found = cgroupHeadroom(root / "sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                   "memory.usage_in_bytes");
        if (found)
            headroom = std::min(headroom.value_or(*found), *found);
    }
    return headroom;
}

// "61 GB", "1.5 GB", "900 MB", "300 kB": decimal units, as disks count them.
std::string describeBytes(double bytes)
{
    char text[64];
    if (bytes >= 10e9)
        std::snprintf(text, sizeof text, "%.0f GB", bytes / 1e9);
    else if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / 1e6));
    else
        std::snprintf(text, sizeof text, "%.0f kB", std::ceil(bytes / 1e3));
    return text;
}

} // namespace

RunFootprint estimateRunFootprint(cv::Size image, const RunParameters& parameters)
{
    RunFootprint footprint;
    double rows = image.height;
    double cols = image.width;
    for (const float factor : passSchedule(parameters.zoomFactor)) {
        const float passZoom = roundedPassZoom(factor);
        const double z = std::trunc(passZoom);
        const double planePixels =
            paddedLength(rows, parameters.sigma) * z * paddedLength(cols, parameters.sigma) * z;
        footprint.largestPlanePixels = std::max(footprint.largestPlanePixels, planePixels);
        // The pass's output: z times the input, or shrunk to the requested factor.
        const bool rounded = passZoom != factor;
        rows = rounded ? std::trunc(static_cast<float>(rows) * factor) : rows * z;
        cols = rounded ? std::trunc(static_cast<float>(cols) * factor) : cols * z;
    }
    footprint.peakBytes = footprint.largestPlanePixels * kRunBytesPerPlanePixel;
    return footprint;
}

std::optional<double> availableMemoryBytes(const fs::path& root)
{
    const std::optional<double> available = memAvailable(root);
    const std::optional<double> headroom = cgroupsHeadroom(root);
    if (available && headroom)
        return std::min(*available, *headroom);
    return available;
}

std::string checkRunFits(cv::Size image, const RunParameters& parameters, std::optional<double> availableBytes)
{
    const RunFootprint footprint = estimateRunFootprint(image, parameters);
    if (availableBytes && footprint.peakBytes > *availableBytes)
        return "Not enough memory for this run: it needs about " + describeBytes(footprint.peakBytes) + "; " +
               describeBytes(*availableBytes) + " available";
    if (footprint.largestPlanePixels > kMaxPlanePixels) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "This run is too large: it would work on planes of %.0f pixels; the image library handles "
                      "at most %.0f",
                      footprint.largestPlanePixels, kMaxPlanePixels);
        return message;
    }
    return {};
}
