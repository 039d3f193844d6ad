// The probe's verdict on injected runtime answers, against injected and the
// built architecture lists.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cuda_probe.h"

namespace {

// Taken from a compile-time definition, so the tests that depend on CUDA code can branch on it.
constexpr bool kBuiltWithCuda = ZENTAVO_BUILT_WITH_CUDA;
// Uses CMake's list form: "-real" carries machine code only, and a bare number carries both
// machine code and PTX.
constexpr const char* kDefaultArchitectures = "75-real 80-real 86-real 89-real 90";

struct ProbeCase {
    const char* name;
    const char* architectures;
    CudaSystemReport report;
    // The index of the device the probe must offer; the problem text is compared in full.
    int device; // -1: not usable
    const char* problem;
};

// Capability is major times ten plus minor, so 90 is reported as 9.0 and 61 as 6.1.
CudaDeviceReport card(const char* name, int capability)
{
    return CudaDeviceReport{name, capability, 0, ""};
}

// A device whose properties the runtime could not read.
CudaDeviceReport unreadable(const char* error)
{
    return CudaDeviceReport{"", 0, 0, error};
}

// Versions use CUDA's encoding of 1000 × major + 10 × minor: 13000 is 13.0 and 12040 is 12.4. A
// nonzero status stands for a runtime call that failed.
CudaSystemReport runtime13(int driverVersion, std::vector<CudaDeviceReport> devices, int status = 0,
                           const char* error = "no error")
{
    return CudaSystemReport{driverVersion, 13000, status, error, std::move(devices)};
}

// A build by a later 13.x toolkit: its PTX needs a driver at least as new.
CudaSystemReport runtime13_1(int driverVersion, std::vector<CudaDeviceReport> devices)
{
    // 13010 is toolkit 13.1, so a driver reporting 13000 is one minor version too old for this
    // build's PTX.
    return CudaSystemReport{driverVersion, 13010, 0, "no error", std::move(devices)};
}

class ProbeCudaTest : public testing::TestWithParam<ProbeCase> {};

} // namespace

TEST_P(ProbeCudaTest, OffersADeviceThatRunsTheBuildsCodeOrSaysWhyNot)
{
    const ProbeCase& c = GetParam();
    const CudaProbeResult result = probeCuda(c.report, parseCudaArchitectures(c.architectures));
    EXPECT_EQ(result.usable, c.device >= 0);
    EXPECT_EQ(result.device, c.device);
    EXPECT_EQ(result.problem, c.problem);
}

