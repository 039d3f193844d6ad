/*
 * Decides at start-up whether the CUDA path can be used, by checking the runtime's report on this
 * machine against the architectures this build carries, and loads cuFFT when it can.
 * probeGpuAtStartup writes the gpuAvailable, cufftMissing and jobDevice globals, which readers see
 * as false, false and 0 until it runs. usableCudaDevices applies the same driver checks and
 * per-device rules to list every device that passes. cufftEntryPoints stays null until a load
 * succeeds.
 */
#include "cuda_probe.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

bool gpuAvailable = false;
bool cufftMissing = false;

namespace {

// Tried in this order; the first is the library of the toolkit the program
// was built for.
const std::vector<std::string>& cufftFileNames()
{
    // Built once on first use and never changed, so cufftLibraryName can hand out a pointer into
    // element 0. Example: runtime 12040 looks for libcufft.so.11, then libcufft.so.
    static const std::vector<std::string> names = {cufftFileNameFor(cudaRuntimeVersionOfBuild()), "libcufft.so"};
    return names;
}

constexpr int kCudaErrorNoDevice = 100; // cudaErrorNoDevice

// Set once at start-up, read by every job's GPU solver.
int jobDevice = 0;

// Loaded once at start-up and kept open for the life of the process, exit
// included: never destroyed, so the library is never closed under a thread
// still using it.
std::optional<CufftLibrary>& loadedCufft()
{
    static auto* library = new std::optional<CufftLibrary>;
    return *library;
}

std::string cudaToolkitLibraryDir()
{
    const char* home = std::getenv("CUDA_HOME");
    return std::string(home && *home ? home : "/usr/local/cuda") + "/lib64";
}

// "12.4" from 12040, "7.5" from 75.
std::string cudaVersionText(int version)
{
    return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
}
// Capability in the 10 major + minor form: 86 gives "8.6", and 120 gives "12.0".
std::string capabilityText(int capability)
{
    return std::to_string(capability / 10) + "." + std::to_string(capability % 10);
}

// What the driver must support for a runtime of this version: the same
// major version (the runtime runs on any driver of its major release), whose
// oldest Linux driver branch is named where known.
std::string driverRequirement(int runtimeVersion)
{
    const int major = runtimeVersion / 1000;
    const std::string cuda = "CUDA " + std::to_string(major) + ".0";
    switch (major) {
    case 11: return cuda + " (NVIDIA driver 450 or newer)";
    case 12: return cuda + " (NVIDIA driver 525 or newer)";
    case 13: return cuda + " (NVIDIA driver 580 or newer)";
    default: return cuda + " (an NVIDIA driver that supports it)";
    }
}

bool machineCodeRunsOn(const CudaCodeTarget& target, int capability)
{
    // Machine code needs the same major version and a minor no higher than the device's: a target
    // of 80 runs on 86, but not on 75 or 90. PTX, below, runs on any device at least as new, so 80
    // also covers 90.
    return target.machineCode && target.capability / 10 == capability / 10 && target.capability <= capability;
}

bool ptxRunsOn(const CudaCodeTarget& target, int capability)
{
    return target.ptx && target.capability <= capability;
}

bool anyTarget(const std::vector<CudaCodeTarget>& targets, int capability,
               bool (*runs)(const CudaCodeTarget&, int))
{
    return std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return runs(t, capability); });
}

// Why `device` cannot run any of `targets`.
std::string unsupportedDevice(const CudaDeviceReport& device, const std::vector<CudaCodeTarget>& targets)
{
    const std::string has = device.name + " has compute capability " + capabilityText(device.capability);
    if (targets.empty())
        return has + ", and this build carries no device code";
    // Reached only when no target runs on the device. Example: targets 75-real and 80-real against
    // capability 90 pass the "older" test and give the last message, listing "7.5, 8.0".
    const auto oldest = std::min_element(targets.begin(), targets.end(), [](const auto& a, const auto& b) {
        return a.capability < b.capability;
    });
    if (device.capability < oldest->capability)
        return has + ", older than this program needs (" + capabilityText(oldest->capability) + " or newer)";
    std::string carried;
    for (const CudaCodeTarget& target : targets)
        carried += (carried.empty() ? "" : ", ") + capabilityText(target.capability);
    return has + ", which this build carries no code for (it has code for " + carried + ")";
}

// Why CUDA device `i` of the report cannot run any of `targets`; "" when it can.
std::string cudaDeviceProblem(const CudaSystemReport& report, std::size_t i, const std::vector<CudaCodeTarget>& targets)
{
    const CudaDeviceReport& device = report.devices[i];
    if (!device.propertiesError.empty())
        return "CUDA device " + std::to_string(i) + " could not be read: " + device.propertiesError;
    // Machine code is checked first because it needs nothing from the driver. PTX counts only when
    // the driver's full version reaches the runtime's, so a 12020 driver rejects PTX from a 12040
    // runtime, although it passed probeCuda's major-version check.
    if (anyTarget(targets, device.capability, machineCodeRunsOn))
        return "";
    if (anyTarget(targets, device.capability, ptxRunsOn)) {
        if (report.driverVersion >= report.runtimeVersion)
            return "";
        return "the " + device.name + " (compute capability " + capabilityText(device.capability) +
               ") runs only this build's PTX, which the NVIDIA driver must compile: it supports CUDA " +
               cudaVersionText(report.driverVersion) + ", and this build's PTX needs CUDA " +
               cudaVersionText(report.runtimeVersion) + " or newer";
    }
    // Each problem is worded to be joined mid-sentence; probeCuda capitalises only the first
    // character of the joined text.
    return "the " + unsupportedDevice(device, targets);
}

CudaProbeResult unusable(std::string problem)
{
    return CudaProbeResult{false, -1, std::move(problem)};
}

} // namespace

