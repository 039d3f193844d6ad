/*
 * Makes the device the GPU benchmarks use the jobs' device: a listed, non-host device named by
 * ZENTAVO_BENCH_DEVICE, else the one pickGpuDevice returns.
 */
#include "bench_gpu_device.h"

#include <cstdlib>
#include <optional>

#include "compute_devices.h"
#include "cuda_probe.h"

std::string chooseBenchGpu()
{
    // Reported only when no variable is set and no GPU is found.
    const std::string cudaProblem = probeGpuAtStartup();
    const std::vector<ComputeDevice> devices = listComputeDevices();
    std::optional<ComputeDevice> device;
    if (const char* id = std::getenv("ZENTAVO_BENCH_DEVICE")) {
        if (const ComputeDevice* named = findComputeDevice(devices, id))
            device = *named;
        else
            return std::string("ZENTAVO_BENCH_DEVICE names no device here: ") + id;
        if (device->api == DeviceApi::Host)
            return "ZENTAVO_BENCH_DEVICE names the CPU";
    } else {
        device = pickGpuDevice(devices);
        if (!device)
            return cudaProblem.empty() ? "no GPU" : cudaProblem;
    }
    useGpuDeviceForJobs(*device);
    return "";
}
