#include "fast_deconv_tvl2.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cuda_probe.h"
#include "cuda_tvl2_backend.h"
#include "gpu_failure.h"
#include "gpu_session.h"
#include "tvl2_solver.h"

namespace {

// The cuFFT the jobs use; a GPU turned off for the session takes no more work.
const CufftEntryPoints& loadedCufftEntryPoints()
{
    if (gpuTurnedOff())
        throw GpuFailure(GpuFailureKind::ContextLost, gpuTurnOffReason());
    const CufftEntryPoints* entryPoints = cufftEntryPoints();
    if (!entryPoints)
        throw std::runtime_error(std::string("GPU error: the cuFFT library (") + cufftLibraryName() +
                                 ") is not loaded");
    return *entryPoints;
}

// The staging buffer holds one plane: every copy between host and device is
// one plane or smaller.
std::size_t planeBytes(int rows, int cols)
{
    return static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0)) * sizeof(float);
}

} // namespace

struct Tvl2PlaneSolver::Device {
    Device(const float* kernel, int rows, int cols, int kernelRows, int kernelCols)
        : backend(loadedCufftEntryPoints(), cudaDeviceForJobs(), planeBytes(rows, cols)),
          solver(backend, cols, rows, 1, kernel, kernelCols, kernelRows)
    {
    }

    CudaBackend backend;
    Tvl2Solver<CudaBackend, float> solver; // one channel, held as float planes
};

Tvl2PlaneSolver::Tvl2PlaneSolver(const float* kernel, int rows, int cols, int kernelRows, int kernelCols)
    : device_(std::make_unique<Device>(kernel, rows, cols, kernelRows, kernelCols))
{
}

Tvl2PlaneSolver::~Tvl2PlaneSolver() = default;

bool Tvl2PlaneSolver::deconvolve(const float* input, float* output, float lambda, const std::atomic<bool>* cancel)
{
    const float* observed[] = {input};
    float* result[] = {output};
    return device_->solver.deconvolve(observed, result, lambda, cancel);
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
    CudaBackend backend(loadedCufftEntryPoints(), cudaDeviceForJobs(), planeBytes(inM.rows, inM.cols));
    if (!runTvl2Deconvolution(backend, observed, result, kMaxTvl2Channels, inM.cols, inM.rows, kernel.ptr<float>(),
                              kernel.cols, kernel.rows, lambda, cancel))
        return false;
    planes[3].setTo(0.0f);
    cv::merge(planes, inM);
    return true;
}
