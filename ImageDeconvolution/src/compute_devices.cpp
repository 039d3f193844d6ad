/*
 * Builds the list of devices a run can choose from, and holds the GPU device that jobs use.
 * listComputeDevices puts the host CPU first, then the CUDA devices the start-up probe accepted,
 * then the OpenCL devices that pass usableOpenClDevice. findComputeDevice and pickGpuDevice choose
 * from such a list, by id or by API order. useGpuDeviceForJobs and gpuDeviceForJobs keep the
 * chosen GPU behind a mutex.
 */
#include "compute_devices.h"

#include <fstream>
#include <mutex>

#include <unistd.h>

#include "cuda_probe.h"
#include "opencl_devices.h"

namespace {

// Set at start-up, read by every job's GPU solver.
struct JobsDevice {
    std::mutex mutex;
    std::optional<ComputeDevice> device;
};

JobsDevice& jobsDevice()
{
    // A function-local static, so the mutex and the slot are built on first use and shared by
    // every caller.
    static JobsDevice instance;
    return instance;
}

ComputeDevice hostDevice()
{
    ComputeDevice host;
    host.name = processorModelName();
    if (host.name.empty())
        host.name = "CPU";
    // Physical pages times page size gives the system's total memory in bytes, which is reported
    // as the CPU's memory.
    host.memoryBytes = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                       static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return host;
}

} // namespace

std::string processorModelName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        const std::size_t colon = line.find(':');
        // Skips the colon and the single space after it, so "model name\t: X" gives "X"; a line
        // that ends at the colon is passed over and the search goes on.
        if (colon != std::string::npos && colon + 2 <= line.size())
            return line.substr(colon + 2);
    }
    return {};
}

std::string ComputeDevice::id() const
{
    switch (api) {
    case DeviceApi::Host: return "cpu";
    case DeviceApi::Cuda: return "cuda:" + std::to_string(index);
    case DeviceApi::OpenCl: return "opencl:" + std::to_string(platform) + ":" + std::to_string(index);
    }
    return {};
}

const char* ComputeDevice::kindName() const
{
    switch (kind) {
    case DeviceKind::Cpu: return "CPU";
    case DeviceKind::Gpu: return "GPU";
    case DeviceKind::Accelerator: return "accelerator";
    }
    return "";
}

std::vector<ComputeDevice> listComputeDevices()
{
    std::vector<ComputeDevice> devices = {hostDevice()};
    // CUDA devices are listed only when the probe found a usable one and cuFFT loaded; each gets
    // platform 0 and a buffer limit of 0, meaning no limit of its own.
    if (gpuAvailable && !cufftMissing)
        for (const CudaUsableDevice& cuda : usableCudaDevices())
            devices.push_back(ComputeDevice{DeviceApi::Cuda, 0, cuda.number, cuda.name, DeviceKind::Gpu,
                                            cuda.memoryBytes, 0});
    for (const OpenClDeviceReport& report : queryOpenClDevices()) {
        if (!usableOpenClDevice(report))
            continue;
        const DeviceKind kind = report.isGpu ? DeviceKind::Gpu : report.isCpu ? DeviceKind::Cpu
                                                                              : DeviceKind::Accelerator;
        devices.push_back(ComputeDevice{DeviceApi::OpenCl, report.platform, report.device, report.name, kind,
                                        report.globalMemoryBytes, report.largestBufferBytes});
    }
    return devices;
}

const ComputeDevice* findComputeDevice(const std::vector<ComputeDevice>& devices, const std::string& id)
{
    for (const ComputeDevice& device : devices)
        if (device.id() == id)
            return &device;
    return nullptr;
}

std::optional<ComputeDevice> pickGpuDevice(const std::vector<ComputeDevice>& devices)
{
    // The API is the outer loop, so any CUDA GPU wins over every OpenCL GPU whatever the list
    // order; the host entry, of kind Cpu, never matches.
    for (const DeviceApi api : {DeviceApi::Cuda, DeviceApi::OpenCl})
        for (const ComputeDevice& device : devices)
            if (device.api == api && device.kind == DeviceKind::Gpu)
                return device;
    return std::nullopt;
}

void useGpuDeviceForJobs(const ComputeDevice& device)
{
    JobsDevice& jobs = jobsDevice();
    const std::lock_guard lock(jobs.mutex);
    jobs.device = device;
}

ComputeDevice gpuDeviceForJobs()
{
    JobsDevice& jobs = jobsDevice();
    const std::lock_guard lock(jobs.mutex);
    if (jobs.device)
        return *jobs.device;
    // With no device set, this returns a CUDA GPU numbered by the probe's choice; its name stays
    // empty and its memory zero.
    ComputeDevice cuda;
    cuda.api = DeviceApi::Cuda;
    cuda.index = cudaDeviceForJobs();
    cuda.kind = DeviceKind::Gpu;
    return cuda;
}
