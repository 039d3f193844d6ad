#pragma once

#include <cstdint>
#include <string>

// Bytes this process can still allocate without swapping or meeting the OOM
// killer: the system's available memory, or less where the process's control
// group sets a limit. The largest value when the system does not tell.
std::uint64_t availableMemoryBytes();

// A size for the user, to two significant figures: "730 MB", "2.4 GB", "61 GB".
std::string describeBytes(std::uint64_t bytes);
