#pragma once

#include <string>
#include <vector>

#include "enlargement_settings.h"

// One input file and the file its result is written to.
struct OutputPlan {
    std::string input;
    std::string output;
};

// Checks every output before any work starts, following symbolic links to
// the file really written: its folder exists and is writable, its extension
// names a format results can be written in (see imageFormatProblem), its name
// is not longer than the file system takes, it is no folder or special file,
// no loop of links, and no write-protected file unless
// `replaceWriteProtected`; it would replace no input, and no two inputs share
// it. Returns the first problem as one line naming the files, or an empty
// string.
std::string checkOutputs(const std::vector<OutputPlan>& plans, bool replaceWriteProtected = false);

// With a target size, each input's own size decides its zoom: an input that
// cannot make it is refused before any work. One that cannot be read is left
// for its turn, which reports it. Returns the first problem, naming the input.
std::string checkTargetSizes(const std::vector<OutputPlan>& plans, const EnlargementSettings& settings);

// The formats a batch may be told to write, by their extensions.
inline constexpr const char* kBatchFormats[] = {"png", "jpg", "tif", "webp"};
// What a batch writes the result of an input in a format results cannot be
// written in (HEIC, HEIF, AVIF, ...) as, when no format is chosen: JPEG, as
// phones' photos are meant to be shared, at the quality chosen.
inline constexpr const char* kDefaultBatchFormat = "jpg";

// Where a batch writes the result of `input`: into `folder` under the input's
// file name, with the extension of `format` (one of kBatchFormats) when one is
// given, else the input's own, or kDefaultBatchFormat's when results cannot
// be written in the input's format.
std::string batchOutputPath(const std::string& input, const std::string& folder, const std::string& format = {});
