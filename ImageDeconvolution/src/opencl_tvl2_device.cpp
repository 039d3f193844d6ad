/*
 * Makes the OpenCL Tvl2Device: a Tvl2DeviceOf wrapping one OpenClBackend.
 */
#include "opencl_tvl2_backend.h"
#include "tvl2_device.h"

std::unique_ptr<Tvl2Device> makeOpenClTvl2Device(int platform, int device)
{
    // Constructing the backend opens the device and compiles its kernels, so a failure throws from
    // this call.
    return std::make_unique<Tvl2DeviceOf<OpenClBackend>>(platform, device);
}
