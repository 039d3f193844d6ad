#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cufft_library.h"

// Whether the GPU path can be offered, decided once at start-up.
extern bool gpuAvailable; // a device runs this build's code (cleared when cuFFT is missing)
extern bool cufftMissing; // such a device exists but the cuFFT library did not load

// One compute capability this build carries code for, written as CMake's
// CUDA architectures are: 10 major + minor (75 is 7.5, 120 is 12.0).
struct CudaCodeTarget {
    int capability = 0;
    bool machineCode = false; // runs on the same major version with an equal or higher minor
    bool ptx = false;         // compiled by the driver for any device at least as new
};

// Parses a CUDA architecture list in CMake's form ("75-real 80-real 90";
// spaces, commas or semicolons between entries). Throws std::invalid_argument
// on an entry it cannot read.
std::vector<CudaCodeTarget> parseCudaArchitectures(std::string_view list);

// One device, at the position of its CUDA device number.
struct CudaDeviceReport {
    std::string name;
    int capability = 0;          // 10 major + minor
    std::uint64_t memoryBytes = 0;
    std::string propertiesError; // the runtime's words when it could not read the device's properties
};

// What the CUDA runtime says about this machine.
struct CudaSystemReport {
    int driverVersion = 0;        // newest CUDA the driver supports (1000 major + 10 minor); 0: no driver
    int runtimeVersion = 0;       // the CUDA runtime this program is linked with, in the same form
    int deviceCountStatus = 0;    // status of the device-count query, 0 = success
    std::string deviceCountError; // the runtime's text for that status
    std::vector<CudaDeviceReport> devices; // device number i at position i
};

struct CudaProbeResult {
    bool usable = false;
    int device = -1;     // the number of the first device that runs this build's code
    std::string problem; // why the GPU cannot be used: one sentence for the user
};

// The GPU is usable when the driver is new enough for the runtime and at
// least one device can run one of `targets`: machine code for its major
// version, or PTX the driver compiles, which needs a driver at least as new as
// the toolkit that wrote it (the runtime's version).
CudaProbeResult probeCuda(const CudaSystemReport& report, const std::vector<CudaCodeTarget>& targets);
// probeCuda on this machine, against the architectures this build was compiled for.
CudaProbeResult probeCuda();

// Every device of this machine that runs this build's code, by the probe's rules.
struct CudaUsableDevice {
    int number = 0;
    std::string name;
    std::uint64_t memoryBytes = 0;
};
std::vector<CudaUsableDevice> usableCudaDevices();

// Loads cuFFT (the dynamic loader's search first, then the toolkit's lib64 under
// $CUDA_HOME, default /usr/local/cuda); false when it or an entry point is missing.
bool loadCufft();
// gpuAvailable = the probe's verdict, and only then cufftMissing = !loadCufft().
// Returns why the GPU cannot be used (either reason), or "" when it can.
std::string probeGpuAtStartup();
// The device the probe chose for the jobs' GPU work (0 before it ran).
int cudaDeviceForJobs();
// The file name of the cuFFT library looked for, for the warning shown when it
// is missing: the one of the toolkit this build was compiled with.
const char* cufftLibraryName();
// The entry points of the library loadCufft loaded; null before it succeeded.
const CufftEntryPoints* cufftEntryPoints();

// This machine's answers, from the CUDA runtime; empty in a build without CUDA.
std::optional<CudaSystemReport> queryCudaSystem();
// The CUDA architectures this build was compiled for, as CMake listed them.
const char* cudaArchitecturesOfBuild();
// The CUDA runtime this build was compiled with (1000 major + 10 minor); 0 without CUDA.
int cudaRuntimeVersionOfBuild();
// The cuFFT library of a CUDA toolkit: libcufft.so.<major - 1> (CUDA 13 ships
// libcufft.so.12); libcufft.so.12 for a version it does not know.
std::string cufftFileNameFor(int runtimeVersion);
