/*
 * Enumerates OpenCL platforms and devices through the runtime-loaded API table and describes each
 * device in a report. Devices are numbered by their positions in the platform and device lists as
 * the loader returns them, and findOpenClDevice and openClDeviceId look up that same pair by
 * enumerating again on each call. Every failed query degrades to an empty list, a zero value or
 * empty text rather than an error, and a missing loader gives no devices.
 */
#include "opencl_devices.h"

#include <cstdio>
#include <cstring>

namespace {

std::vector<cl_platform_id> platforms(const OpenClApi& cl)
{
    cl_uint count = 0;
    // Two calls: the count first, then the fill; a count of zero or any failure gives an empty
    // list.
    if (cl.clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return {};
    std::vector<cl_platform_id> ids(count);
    if (cl.clGetPlatformIDs(count, ids.data(), nullptr) != CL_SUCCESS)
        return {};
    return ids;
}

std::vector<cl_device_id> devicesOf(const OpenClApi& cl, cl_platform_id platform)
{
    cl_uint count = 0;
    if (cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0)
        return {};
    std::vector<cl_device_id> ids(count);
    if (cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr) != CL_SUCCESS)
        return {};
    return ids;
}

template <class T>
T deviceValue(const OpenClApi& cl, cl_device_id device, cl_device_info what)
{
    // Value-initialized so a failed query reads as zero, which makes isGpu, available and the
    // memory sizes false or 0.
    T value{};
    if (cl.clGetDeviceInfo(device, what, sizeof value, &value, nullptr) != CL_SUCCESS)
        return T{};
    return value;
}

// An info query's text: size first, then the characters, up to the first NUL.
template <class GetInfo>
std::string infoText(const GetInfo& get)
{
    std::size_t size = 0;
    if (get(0, nullptr, &size) != CL_SUCCESS || size == 0)
        return {};
    std::string text(size, '\0');
    if (get(size, text.data(), nullptr) != CL_SUCCESS)
        return {};
    // The reported size counts the terminating NUL; strlen trims it and anything after an embedded
    // NUL, so a size of 4 for "abc" leaves 3 characters.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string deviceText(const OpenClApi& cl, cl_device_id device, cl_device_info what)
{
    return infoText([&](std::size_t size, void* value, std::size_t* sizeOut) {
        return cl.clGetDeviceInfo(device, what, size, value, sizeOut);
    });
}

OpenClDeviceReport reportOf(const OpenClApi& cl, cl_device_id id, int platform, int device)
{
    OpenClDeviceReport report;
    report.platform = platform;
    report.device = device;
    report.name = deviceText(cl, id, CL_DEVICE_NAME);
    const auto type = deviceValue<cl_device_type>(cl, id, CL_DEVICE_TYPE);
    report.isGpu = (type & CL_DEVICE_TYPE_GPU) != 0;
    report.isCpu = (type & CL_DEVICE_TYPE_CPU) != 0;
    report.globalMemoryBytes = deviceValue<cl_ulong>(cl, id, CL_DEVICE_GLOBAL_MEM_SIZE);
    report.largestBufferBytes = deviceValue<cl_ulong>(cl, id, CL_DEVICE_MAX_MEM_ALLOC_SIZE);
    report.available = deviceValue<cl_bool>(cl, id, CL_DEVICE_AVAILABLE) == CL_TRUE;
    report.compilerAvailable = deviceValue<cl_bool>(cl, id, CL_DEVICE_COMPILER_AVAILABLE) == CL_TRUE;
    // Parses text such as "OpenCL 1.2 ..." into 1 and 2; on text that does not match, sscanf
    // leaves the fields unchanged.
    std::sscanf(deviceText(cl, id, CL_DEVICE_VERSION).c_str(), "OpenCL %d.%d", &report.versionMajor,
                &report.versionMinor);
    report.correctlyRoundedDivideSqrt =
        (deviceValue<cl_device_fp_config>(cl, id, CL_DEVICE_SINGLE_FP_CONFIG) &
         CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT) != 0;
    return report;
}

} // namespace

std::vector<OpenClDeviceReport> queryOpenClDevices()
{
    std::vector<OpenClDeviceReport> reports;
    const OpenClApi* cl = openClApi();
    if (!cl)
        return reports;
    const std::vector<cl_platform_id> platformIds = platforms(*cl);
    for (std::size_t p = 0; p < platformIds.size(); ++p) {
        const std::vector<cl_device_id> deviceIds = devicesOf(*cl, platformIds[p]);
        for (std::size_t d = 0; d < deviceIds.size(); ++d)
            reports.push_back(reportOf(*cl, deviceIds[d], static_cast<int>(p), static_cast<int>(d)));
    }
    return reports;
}

bool usableOpenClDevice(const OpenClDeviceReport& device)
{
    // The solver uses buffer fills and markers, which came with OpenCL 1.2.
    const bool atLeast12 = device.versionMajor > 1 || (device.versionMajor == 1 && device.versionMinor >= 2);
    // 1.1 fails and 2.0 passes because its major alone exceeds 1; an unavailable device or one
    // without a compiler fails whatever its version.
    return device.available && device.compilerAvailable && atLeast12;
}

std::optional<OpenClDeviceReport> findOpenClDevice(int platform, int device)
{
    // Enumerates and reports every device, then returns a copy of the match; empty when there is
    // no API or no such pair.
    for (const OpenClDeviceReport& report : queryOpenClDevices())
        if (report.platform == platform && report.device == device)
            return report;
    return std::nullopt;
}

cl_device_id openClDeviceId(int platform, int device)
{
    const OpenClApi* cl = openClApi();
    // Negative indexes are rejected before the casts to size_t, which would otherwise turn them
    // into huge positions.
    if (!cl || platform < 0 || device < 0)
        return nullptr;
    const std::vector<cl_platform_id> platformIds = platforms(*cl);
    if (static_cast<std::size_t>(platform) >= platformIds.size())
        return nullptr;
    const std::vector<cl_device_id> deviceIds = devicesOf(*cl, platformIds[static_cast<std::size_t>(platform)]);
    if (static_cast<std::size_t>(device) >= deviceIds.size())
        return nullptr;
    return deviceIds[static_cast<std::size_t>(device)];
}
