#pragma once

#include <string>
#include <vector>

// One input file and the file its result is written to.
struct OutputPlan {
    std::string input;
    std::string output;
};

// Checks every output before any work starts: its folder exists and is
// writable, its extension names a format that can be written, it is no folder
// or special file, it would replace no input, and no two inputs share it.
// Returns the first problem as one line naming the files, or an empty string.
std::string checkOutputs(const std::vector<OutputPlan>& plans);
