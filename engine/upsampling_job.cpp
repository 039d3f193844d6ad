/*
 * Runs one enlargement job: it checks the parameters and image, plans the passes, runs them in
 * order with the deconvolution weight falling after each, and turns any failure into an error text
 * on the outcome. upsampleImage feeds each pass's output in as the next pass's input.
 * runUpsamplingJob reads the file, letting the run's memory check refuse it from its header before
 * decoding, then hands the pixels to the whole-image or region routine. Progress gives each pass
 * an equal share of 0 to 100.
 */
#include "upsampling_job.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "available_memory.h"
#include "gpu_session.h"
#include "image_file.h"
#include "run_memory.h"
#include "pixel_types.h"
#include "tiled_pass.h"
#include "upsample_region.h"

namespace {

// The factor of every pass but the last in passSchedule.
constexpr float kPassFactor = 4.0f;
// Each pass's weight is the last one divided by this, e.g. 100, then 90.91, then 82.64.
constexpr double kWeightDecayPerPass = 1.1;

// The library's own texts are assertions about its arguments ("inv_scale_x > 0"),
// which tell the user nothing: only running out of memory is worth naming.
std::string describeOpenCvError(const cv::Exception& error)
{
    // StsNoMem is the library's out-of-memory code, the only one given its own text.
    if (error.code == cv::Error::StsNoMem)
        return "Insufficient memory";
    return "The enlargement failed inside the image library";
}

std::string describeRange(const char* what, double min, double max)
{
    char text[128];
    // A text longer than the buffer is cut short by snprintf rather than overflowing it.
    std::snprintf(text, sizeof text, "%s must be from %g to %g", what, min, max);
    return text;
}

} // namespace

// Parameters are checked before the image, so out-of-range parameters are reported even for an
// empty image.
std::string checkRunInput(const cv::Mat& image, const RunParameters& parameters)
{
    const std::string problem = validateRunParameters(parameters);
    if (!problem.empty())
        return problem;
    if (image.empty() || !isSupportedPixelType(image.type()))
        return "The image is empty or not an 8- or 16-bit colour image";
    return {};
}

float nextPassWeight(float weight)
{
    return static_cast<float>(weight / kWeightDecayPerPass);
}

void startPassProgress(JobProgress* progress, std::size_t pass, std::size_t passCount)
{
    if (!progress)
        return;
    // With 3 passes the share is 33.33, so pass 1 (the second) spans 33.33 to 66.67 and its own
    // progress restarts at 0.
    const float share = 100.0f / static_cast<float>(passCount);
    reportProgress(&progress->passStart, share * static_cast<float>(pass));
    reportProgress(&progress->passEnd, share * static_cast<float>(pass + 1));
    reportProgress(&progress->passProgress, 0.0f);
}

void runCatchingFailures(JobOutcome& outcome, const std::function<void()>& work)
{
    // The handlers run from the most specific type to std::exception, so a GPU failure's
    // runtime_error keeps its message. Each clears the result so a partly made image is never
    // returned. Thrown types outside these are not caught here.
    try {
        work();
    } catch (const JobCancelled&) {
        outcome.result.release();
        outcome.cancelled = true;
        outcome.error = "Cancelled";
    } catch (const std::bad_alloc&) {
        outcome.result.release();
        outcome.error = "Insufficient memory";
    } catch (const cv::Exception& error) {
        outcome.result.release();
        outcome.error = describeOpenCvError(error);
    } catch (const std::runtime_error& error) {
        outcome.result.release();
        outcome.error = error.what(); // the GPU driver's own sentences
    } catch (const std::exception&) {
        outcome.result.release();
        outcome.error = "The enlargement failed unexpectedly";
    }
}

std::vector<float> passSchedule(float zoomFactor)
{
    // q = ln(zoom) / ln(4), each step rounded to float
    const float logZoom = static_cast<float>(std::log(static_cast<double>(zoomFactor)));
    const float logFour = static_cast<float>(std::log(4.0));
    const float q = logZoom / logFour;
    // Truncates toward zero, e.g. zoom 10 gives q = 1.66 and count 1.
    int count = static_cast<int>(q);
    const float excess = std::fabs(q - static_cast<float>(count));
    // A q within 0.01 of an integer counts as that integer. Zoom 16 gives q = 2 and two passes of
    // 4. Zoom 4.02 gives q of about 1.0036 and a single pass of 4.02.
    if (excess > 0.01)
        ++count;
    // Zoom 1 gives q = 0 and one pass of factor 1. Zoom 2 gives q = 0.5, which rounds count up to
    // 1 and reaches the tail with power 1.
    if (count <= 0)
        return {zoomFactor};

    const float power = static_cast<float>(std::pow(4.0, count - 1));
    // The last factor takes what the passes of 4 leave, e.g. zoom 10 gives {4, 2.5}.
    const float lastFactor = static_cast<float>(static_cast<double>(zoomFactor) / static_cast<double>(power));
    std::vector<float> factors(static_cast<std::size_t>(count), kPassFactor);
    factors.back() = lastFactor;
    return factors;
}

