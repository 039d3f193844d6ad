#include "fast_deconv_tvl2.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "compute_devices.h"
#include "gpu_failure.h"
#include "gpu_session.h"
#include "tvl2_device.h"

namespace {

// The staging buffer holds one plane: every copy between host and device is
// one plane or smaller.
std::size_t planeBytes(int rows, int cols)
{
    return static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0)) * sizeof(float);
}

// The device the jobs use; a GPU turned off for the session takes no more work.
std::unique_ptr<Tvl2Device> openJobsDevice(std::size_t stagingBytes)
{
    if (gpuTurnedOff())
        throw GpuFailure(GpuFailureKind::ContextLost, gpuTurnOffReason());
    const ComputeDevice device = gpuDeviceForJobs();
    switch (device.api) {
    case DeviceApi::Cuda: return makeCudaTvl2Device(device.index, stagingBytes);
    case DeviceApi::OpenCl: return makeOpenClTvl2Device(device.platform, device.index);
    case DeviceApi::Host: break;
    }
    throw std::runtime_error("GPU error: the CPU is not a GPU device");
}

} // namespace

GpuPassResources::GpuPassResources() = default;

GpuPassResources::GpuPassResources(std::unique_ptr<Tvl2Device> device) : device_(std::move(device)) {}

GpuPassResources::~GpuPassResources() = default;

Tvl2Device& GpuPassResources::device(std::size_t planeBytes)
{
    if (!device_)
        device_ = openJobsDevice(planeBytes);
    return *device_;
}

Tvl2PlaneSolver::Tvl2PlaneSolver(const float* kernel, int rows, int cols, int kernelRows, int kernelCols,
                                 GpuPassResources* resources)
{
    if (!resources) {
        ownResources_ = std::make_unique<GpuPassResources>();
        resources = ownResources_.get();
    }
    solver_ = resources->device(planeBytes(rows, cols)).makePlaneSolver(kernel, rows, cols, kernelRows, kernelCols);
}

Tvl2PlaneSolver::~Tvl2PlaneSolver() = default;

bool Tvl2PlaneSolver::deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel)
{
    return solver_->deconvolve(input, output, lambda, cancel);
}

bool deconvolveTvl2Plane(const float* input, float* output, const float* kernel, int rows, int cols, int kernelRows,
                         int kernelCols, int channels, float lambda, const std::atomic<bool>* cancel)
{
    if (channels != 1)
        throw std::invalid_argument("deconvolveTvl2Plane takes a single-channel plane");
    // The plane is solved as the only channel: what packing it into channel 0
    // of a four-channel image for fastDeconvTvl2 would give, without
    // transforming two channels of zeros.
    Tvl2PlaneSolver solver(kernel, rows, cols, kernelRows, kernelCols);
    return solver.deconvolve(input, output, lambda, cancel);
}

bool fastDeconvTvl2(cv::Mat& inM, const cv::Mat& kernel, float lambda, const std::atomic<bool>* cancel)
{
    if (inM.type() != CV_32FC4)
        cv::error(cv::Exception(cv::Error::StsAssert, "inM.type() == CV_32FC4", "", __FILE__, __LINE__));
    CV_Assert(kernel.type() == CV_32FC1 && kernel.isContinuous());

    // Channels 0 to 2 are deconvolved; channel 3 comes back as zero.
    std::vector<cv::Mat> planes;
    cv::split(inM, planes);
    const float* observed[kMaxTvl2Channels];
    float* result[kMaxTvl2Channels];
    for (int c = 0; c < kMaxTvl2Channels; ++c) {
        observed[c] = planes[c].ptr<float>();
        result[c] = planes[c].ptr<float>();
    }
    GpuPassResources resources;
    if (!resources.device(planeBytes(inM.rows, inM.cols))
             .deconvolvePixels(observed, result, kMaxTvl2Channels, inM.cols, inM.rows, kernel.ptr<float>(),
                               kernel.cols, kernel.rows, lambda, cancel))
        return false;
    planes[3].setTo(0.0f);
    cv::merge(planes, inM);
    return true;
}
