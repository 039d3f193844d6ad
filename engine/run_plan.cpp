#include "run_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu_memory.h"
#include "tile_plan.h"
#include "upsample_pass.h"
#include "upsampling_job.h"

namespace {

// Tiles are made smaller in these steps, down to planes of this side, to fit the memory.
constexpr double kTileShrinkStep = 0.75;
constexpr int kSmallestTilePlaneSide = 256;
// Of the memory available, tiles are sized to leave this share for the rest of
// the system; a run is refused only when it does not fit what is available.
constexpr double kMemoryShare = 0.75;
// Of the GPU's free memory a run takes at most this share: the driver and other programs need the rest.
constexpr double kDeviceShare = 0.9;

double bytesPerPixel(int pixelType)
{
    return static_cast<double>(CV_ELEM_SIZE(pixelType));
}

double pixels(cv::Size size)
{
    return static_cast<double>(size.width) * static_cast<double>(size.height);
}

struct PassSizes {
    float factor;
    int z;
    cv::Size input;
    cv::Size output;
    double enlargedPixels; // of the colour enlarged z times, before any shrink
};

// The passes of the schedule with their sizes, chained as the job chains them;
// they stop at the first whose images the image library cannot hold.
std::vector<PassSizes> passSizes(cv::Size image, float zoomFactor)
{
    std::vector<PassSizes> passes;
    cv::Size current = image;
    for (const float factor : passSchedule(zoomFactor)) {
        const float rounded = roundedPassZoom(factor);
        const int z = static_cast<int>(rounded);
        const double rows = static_cast<double>(current.height) * z;
        const double cols = static_cast<double>(current.width) * z;
        passes.push_back({factor, z, current, current, rows * cols});
        if (rows * cols > kMaxPlanePixels)
            break;
        cv::Size& output = passes.back().output;
        output = cv::Size(current.width * z, current.height * z);
        if (rounded != factor)
            output = cv::Size(static_cast<int>(static_cast<float>(current.width) * factor),
                              static_cast<int>(static_cast<float>(current.height) * factor));
        current = output;
    }
    return passes;
}

// What a pass holds at its peak, its input aside: for one tile, the pass as a
// whole; else the enlarged colour with its tiles at work, or with the shrunk
// result and the alpha it finishes with.
double passBytes(const PassPlan& pass, int pixelType)
{
    if (pass.tiling.grid.isWhole())
        return kPassBytesPerPlanePixel * pass.tilePlanePixels;
    const double sample = static_cast<double>(CV_ELEM_SIZE1(pixelType));
    const double enlarged = pixels(pass.input) * pass.integerZoom * pass.integerZoom * 3 * sample;
    const double tiles = pass.tiling.concurrency * kPassBytesPerPlanePixel * pass.tilePlanePixels;
    const bool shrunk = pass.output.width != pass.input.width * pass.integerZoom;
    double finishing = shrunk ? pixels(pass.output) * 3 * sample : 0.0;
    if (CV_MAT_CN(pixelType) == 4) // the alpha plane and the merged result
        finishing += pixels(pass.output) * 5 * sample;
    return enlarged + std::max(tiles, finishing);
}

// The largest single buffer the GPU solver of the pass's tiles allocates.
double largestDeviceBuffer(const PassPlan& pass, float sigma)
{
    const auto side = [&](const AxisTiling& axis) {
        return static_cast<long long>(paddedLength(axis.tileLength, sigma)) * pass.integerZoom;
    };
    return tvl2LargestDeviceBufferBytes(side(pass.tiling.grid.rows), side(pass.tiling.grid.cols));
}

// The plan with tiles of at most `maxTileLength` (negative: the default size,
// scaled by `scale`), `concurrency` at a time on `threads` cores.
RunPlan planWith(cv::Size image, int pixelType, const RunParameters& parameters, int maxTileLength, double scale,
                 int concurrency, int threads)
{
    RunPlan plan;
    const double imageBytes = pixels(image) * bytesPerPixel(pixelType);
    float weight = parameters.wtDeconv;
    for (const PassSizes& sizes : passSizes(image, parameters.zoomFactor)) {
        plan.largestImagePixels = std::max(plan.largestImagePixels, sizes.enlargedPixels);
        if (sizes.enlargedPixels > kMaxPlanePixels)
            break; // refused for its size; there is nothing to tile
        PassPlan pass;
        pass.zoomFactor = sizes.factor;
        pass.integerZoom = sizes.z;
        pass.input = sizes.input;
        pass.output = sizes.output;
        const int margin = tileMargin(parameters.sigma, sizes.z, parameters.nIteration, weight);
        const int longestPlane = maxTileLength < 0 ? static_cast<int>(kLongestTilePlane * scale)
                                                   : std::numeric_limits<int>::max();
        pass.tiling.grid = planTileGrid(sizes.input, sizes.z, parameters.sigma, margin, maxTileLength, longestPlane,
                                        PassWork::of(weight, parameters.nIteration));
        pass.tiling.concurrency = std::min(concurrency, pass.tiling.grid.count());
        // Tiles run one per core; fewer tiles than cores share the rest among their transforms.
        pass.tiling.fftThreads = std::max(1, threads / pass.tiling.concurrency);
        const double planeRows = paddedLength(pass.tiling.grid.rows.tileLength, parameters.sigma) * sizes.z;
        const double planeCols = paddedLength(pass.tiling.grid.cols.tileLength, parameters.sigma) * sizes.z;
        pass.tilePlanePixels = planeRows * planeCols;
        if (planeRows <= std::numeric_limits<int>::max() && planeCols <= std::numeric_limits<int>::max())
            pass.tilePlane = cv::Size(static_cast<int>(planeCols), static_cast<int>(planeRows));
        if (parameters.processor != kProcessorCpu)
            plan.deviceLargestBuffer = std::max(plan.deviceLargestBuffer, largestDeviceBuffer(pass, parameters.sigma));

        // The job holds its input image through every pass, and each pass's input.
        const double held = imageBytes + (plan.passes.empty() ? 0.0 : pixels(sizes.input) * bytesPerPixel(pixelType));
        plan.peakBytes = std::max(plan.peakBytes, held + passBytes(pass, pixelType));
        plan.largestPlanePixels = std::max(plan.largestPlanePixels, pass.tilePlanePixels);
        plan.passes.push_back(pass);
        weight = nextPassWeight(weight);
    }
    if (parameters.processor != kProcessorCpu)
        plan.deviceBytes = plan.largestPlanePixels * kTvl2DeviceBytesPerPixel + kTvl2DeviceFixedBytes;
    return plan;
}

// The write of the result as a peak of `plan`: the input image and the result
// are held while the result is encoded.
void addWrite(RunPlan& plan, cv::Size image, int pixelType, double bytesPerResultByte)
{
    if (bytesPerResultByte <= 0.0 || plan.passes.empty() || plan.largestImagePixels > kMaxPlanePixels)
        return;
    const double resultBytes = pixels(plan.passes.back().output) * bytesPerPixel(pixelType);
    plan.writeBytes = resultBytes * (1.0 + bytesPerResultByte);
    plan.peakBytes = std::max(plan.peakBytes, pixels(image) * bytesPerPixel(pixelType) + plan.writeBytes);
}

// Whether the GPU holds the plan's tiles: each solver within the memory the
// run may use there, and its largest buffer within the device's limit on a
// single allocation (OpenCL devices have one). Always on the CPU.
bool deviceHolds(const RunPlan& plan)
{
    return (plan.deviceBudget == 0.0 || plan.deviceBytes <= plan.deviceBudget) &&
           (plan.deviceBufferLimit == 0.0 || plan.deviceLargestBuffer <= plan.deviceBufferLimit);
}

} // namespace

