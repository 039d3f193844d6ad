// The GPU module of a build without CUDA: the probe finds no runtime, and a
// deconvolution fails its job with a message instead of running.
#include <stdexcept>

#include "cuda_probe.h"
#include "fast_deconv_tvl2.h"
#include "gpu_memory.h"

namespace {

[[noreturn]] void noGpuSupport()
{
    throw std::runtime_error("This build has no GPU support");
}

} // namespace

std::optional<CudaSystemReport> queryCudaSystem()
{
    return std::nullopt;
}

const char* cudaArchitecturesOfBuild()
{
    return "";
}

int cudaRuntimeVersionOfBuild()
{
    return 0;
}

std::optional<DeviceMemory> queryDeviceMemory()
{
    return std::nullopt;
}

struct Tvl2PlaneSolver::Device {};

Tvl2PlaneSolver::Tvl2PlaneSolver(const float*, int, int, int, int)
{
    noGpuSupport();
}

Tvl2PlaneSolver::~Tvl2PlaneSolver() = default;

bool Tvl2PlaneSolver::deconvolve(const float*, float*, float, const std::atomic<bool>*)
{
    noGpuSupport();
}

bool fastDeconvTvl2(cv::Mat&, const cv::Mat&, float, const std::atomic<bool>*)
{
    noGpuSupport();
}

bool deconvolveTvl2Plane(const float*, float*, const float*, int, int, int, int, int, float, const std::atomic<bool>*)
{
    noGpuSupport();
}