std::vector<CudaCodeTarget> parseCudaArchitectures(std::string_view list)
{
    std::vector<CudaCodeTarget> targets;
    std::size_t start = 0;
    while (start < list.size()) {
        // With no further separator, find returns npos, which is clamped to the end; start then
        // passes the size and the loop stops. Runs of separators give empty entries, which are
        // skipped.
        const std::size_t end = std::min(list.find_first_of(" ,;", start), list.size());
        const std::string_view entry = list.substr(start, end - start);
        start = end + 1;
        if (entry.empty())
            continue;
        CudaCodeTarget target;
        // from_chars reads the leading digits and leaves rest at the suffix: "75-real" gives 75
        // with suffix "-real".
        const auto [rest, error] = std::from_chars(entry.data(), entry.data() + entry.size(), target.capability);
        const std::string_view suffix(rest, static_cast<std::size_t>(entry.data() + entry.size() - rest));
        if (error != std::errc() || target.capability < 10 ||
            (suffix != "" && suffix != "-real" && suffix != "-virtual"))
            throw std::invalid_argument("Not a CUDA architecture: " + std::string(entry));
        // A bare number carries both machine code and PTX, "-real" only machine code, and
        // "-virtual" only PTX; any other suffix, or a number below 10, throws.
        target.machineCode = suffix != "-virtual";
        target.ptx = suffix != "-real";
        targets.push_back(target);
    }
    return targets;
}

CudaProbeResult probeCuda(const CudaSystemReport& report, const std::vector<CudaCodeTarget>& targets)
{
    // The checks run in a fixed order: driver present, driver major version, device count, then
    // each device. The first one that fails gives the single sentence reported.
    if (report.driverVersion == 0)
        return unusable("No NVIDIA driver was found; the GPU needs " + driverRequirement(report.runtimeVersion) + ".");
    // Compares major versions only: a 12020 driver passes for a 12040 runtime. The full-version
    // comparison applies later, and only to PTX.
    if (report.driverVersion / 1000 < report.runtimeVersion / 1000)
        return unusable("The NVIDIA driver is older than this program needs: it supports CUDA " +
                        cudaVersionText(report.driverVersion) + ", and the GPU needs " +
                        driverRequirement(report.runtimeVersion) + ".");
    // A successful count of zero is treated like the runtime's no-device status.
    if (report.deviceCountStatus == kCudaErrorNoDevice || (report.deviceCountStatus == 0 && report.devices.empty()))
        return unusable("No CUDA device was found.");
    if (report.deviceCountStatus != 0)
        return unusable("The CUDA runtime could not list the devices: " + report.deviceCountError + ".");

    std::string reasons;
    for (std::size_t i = 0; i < report.devices.size(); ++i) {
        const std::string problem = cudaDeviceProblem(report, i, targets);
        if (problem.empty())
            return CudaProbeResult{true, static_cast<int>(i), ""};
        reasons += (reasons.empty() ? "" : "; ") + problem;
    }
    // reasons is not empty here: the device list is non-empty after the checks above, and every
    // failing device adds a non-empty problem.
    reasons[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reasons[0])));
    return unusable(reasons + ".");
}

CudaProbeResult probeCuda()
{
    const std::optional<CudaSystemReport> report = queryCudaSystem();
    if (!report)
        return unusable("This build has no CUDA support: nvcc was not found when it was configured.");
    // An architecture list the parser cannot read throws std::invalid_argument out of this call.
    return probeCuda(*report, parseCudaArchitectures(cudaArchitecturesOfBuild()));
}

std::vector<CudaUsableDevice> usableCudaDevices()
{
    std::vector<CudaUsableDevice> usable;
    const std::optional<CudaSystemReport> report = queryCudaSystem();
    if (!report)
        return usable;
    const std::vector<CudaCodeTarget> targets = parseCudaArchitectures(cudaArchitecturesOfBuild());
    // The driver's checks first: without them no device is usable.
    if (!probeCuda(*report, targets).usable)
        return usable;
    // Unlike probeCuda, this keeps every device that passes, not just the first; each call queries
    // the runtime afresh.
    for (std::size_t i = 0; i < report->devices.size(); ++i)
        if (cudaDeviceProblem(*report, i, targets).empty())
            usable.push_back({static_cast<int>(i), report->devices[i].name, report->devices[i].memoryBytes});
    return usable;
}

bool loadCufft()
{
    if (auto library = findCufftLibrary(cufftFileNames(), cudaToolkitLibraryDir())) {
        loadedCufft() = std::move(library);
        return true;
    }
    return false;
}

std::string cufftFileNameFor(int runtimeVersion)
{
    const int major = runtimeVersion / 1000;
    if (major >= 11 && major <= 13)
        return "libcufft.so." + std::to_string(major - 1);
    return "libcufft.so.12";
}

std::string probeGpuAtStartup()
{
    const CudaProbeResult probe = probeCuda();
    // The device number and cuFFT are touched only when the probe found a usable device; otherwise
    // jobDevice stays 0 and cufftMissing stays false.
    gpuAvailable = probe.usable;
    if (!gpuAvailable)
        return probe.problem;
    jobDevice = probe.device;
    cufftMissing = !loadCufft();
    if (cufftMissing)
        return std::string(cufftLibraryName()) + " was found neither by the dynamic loader nor in " +
               cudaToolkitLibraryDir() + ".";
    return "";
}

int cudaDeviceForJobs()
{
    return jobDevice;
}

const char* cufftLibraryName()
{
    return cufftFileNames()[0].c_str();
}

const CufftEntryPoints* cufftEntryPoints()
{
    const auto& library = loadedCufft();
    return library ? &library->entryPoints() : nullptr;
}
