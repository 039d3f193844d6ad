#include "available_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::uint64_t numberIn(const fs::path& file)
{
    std::ifstream in(file);
    std::uint64_t value = 0;
    return in >> value ? value : kUnknown; // "max" (no limit) reads as unknown too
}

// MemAvailable: free memory plus what the kernel can reclaim.
std::uint64_t systemAvailable(const fs::path& root)
{
    std::ifstream in(root / "proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (in >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return kUnknown;
}

// The least room left under the limits of `group` and of every group above it,
// up to `hierarchy`, where the hierarchy is mounted.
std::uint64_t roomInGroups(const fs::path& hierarchy, const std::string& group, const char* limitFile,
                           const char* usageFile)
{
    std::uint64_t room = kUnknown;
    const fs::path relative = fs::path(group).relative_path();
    for (fs::path directory = relative.empty() ? hierarchy : hierarchy / relative;; directory = directory.parent_path()) {
        const std::uint64_t limit = numberIn(directory / limitFile);
        const std::uint64_t usage = numberIn(directory / usageFile);
        if (limit != kUnknown && usage != kUnknown)
            room = std::min(room, limit > usage ? limit - usage : 0);
        if (directory == hierarchy || directory.parent_path() == directory)
            return room;
    }
}

// Lines of /proc/self/cgroup: "0::/path" for the unified (v2) hierarchy,
// "4:memory:/path" or "4:cpu,memory:/path" for the v1 memory controller.
std::uint64_t controlGroupAvailable(const fs::path& root)
{
    std::ifstream in(root / "proc/self/cgroup");
    std::string line;
    std::uint64_t room = kUnknown;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':'), path = line.find(':', colon + 1);
        if (colon == std::string::npos || path == std::string::npos)
            continue;
        const std::string controllers = line.substr(colon + 1, path - colon - 1);
        const std::string group = line.substr(path + 1);
        if (controllers.empty())
            room = std::min(room, roomInGroups(root / "sys/fs/cgroup", group, "memory.max", "memory.current"));
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            room = std::min(room, roomInGroups(root / "sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                               "memory.usage_in_bytes"));
    }
    return room;
}

} // namespace

std::uint64_t availableMemoryBytes(const fs::path& root)
{
    return std::min(systemAvailable(root), controlGroupAvailable(root));
}

std::string describeBytes(std::uint64_t bytes)
{
    // The units --memory takes, K, M, G and T, are powers of 1024.
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (unit + 1 < std::size(kUnits) && value >= 1023.5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 9.95 && unit > 0 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}