int tileMargin(float sigma, int z, int nIteration, float weight)
{
    // The reach of a pass in pixels of its enlarged planes, where the
    // point-spread function works, as measured by zentavo-bench's
    // BM_TileMarginError: with 10 iterations, tiles this far from their
    // ends differ from the whole image by at most 0.1 level (sigma 5:
    // 0.02 at zoom 2, 0.32 at 80 pixels on a pass of 1). Back-projection
    // carries farther with more iterations, and most of all with a weak
    // weight: sigma 5, 100 iterations and weight 0.001 need 150 pixels.
    const double iterations = std::log10(std::max(nIteration, 10) / 10.0);
    const double weakness = std::log10(std::max(0.02 / static_cast<double>(weight), 1.0));
    const double reach = (16.0 * static_cast<double>(sigma) + 16.0) * (1.0 + 0.15 * iterations * (1.0 + 2.3 * weakness));
    return static_cast<int>(std::ceil(reach / z));
}

RunPlan planRun(cv::Size size, int pixelType, const RunParameters& parameters, const RunLimits& limits,
                std::uint64_t availableBytes, int threads)
{
    const double budget = static_cast<double>(availableBytes) * (limits.memoryBytes ? 1.0 : kMemoryShare);
    const bool onGpu = parameters.processor != kProcessorCpu;
    double deviceBudget = 0.0;
    double deviceBufferLimit = 0.0;
    if (onGpu && (!limits.deviceMemoryBytes || !limits.deviceBufferBytes)) {
        if (const std::optional<DeviceMemory> device = queryDeviceMemory()) {
            deviceBudget = kDeviceShare * static_cast<double>(device->freeBytes);
            deviceBufferLimit = static_cast<double>(device->largestBufferBytes);
        }
    }
    if (onGpu && limits.deviceMemoryBytes)
        deviceBudget = static_cast<double>(*limits.deviceMemoryBytes);
    if (onGpu && limits.deviceBufferBytes)
        deviceBufferLimit = static_cast<double>(*limits.deviceBufferBytes);
    const auto fits = [&](const RunPlan& plan) { return plan.peakBytes <= budget && deviceHolds(plan); };

    // One GPU: its tiles run one at a time.
    int concurrency = onGpu ? 1 : std::max(1, threads);
    const int maxTileLength = limits.tileSize.value_or(-1);
    double scale = 1.0;
    for (;;) {
        RunPlan plan = planWith(size, pixelType, parameters, maxTileLength, scale, concurrency, std::max(1, threads));
        addWrite(plan, size, pixelType, limits.writeBytesPerResultByte);
        plan.deviceBudget = deviceBudget;
        plan.deviceBufferLimit = deviceBufferLimit;
        if (fits(plan) || limits.tileSize)
            return plan;
        if (kLongestTilePlane * scale * kTileShrinkStep >= kSmallestTilePlaneSide) {
            scale *= kTileShrinkStep;
        } else if (concurrency > 1) {
            concurrency = 1;
            scale = 1.0;
        } else {
            return plan;
        }
    }
}
