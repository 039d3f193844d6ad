// The devices a run can use, their ids, and the GPU picked for --processor
// gpu and auto and for the desktop's GPU choice.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compute_devices.h"
#include "cuda_probe.h"

namespace {

// Only the API, platform, index, kind and name are filled in; the memory fields keep
// ComputeDevice's defaults.
ComputeDevice device(DeviceApi api, int platform, int index, DeviceKind kind, const char* name)
{
    ComputeDevice d;
    d.api = api;
    d.platform = platform;
    d.index = index;
    d.kind = kind;
    d.name = name;
    return d;
}

const ComputeDevice kCpu = device(DeviceApi::Host, 0, 0, DeviceKind::Cpu, "AMD EPYC");
const ComputeDevice kPocl = device(DeviceApi::OpenCl, 0, 0, DeviceKind::Cpu, "pthread-AMD EPYC");
const ComputeDevice kIntelGpu = device(DeviceApi::OpenCl, 1, 0, DeviceKind::Gpu, "Intel(R) UHD Graphics 620");
const ComputeDevice kAmdGpu = device(DeviceApi::OpenCl, 2, 1, DeviceKind::Gpu, "AMD Radeon RX 6600");
const ComputeDevice kFpga = device(DeviceApi::OpenCl, 3, 0, DeviceKind::Accelerator, "FPGA emulator");
const ComputeDevice kNvidia = device(DeviceApi::Cuda, 0, 1, DeviceKind::Gpu, "NVIDIA GeForce RTX 3060");

} // namespace

TEST(ComputeDevices, AreNamedByKindAndPlace)
{
    // Ids follow the device's place: a host device is "cpu", CUDA uses its index, and OpenCL uses
    // platform then index, so platform 2, index 1 is "opencl:2:1".
    EXPECT_EQ(kCpu.id(), "cpu");
    EXPECT_EQ(kNvidia.id(), "cuda:1");
    EXPECT_EQ(kAmdGpu.id(), "opencl:2:1");
    const std::vector<ComputeDevice> devices = {kCpu, kPocl, kAmdGpu, kNvidia};
    ASSERT_NE(findComputeDevice(devices, "opencl:2:1"), nullptr);
    EXPECT_EQ(findComputeDevice(devices, "opencl:2:1")->name, kAmdGpu.name);
    // Lookup needs an exact id: a missing index, another CUDA index, a trailing space, a bare kind
    // or an empty string all find nothing.
    for (const char* unknown : {"opencl:2", "cuda:0", "gpu", "opencl:2:1 ", ""})
        EXPECT_EQ(findComputeDevice(devices, unknown), nullptr) << unknown;
}

// CUDA first, then an OpenCL GPU; an OpenCL CPU or accelerator only when named.
TEST(ComputeDevices, TheGpuPickedIsCudaThenAnOpenClGpu)
{
    struct Case {
        std::vector<ComputeDevice> devices;
        std::optional<std::string> picked;
    };
    // The Intel GPU comes before the AMD one in the list and is the one picked. CUDA wins even
    // when it is listed after an OpenCL GPU, and a list with only CPUs and an accelerator picks
    // nothing.
    const Case cases[] = {
        {{kCpu}, std::nullopt},
        {{kCpu, kPocl, kFpga}, std::nullopt},
        {{kCpu, kPocl, kIntelGpu, kAmdGpu}, "opencl:1:0"},
        {{kCpu, kPocl, kAmdGpu, kNvidia}, "cuda:1"},
    };
    for (const Case& c : cases) {
        const std::optional<ComputeDevice> picked = pickGpuDevice(c.devices);
        // Devices are compared by id, and an empty pick must match std::nullopt.
        EXPECT_EQ(picked ? std::optional(picked->id()) : std::nullopt, c.picked) << c.devices.size() << " devices";
    }
}

// The test machines have PoCL, an OpenCL device that is the CPU.
TEST(ComputeDevices, ThisMachineListsTheCpuFirstAndItsOpenClDevices)
{
    probeGpuAtStartup();
    const std::vector<ComputeDevice> devices = listComputeDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().id(), "cpu");
    EXPECT_GT(devices.front().memoryBytes, 0u);
    bool openCl = false;
    for (const ComputeDevice& d : devices) {
        EXPECT_FALSE(d.name.empty()) << d.id();
        EXPECT_GT(d.memoryBytes, 0u) << d.id();
        openCl = openCl || d.api == DeviceApi::OpenCl;
        if (d.api == DeviceApi::OpenCl) {
            // OpenCL devices must also report the size of the largest buffer they accept.
            EXPECT_GT(d.largestBufferBytes, 0u) << d.id();
        }
    }
    EXPECT_TRUE(openCl) << "no OpenCL device: ./scripts/install-deps.sh installs PoCL (pocl-opencl-icd)";
}
