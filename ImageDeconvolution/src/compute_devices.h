#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The devices a run can use: the CPU, CUDA devices and OpenCL devices, each
// with an id the user names it by ("cpu", "cuda:N", "opencl:P:D"), its name,
// kind and memory; and the GPU device the jobs' GPU work runs on.

enum class DeviceApi { Host, Cuda, OpenCl };
enum class DeviceKind { Cpu, Gpu, Accelerator };

struct ComputeDevice {
    DeviceApi api = DeviceApi::Host;
    int platform = 0; // OpenCL: the platform's position
    int index = 0;    // CUDA: the device number; OpenCL: the position in its platform
    std::string name;
    DeviceKind kind = DeviceKind::Cpu;
    std::uint64_t memoryBytes = 0;        // the device's global memory (the system's for the CPU)
    std::uint64_t largestBufferBytes = 0; // the largest single buffer it allocates; 0: no limit of its own

    std::string id() const;
    const char* kindName() const; // "CPU", "GPU", "accelerator"
};

// The processor's model as /proc/cpuinfo gives it ("AMD EPYC 7B13"); empty where it does not say.
std::string processorModelName();

// The CPU, then every usable CUDA device (after probeGpuAtStartup: those
// that run this build's code, when cuFFT loaded), then every usable OpenCL
// device of every platform, in platform order.
std::vector<ComputeDevice> listComputeDevices();

// The device `id` names in `devices`; null when none.
const ComputeDevice* findComputeDevice(const std::vector<ComputeDevice>& devices, const std::string& id);

// The GPU --processor gpu or auto and the desktop's GPU choice run on: the
// first CUDA device, else the first OpenCL GPU. An OpenCL device that is a
// CPU (such as PoCL) is never picked, since FFTW is faster there; it runs
// only when named.
std::optional<ComputeDevice> pickGpuDevice(const std::vector<ComputeDevice>& devices);

// Makes `device` (a CUDA or OpenCL one) the device of every later job's GPU
// work; set once at start-up, before any job. Until then the jobs use the
// CUDA device the start-up probe chose.
void useGpuDeviceForJobs(const ComputeDevice& device);
ComputeDevice gpuDeviceForJobs();
