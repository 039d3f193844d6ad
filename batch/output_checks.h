#pragma once

#include <string>
#include <vector>

#include "enlargement_settings.h"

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

// With a target size, each input's own size decides its zoom: an input that
// cannot make it is refused before any work. One that cannot be read is left
// for its turn, which reports it. Returns the first problem, naming the input.
std::string checkTargetSizes(const std::vector<OutputPlan>& plans, const EnlargementSettings& settings);

// Where a batch writes the result of `input`: into `folder` under the input's file name.
std::string batchOutputPath(const std::string& input, const std::string& folder);
