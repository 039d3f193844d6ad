#pragma once

#include <optional>
#include <string>
#include <vector>

#include "enlargement_settings.h"

enum class ProcessorChoice { Cpu, Gpu, Auto };

// The command line: what to do to each photo, and which photos.
struct CliOptions : EnlargementSettings {
    // parameters.processor is settled later from this, or from `device`
    ProcessorChoice processor = ProcessorChoice::Auto;
    std::string device; // --device: an id of --list-devices; empty when not given
    std::vector<std::string> inputs;
    std::string output;    // single-file form
    std::string outputDir; // batch form
    bool planFfts = false; // --plan-ffts: measure FFT plans for this machine instead of enlarging
    std::string format;    // the batch's output format, one of kBatchFormats; empty: as batchOutputPath chooses
    bool help = false;
    bool listDevices = false;
};

// Parses the command line (without the program name). Returns the options, or
// sets `error` to a one-line reason and returns nothing.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error);

extern const char* const kCliUsage;
