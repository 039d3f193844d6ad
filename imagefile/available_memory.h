#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Bytes this process can still allocate without swapping or meeting the OOM
// killer: the system's available memory, or less where the process's control
// groups (v2 or v1, the group itself and those above it) set a limit. The
// largest value when the system does not tell. `root` is "/" except in tests.
std::uint64_t availableMemoryBytes(const std::filesystem::path& root = "/");

// A size for the user, to two significant figures: "300 kB", "730 MB", "2.4 GB", "61 GB".
std::string describeBytes(std::uint64_t bytes);
