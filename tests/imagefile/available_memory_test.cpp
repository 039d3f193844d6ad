#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "available_memory.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << contents;
}

} // namespace

TEST(AvailableMemoryBytes, TakesTheLeastOfMemAvailableAndEveryCgroupHeadroom)
{
    const TempFolder folder("fake-root");
    const fs::path& root = folder.path();
    writeFile(root / "proc/meminfo", "MemTotal:       24000000 kB\nMemAvailable:   20000000 kB\n");
    EXPECT_EQ(availableMemoryBytes(root), 20000000ull * 1024);

    // cgroup v2: the job's group is unlimited, its parent leaves 3 GB.
    writeFile(root / "proc/self/cgroup", "0::/jobs/run\n");
    writeFile(root / "sys/fs/cgroup/jobs/run/memory.max", "max\n");
    writeFile(root / "sys/fs/cgroup/jobs/run/memory.current", "1000000000\n");
    writeFile(root / "sys/fs/cgroup/jobs/memory.max", "8000000000\n");
    writeFile(root / "sys/fs/cgroup/jobs/memory.current", "5000000000\n");
    EXPECT_EQ(availableMemoryBytes(root), 3000000000ull);

    // cgroup v1 memory controller beside it, with 2 GB left.
    writeFile(root / "proc/self/cgroup", "4:cpu,memory:/box\n0::/jobs/run\n");
    writeFile(root / "sys/fs/cgroup/memory/box/memory.limit_in_bytes", "6000000000\n");
    writeFile(root / "sys/fs/cgroup/memory/box/memory.usage_in_bytes", "4000000000\n");
    EXPECT_EQ(availableMemoryBytes(root), 2000000000ull);

    // Without meminfo the cgroup's room is all there is to go by.
    fs::remove(root / "proc/meminfo");
    EXPECT_EQ(availableMemoryBytes(root), 2000000000ull);
}

// In the units --memory takes: "--memory 150M" is "150 MiB".
TEST(DescribeBytes, TwoSignificantFiguresInBinaryUnits)
{
    EXPECT_EQ(describeBytes(300'000), "293 KiB");
    EXPECT_EQ(describeBytes(150ull << 20), "150 MiB");
    EXPECT_EQ(describeBytes(730'000'000), "696 MiB");
    EXPECT_EQ(describeBytes((1ull << 30) - 1000), "1.0 GiB");
    EXPECT_EQ(describeBytes(2'400'000'000), "2.2 GiB");
    EXPECT_EQ(describeBytes(61'000'000'000), "57 GiB");
}
