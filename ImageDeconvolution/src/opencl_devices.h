#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "opencl_api.h"

// One OpenCL device, as its platform describes it.
struct OpenClDeviceReport {
    int platform = 0; // position in the platform list
    int device = 0;   // position in that platform's device list
    std::string name;
    bool isGpu = false;
    bool isCpu = false;
    std::uint64_t globalMemoryBytes = 0;
    std::uint64_t largestBufferBytes = 0; // CL_DEVICE_MAX_MEM_ALLOC_SIZE
    bool available = false;               // CL_DEVICE_AVAILABLE
    bool compilerAvailable = false;       // it compiles kernels from source
    int versionMajor = 0;                 // of CL_DEVICE_VERSION, "OpenCL 1.2 ..."
    int versionMinor = 0;
    bool correctlyRoundedDivideSqrt = false; // offers -cl-fp32-correctly-rounded-divide-sqrt
};

// Every device of every platform the ICD loader finds; empty without the
// loader or a platform.
std::vector<OpenClDeviceReport> queryOpenClDevices();

// Whether the solver can run on the device: it is available, compiles
// kernels, and speaks OpenCL 1.2 or later (buffer fills, markers).
bool usableOpenClDevice(const OpenClDeviceReport& device);

// The report of device `device` of platform `platform`; empty when it is not there.
std::optional<OpenClDeviceReport> findOpenClDevice(int platform, int device);

// The OpenCL handle of that device; null when it is not there.
cl_device_id openClDeviceId(int platform, int device);
