/*
 * Decides where enlargement runs and formats the device list. chooseDevice settles on the CPU
 * without probing anything when asked for the CPU. Otherwise it probes through probedDevices, then
 * takes the named device or pickGpuDevice's choice, and passes that GPU to useGpuDeviceForJobs.
 */
#include "device_choice.h"

#include <optional>

#include "available_memory.h"
#include "cuda_probe.h"

namespace {

// 1 means a GPU was demanded but none is usable; 2 means a named device is not on this machine,
// reported like a usage error.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Every usable device, after the start-up probe: it decides which CUDA
// devices serve, and loads cuFFT for them.
std::vector<ComputeDevice> probedDevices(std::string& cudaProblem)
{
    cudaProblem = probeGpuAtStartup();
    return listComputeDevices();
}

} // namespace

std::string deviceListText(const std::vector<ComputeDevice>& devices)
{
    std::string text;
    for (const ComputeDevice& device : devices) {
        // snprintf cuts a line longer than the buffer, so a very long device name loses its end.
        char line[512];
        std::snprintf(line, sizeof line, "%-12s %-11s %8s  %s\n", device.id().c_str(), device.kindName(),
                      describeBytes(device.memoryBytes).c_str(), device.name.c_str());
        text += line;
    }
    return text;
}

int chooseDevice(const CliOptions& options, RunParameters& parameters, std::FILE* errors)
{
    // --device cpu wins over --processor. --processor cpu counts only when no device is named.
    if (options.device == "cpu" || (options.device.empty() && options.processor == ProcessorChoice::Cpu)) {
        parameters.processor = kProcessorCpu;
        return 0;
    }
    std::string cudaProblem;
    const std::vector<ComputeDevice> devices = probedDevices(cudaProblem);
    std::optional<ComputeDevice> gpu;
    if (!options.device.empty()) {
        const ComputeDevice* named = findComputeDevice(devices, options.device);
        if (!named) {
            std::fprintf(errors, "zentavo-cli: --device %s: no such device here; the devices are:\n%s",
                         options.device.c_str(), deviceListText(devices).c_str());
            return kExitUsage;
        }
        gpu = *named;
    } else {
        gpu = pickGpuDevice(devices);
    }
    // A named device always sets gpu, so this sees only pickGpuDevice finding nothing. Auto then
    // falls through to the CPU.
    if (!gpu && options.processor == ProcessorChoice::Gpu) {
        std::fprintf(errors,
                     "zentavo-cli: no usable GPU: %s\nNo OpenCL GPU was found either; an OpenCL device that is "
                     "a CPU runs only when named with --device (see --list-devices).\n",
                     cudaProblem.c_str());
        return kExitFailure;
    }
    parameters.processor = gpu ? kProcessorGpu : kProcessorCpu;
    if (gpu)
        useGpuDeviceForJobs(*gpu);
    return 0;
}
