#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fitted_parameters.h"
#include "image_file.h"
#include "result_size.h"
#include "run_limits.h"
#include "run_parameters.h"

enum class ProcessorChoice { Cpu, Gpu, Auto };

struct CliOptions {
    RunParameters parameters;      // processor is settled later from `processor`
    ProcessorChoice processor = ProcessorChoice::Auto;
    // --width and --height; the zoom of each input is then chosen from its own size.
    TargetSize target;
    bool sigmaGiven = false;       // else sigma follows the zoom
    bool weightGiven = false;      // else the weight follows the zoom
    std::vector<std::string> inputs;
    std::string output;            // single-file form
    std::string outputDir;         // batch form
    ImageWriteOptions writeOptions;
    bool iterationsGiven = false;
    bool fitParameters = false;    // --auto: fit sigma, weight and iterations not given to each input
    FitGoal fitGoal = FitGoal::QuickNearBest; // --auto=best: the best found, whatever its time
    RunLimits limits;
    bool planFfts = false;         // --plan-ffts: measure FFT plans for this machine instead of enlarging
    bool help = false;
};

// Parses the command line (without the program name). Returns the options, or
// sets `error` to a one-line reason and returns nothing.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error);

bool hasTargetSize(const CliOptions& options);

// Which of sigma, weight and iterations the command line gave.
GivenParameters givenParameters(const CliOptions& options);

// The parameters of a run of `input` (its upright size): with a target size,
// the zoom that gives it, and sigma and weight derived from that zoom unless
// given. Sets `problem` to one line when the target cannot be made from this input.
RunParameters parametersFor(const CliOptions& options, cv::Size input, std::string& problem);

extern const char* const kCliUsage;