std::string validateRunParameters(const RunParameters& parameters)
{
    // Returns the message of the first range that fails, in this order.
    if (!kZoomRange.contains(parameters.zoomFactor))
        return describeRange("The zoom factor", kZoomRange.min, kZoomRange.max);
    if (!kIterationRange.contains(parameters.nIteration))
        return describeRange("The number of iterations", kIterationRange.min, kIterationRange.max);
    if (!kSigmaRange.contains(parameters.sigma))
        return describeRange("Sigma", kSigmaRange.min, kSigmaRange.max);
    if (!kWeightRange.contains(parameters.wtDeconv))
        return describeRange("The deconvolution weight", kWeightRange.min, kWeightRange.max);
    return {};
}

JobOutcome upsampleImage(const cv::Mat& image, const RunParameters& parameters, JobProgress* progress,
                         const CancelFlag* cancel, const RunLimits& limits)
{
    JobOutcome outcome;
    outcome.error = checkRunInput(image, parameters);
    if (!outcome.error.empty())
        return outcome;
    // An explicit memory limit replaces the system's available memory for planning and checking.
    const std::uint64_t available = limits.memoryBytes.value_or(availableMemoryBytes());
    const RunPlan plan = planRun(image.size(), image.type(), parameters, limits, available,
                                 limits.threads.value_or(cv::getNumThreads()));
    outcome.error = checkPlanFits(plan, available);
    if (!outcome.error.empty())
        return outcome;
    if (parameters.processor != kProcessorCpu) {
        // A GPU turned off for the session refuses before any work; its free memory is in the plan.
        if (gpuTurnedOff()) {
            outcome.error = gpuTurnOffReason();
            return outcome;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    runCatchingFailures(outcome, [&] {
        std::atomic<float>* passProgress = progress ? &progress->passProgress : nullptr;
        float weight = parameters.wtDeconv;
        // The first pass reads the caller's image itself.
        cv::Mat current = image;
        cv::Mat output;
        for (std::size_t i = 0; i < plan.passes.size(); ++i) {
            throwIfCancelled(cancel);
            startPassProgress(progress, i, plan.passes.size());
            const PassPlan& pass = plan.passes[i];
            upsampleTiledPass(current, output, pass.zoomFactor, parameters.sigma, weight, parameters.nIteration,
                              parameters.processor, pass.tiling, passProgress, cancel);
            weight = nextPassWeight(weight);
            // The pass's result becomes the next pass's input, with the weight already lowered for
            // it.
            current = output;
        }
        outcome.result = output;
    });
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    outcome.runningTime = static_cast<float>(elapsed.count());
    return outcome;
}

JobOutcome runUpsamplingJob(const std::string& imagePath, const RunParameters& parameters, JobProgress* progress,
                            const CancelFlag* cancel, const RunLimits& limits,
                            const std::optional<FileFingerprint>& expectedSource,
                            const std::optional<cv::Rect>& resultRegion)
{
    JobOutcome refused;
    refused.error = validateRunParameters(parameters);
    if (!refused.error.empty())
        return refused;
    // The run's own memory is checked from the header too, so that an image
    // the run could not take is never decoded.
    const std::uint64_t budget = limits.memoryBytes.value_or(availableMemoryBytes());
    ImageReading input = readImageFile(
        imagePath, {.availableMemory = limits.memoryBytes,
                    .sizeCheck = [&](cv::Size size) { return checkRunFits(size, parameters, budget, limits); }});
    // A changed fingerprint is refused even when the image decoded.
    if (input.image.empty() || (expectedSource && input.source != *expectedSource)) {
        refused.error = input.image.empty() ? input.error
                                            : "The file changed since it was opened; reopen it to enlarge the "
                                              "picture it now holds";
        return refused;
    }
    // A requested region runs only the tiles it needs; otherwise every pass runs on the whole
    // image.
    JobOutcome outcome = resultRegion ? upsampleImageRegion(input.image.pixels, parameters, *resultRegion, progress,
                                                            cancel, limits)
                                      : upsampleImage(input.image.pixels, parameters, progress, cancel, limits);
    // The file's metadata and reading warning are attached even when the run failed or was
    // cancelled.
    outcome.metadata = std::move(input.image.metadata);
    outcome.warning = input.warning;
    return outcome;
}