// The cases show these rules. Machine code runs on a card of the same major version at or above
// its minor (87 runs 86-real, but 90 does not). PTX runs on any newer card, but only when the
// driver is at least as new as the build's toolkit. The driver must support the runtime's major
// version. Each unusable device gets its own reason, and the reasons are joined with "; ".
INSTANTIATE_TEST_SUITE_P(
    Machines, ProbeCudaTest,
    testing::Values(
        ProbeCase{"GoodCard", kDefaultArchitectures, runtime13(13000, {card("NVIDIA H100", 90)}), 0, ""},
        ProbeCase{"NewerDriverOfTheSameMajor", kDefaultArchitectures, runtime13(13020, {card("NVIDIA L4", 89)}), 0, ""},
        ProbeCase{"NewerMinorRunsOlderMachineCode", kDefaultArchitectures, runtime13(13000, {card("Jetson Orin", 87)}),
                  0, ""},
        ProbeCase{"NewerCardRunsPtx", kDefaultArchitectures, runtime13(13000, {card("NVIDIA B200", 100)}), 0, ""},
        ProbeCase{"SecondDeviceRuns", kDefaultArchitectures,
                  runtime13(13000, {card("Tesla P4", 61), card("NVIDIA RTX A4000", 86)}), 1, ""},
        ProbeCase{"InsufficientDriver", kDefaultArchitectures,
                  runtime13(12040, {}, 35, "CUDA driver version is insufficient for CUDA runtime version"), -1,
                  "The NVIDIA driver is older than this program needs: it supports CUDA 12.4, and the GPU needs "
                  "CUDA 13.0 (NVIDIA driver 580 or newer)."},
        ProbeCase{"NoDriver", kDefaultArchitectures, runtime13(0, {}, 35), -1,
                  "No NVIDIA driver was found; the GPU needs CUDA 13.0 (NVIDIA driver 580 or newer)."},
        ProbeCase{"NoDevice", kDefaultArchitectures, runtime13(13000, {}, 100), -1, "No CUDA device was found."},
        ProbeCase{"SuccessWithNoDevice", kDefaultArchitectures, runtime13(13000, {}), -1,
                  "No CUDA device was found."},
        ProbeCase{"RuntimeFails", kDefaultArchitectures, runtime13(13000, {}, 999, "unknown error"), -1,
                  "The CUDA runtime could not list the devices: unknown error."},
        ProbeCase{"TooOldCard", kDefaultArchitectures, runtime13(13000, {card("Tesla V100", 70)}), -1,
                  "The Tesla V100 has compute capability 7.0, older than this program needs (7.5 or newer)."},
        ProbeCase{"TooOldCards", kDefaultArchitectures, runtime13(13000, {card("Tesla P4", 61), card("Tesla K80", 37)}), -1,
                  "The Tesla P4 has compute capability 6.1, older than this program needs (7.5 or newer); the "
                  "Tesla K80 has compute capability 3.7, older than this program needs (7.5 or newer)."},
        ProbeCase{"NewerCardWithoutPtx", "75-real 86-real", runtime13(13000, {card("NVIDIA H100", 90)}), -1,
                  "The NVIDIA H100 has compute capability 9.0, which this build carries no code for (it has code "
                  "for 7.5, 8.6)."},
        ProbeCase{"PtxOnlyRunsOnNewer", "80-virtual", runtime13(13000, {card("NVIDIA H100", 90)}), 0, ""},
        ProbeCase{"PtxOnlyNotOnOlder", "80-virtual", runtime13(13000, {card("Tesla T4", 75)}), -1,
                  "The Tesla T4 has compute capability 7.5, older than this program needs (8.0 or newer)."},
        // The list's positions are the device numbers, also past a device that cannot be read.
        ProbeCase{"UnreadableDeviceKeepsItsNumber", kDefaultArchitectures,
                  runtime13(13000, {unreadable("unknown error"), card("NVIDIA L4", 89)}), 1, ""},
        ProbeCase{"NoReadableDevice", kDefaultArchitectures,
                  runtime13(13000, {unreadable("unknown error"), card("Tesla K80", 37)}), -1,
                  "CUDA device 0 could not be read: unknown error; the Tesla K80 has compute capability 3.7, older "
                  "than this program needs (7.5 or newer)."},
        ProbeCase{"PtxOnlyNeedsADriverAsNewAsTheToolkit", kDefaultArchitectures,
                  runtime13_1(13000, {card("NVIDIA RTX PRO 6000", 120)}), -1,
                  "The NVIDIA RTX PRO 6000 (compute capability 12.0) runs only this build's PTX, which the NVIDIA "
                  "driver must compile: it supports CUDA 13.0, and this build's PTX needs CUDA 13.1 or newer."},
        ProbeCase{"PtxOnlyWithADriverAsNew", kDefaultArchitectures,
                  runtime13_1(13010, {card("NVIDIA RTX PRO 6000", 120)}), 0, ""},
        ProbeCase{"MachineCodeNeedsOnlyTheMajorVersion", kDefaultArchitectures,
                  runtime13_1(13000, {card("NVIDIA RTX PRO 6000", 120), card("NVIDIA H100", 90)}), 1, ""}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST(CufftFileName, IsTheOneOfTheBuildsToolkit)
{
    // The library name follows the runtime's major version: 11.x gives .so.10, 12.x gives .so.11,
    // and both 13.x and 0 give .so.12.
    EXPECT_EQ(cufftFileNameFor(11080), "libcufft.so.10");
    EXPECT_EQ(cufftFileNameFor(12040), "libcufft.so.11");
    EXPECT_EQ(cufftFileNameFor(13000), "libcufft.so.12");
    EXPECT_EQ(cufftFileNameFor(0), "libcufft.so.12");
    if (kBuiltWithCuda) {
        // In a CUDA build, the library looked for is the one that matches the runtime version the
        // build was made with.
        EXPECT_EQ(cufftLibraryName(), cufftFileNameFor(cudaRuntimeVersionOfBuild()));
    }
}

TEST(ParseCudaArchitectures, ReadsCMakesListForms)
{
    // Semicolons, commas and runs of spaces all separate entries; a bare number yields both
    // machine code and PTX, and "-virtual" yields only PTX.
    const std::vector<CudaCodeTarget> targets = parseCudaArchitectures("75-real;80-virtual, 90  120");
    ASSERT_EQ(targets.size(), 4u);
    const int capabilities[] = {75, 80, 90, 120};
    const bool machineCode[] = {true, false, true, true};
    const bool ptx[] = {false, true, true, true};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i].capability, capabilities[i]) << i;
        EXPECT_EQ(targets[i].machineCode, machineCode[i]) << i;
        EXPECT_EQ(targets[i].ptx, ptx[i]) << i;
    }
    // Keywords, letter suffixes, unknown suffixes and a single digit are not read as capabilities
    // and throw std::invalid_argument.
    for (const char* unreadable : {"native", "all-major", "90a", "75-fake", "7"})
        EXPECT_THROW(parseCudaArchitectures(unreadable), std::invalid_argument) << unreadable;
}

// The list the probe checks against is the one the device code was compiled for.
TEST(ParseCudaArchitectures, TheBuildCarriesTheListItWasCompiledFor)
{
    if (!kBuiltWithCuda)
        GTEST_SKIP() << "built without CUDA";
    EXPECT_FALSE(parseCudaArchitectures(cudaArchitecturesOfBuild()).empty());
}

TEST(ProbeGpuAtStartup, WithoutAUsableDeviceOffersNoGpuAndSaysWhy)
{
    // The test runs only when no usable device exists; the startup probe must then leave the GPU
    // off, not report cuFFT missing, and return the same text as probeCuda.
    if (probeCuda().usable)
        GTEST_SKIP() << "a usable CUDA device is present";
    const std::string problem = probeGpuAtStartup();
    EXPECT_FALSE(gpuAvailable);
    EXPECT_FALSE(cufftMissing); // cuFFT is not looked for
    EXPECT_EQ(problem, probeCuda().problem);
    EXPECT_FALSE(problem.empty());
    if (!kBuiltWithCuda) {
        // A build without CUDA always gives this fixed message.
        EXPECT_EQ(problem, "This build has no CUDA support: nvcc was not found when it was configured.");
    }
}
