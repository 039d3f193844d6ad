#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Bytes this process can still allocate without swapping or meeting the OOM
// killer: the system's available memory, or less where the process's control
// groups (v2 or v1, the group itself and those above it) set a limit. The
// largest value when the system does not tell. `root` is "/" except in tests.
std::uint64_t availableMemoryBytes(const std::filesystem::path& root = "/");

// A size for the user in the binary units --memory takes, to two significant
// figures where that is more than a whole unit: "293 KiB", "696 MiB", "2.2 GiB", "57 GiB".
std::string describeBytes(std::uint64_t bytes);
