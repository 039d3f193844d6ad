#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "compute_devices.h"

// The lines of --list-devices: one per device, its id, kind, memory and name.
std::string deviceListText(const std::vector<ComputeDevice>& devices);

// Settles parameters.processor from --processor or --device, and makes the
// GPU device chosen the one the jobs use: --device ID runs on that device;
// --processor gpu or auto on the GPU pickGpuDevice picks (auto on the CPU
// without one). Returns 0, or the exit status after writing why to `errors`:
// 2 for a --device this machine does not have (with the list), 1 for
// --processor gpu without a usable GPU.
int chooseDevice(const CliOptions& options, RunParameters& parameters, std::FILE* errors);
