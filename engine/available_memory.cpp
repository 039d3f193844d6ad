/*
 * Reports how many bytes the process can still allocate as the smaller of the system's
 * MemAvailable figure and the room left under each memory limit found in the process's control
 * groups. Both readers return the largest 64-bit value when they learn nothing, so std::min picks
 * whichever source is known, and the result stays at that largest value only when neither is.
 * describeBytes turns a byte count into short decimal text for messages.
 */
#include "available_memory.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// Reads the first number in a control-group file; a missing file or text that does not begin with
// a digit gives kUnknown.
std::uint64_t numberIn(const std::string& path)
{
    std::ifstream in(path);
    std::uint64_t value = 0;
    return in >> value ? value : kUnknown; // "max" (no limit) reads as unknown too
}

// MemAvailable: free memory plus what the kernel can reclaim.
std::uint64_t systemAvailable()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    // Each meminfo line is a key, a count in kilobytes and a unit, hence the multiply by 1024; no
    // MemAvailable line leaves the result unknown.
    while (in >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return kUnknown;
}

// The room left under the memory limit of this process's control group (v2 or v1).
std::uint64_t controlGroupAvailable()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::uint64_t room = kUnknown;
    while (std::getline(in, line)) {
        // Each line reads "id:controllers:path", so the two colons split it; a line without both
        // is skipped.
        const std::size_t colon = line.find(':'), path = line.find(':', colon + 1);
        if (colon == std::string::npos || path == std::string::npos)
            continue;
        const std::string controllers = line.substr(colon + 1, path - colon - 1);
        const std::string group = line.substr(path + 1);
        std::uint64_t limit = kUnknown, usage = kUnknown;
        // An empty controller list marks the unified v2 hierarchy with its own file names; the v1
        // memory controller has a separate mount, and lines for other controllers leave both
        // values unknown.
        if (controllers.empty()) {
            limit = numberIn("/sys/fs/cgroup" + group + "/memory.max");
            usage = numberIn("/sys/fs/cgroup" + group + "/memory.current");
        } else if (controllers == "memory") {
            limit = numberIn("/sys/fs/cgroup/memory" + group + "/memory.limit_in_bytes");
            usage = numberIn("/sys/fs/cgroup/memory" + group + "/memory.usage_in_bytes");
        }
        if (limit != kUnknown && usage != kUnknown)
            room = std::min(room, limit > usage ? limit - usage : 0);
    }
    return room;
}

} // namespace

std::uint64_t availableMemoryBytes()
{
    return std::min(systemAvailable(), controlGroupAvailable());
}

// Decimal units (1 MB = 1e6 bytes); 999,600,000 bytes round to "1000 MB", and 9,999,000,000 bytes
// to "10.0 GB".
std::string describeBytes(std::uint64_t bytes)
{
    const double megabytes = static_cast<double>(bytes) / 1e6;
    char text[32];
    if (megabytes < 1000.0)
        std::snprintf(text, sizeof text, "%.0f MB", megabytes);
    else if (megabytes < 10000.0)
        std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1000.0);
    else
        std::snprintf(text, sizeof text, "%.0f GB", megabytes / 1000.0);
    return text;
}
