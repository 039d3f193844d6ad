#pragma once

#include <string>

// Makes the GPU device of the benchmarks the jobs' device: the one
// ZENTAVO_BENCH_DEVICE names (an id of zentavo-cli --list-devices), else the
// GPU --processor auto would pick. Returns why there is none, or "".
std::string chooseBenchGpu();
