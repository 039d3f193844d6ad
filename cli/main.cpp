// zentavo-cli: the upsampling job from the command line, for batch work and scripts.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include "available_memory.h"
#include "cli_options.h"
#include "cuda_probe.h"
#include "gpu_session.h"
#include "image_file.h"
#include "output_checks.h"
#include "parameter_fit.h"
#include "result_size.h"
#include "run_forecast.h"
#include "run_memory.h"
#include "time_left.h"
#include "upsampling_job.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Set by SIGINT, SIGTERM and SIGHUP; the running job polls it as its cancel
// flag. A lock-free atomic store is all the handler does: async-signal-safe.
CancelFlag interrupted{false};
static_assert(CancelFlag::is_always_lock_free);

extern "C" void onInterrupt(int)
{
    interrupted.store(true, std::memory_order_relaxed);
}

void cancelOnTerminatingSignals()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void reportFailure(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "zentavo-cli: %s: %s\n", file.c_str(), reason.c_str());
}

void drawProgressBar(const std::string& label, float percent, std::optional<double> secondsLeft)
{
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(percent / 100.0f * kWidth);
    const std::string timeLeft = secondsLeft ? " - " + describeTimeLeft(*secondsLeft) : std::string();
    // The line's length varies, so erase what a longer line left behind.
    std::fprintf(stderr, "\r[%s%s] %3d%% %s%s\x1b[K", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), static_cast<int>(percent), label.c_str(),
                 timeLeft.c_str());
    std::fflush(stderr);
}

// Runs `work` on a worker thread while this thread draws `percent()` beside
// `label`, with the time left as `estimator` tells it.
template <typename Work>
auto runShowingProgress(const std::string& label, const std::function<float()>& percent, Work work,
                        TimeLeftEstimator estimator = TimeLeftEstimator())
{
    decltype(work()) outcome;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        outcome = work();
        finished.store(true, std::memory_order_release);
    });
    if (::isatty(STDERR_FILENO) != 0) {
        const auto started = std::chrono::steady_clock::now();
        while (!finished.load(std::memory_order_acquire)) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            const float done = percent();
            estimator.observe(elapsed.count(), done);
            drawProgressBar(label, done, estimator.secondsLeft(elapsed.count()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fputs("\r\x1b[K", stderr); // erase the bar's line
    }
    worker.join();
    return outcome;
}

// Enlarges `image` on a worker thread while this thread draws its progress.
JobOutcome runWithProgress(const std::string& input, const cv::Mat& image, const RunParameters& parameters,
                           const RunLimits& limits)
{
    JobProgress progress;
    // The run's plan tells how its progress maps to its work, pass by pass and tile by tile.
    const RunPlan plan = planRun(image.size(), image.type(), parameters, limits,
                                 limits.memoryBytes.value_or(availableMemoryBytes()));
    return runShowingProgress(
        fs::path(input).filename().string(), [&] { return progress.overall(); },
        [&] { return upsampleImage(image, parameters, &progress, &interrupted, limits); },
        TimeLeftEstimator(forecastRun(plan, parameters).progressWork()));
}

// --auto: fits the values not given to `image` and says which it chose.
// False, with the reason told, when the fit failed or was interrupted.
bool fitToPhoto(const std::string& input, const cv::Mat& image, const GivenParameters& given,
                RunParameters& parameters, bool batch)
{
    FitOutcome fit;
    if (!given.all()) {
        std::atomic<float> progress{0.0f};
        fit = runShowingProgress(fs::path(input).filename().string() + " (fitting)", [&] { return progress.load(); },
                                 [&] {
                                     return fitParameters(image, parameters.zoomFactor, &progress, &interrupted,
                                                          heldParameters(parameters, given));
                                 });
    }
    if (fit.cancelled) {
        reportFailure(input, "interrupted; no output written");
        return false;
    }
    if (!fit.error.empty()) {
        reportFailure(input, fit.error);
        return false;
    }
    parameters = withFittedValues(parameters, given, fit);
    const std::string chosen = describeFittedValues(parameters, given, fit);
    if (batch)
        std::printf("%s: %s\n", input.c_str(), chosen.c_str());
    else
        std::printf("%s\n", chosen.c_str());
    std::fflush(stdout);
    return true;
}

// Enlarges one file on `processor`; returns true when the result was written.
// The pixels and the metadata written with them come from one read of the file.
bool processFile(const std::string& input, const std::string& output, const CliOptions& options,
                 std::uint8_t processor, bool batch)
{
    // The run's memory is checked from the header, so that an image the run
    // could not take is never decoded.
    const std::uint64_t budget = options.limits.memoryBytes.value_or(availableMemoryBytes());
    const auto runFits = [&](cv::Size size) {
        std::string problem;
        RunParameters parameters = parametersFor(options, size, problem);
        parameters.processor = processor;
        return problem.empty() ? checkRunFits(size, parameters, budget, options.limits) : problem;
    };
    const ImageReading reading =
        readImageFile(input, {.availableMemory = options.limits.memoryBytes, .sizeCheck = runFits});
    if (reading.image.empty()) {
        reportFailure(input, reading.error);
        return false;
    }
    if (!reading.warning.empty())
        std::fprintf(stderr, "zentavo-cli: %s: warning: %s\n", input.c_str(), reading.warning.c_str());
    std::string problem;
    RunParameters parameters = parametersFor(options, reading.image.pixels.size(), problem);
    if (!problem.empty()) { // the file changed since its size was checked
        reportFailure(input, problem);
        return false;
    }
    parameters.processor = processor;
    // A result the output's format cannot hold is refused before the run, not after it.
    problem = imageSizeProblem(output, upsampledSize(reading.image.pixels.size(), parameters.zoomFactor));
    if (!problem.empty()) {
        reportFailure(output, problem);
        return false;
    }
    if (options.fitParameters &&
        !fitToPhoto(input, reading.image.pixels, givenParameters(options), parameters, batch))
        return false;
    const JobOutcome outcome = runWithProgress(input, reading.image.pixels, parameters, options.limits);
    if (outcome.cancelled) {
        reportFailure(input, "interrupted; no output written");
        return false;
    }
    if (!outcome.error.empty()) {
        reportFailure(input, outcome.error);
        return false;
    }
    std::string writeWarning;
    const std::string writeError =
        writeImageFile(output, {outcome.result, reading.image.metadata}, options.writeOptions, &writeWarning);
    if (!writeError.empty()) {
        reportFailure(output, writeError);
        return false;
    }
    if (!writeWarning.empty())
        std::fprintf(stderr, "zentavo-cli: %s: warning: %s\n", output.c_str(), writeWarning.c_str());
    if (batch)
        std::printf("%s: Running time %.3fs\n", output.c_str(), static_cast<double>(outcome.runningTime));
    else
        std::printf("Running time %.3fs\n", static_cast<double>(outcome.runningTime));
    std::fflush(stdout);
    return true;
}

// With a target size, each input's own size decides its zoom: an input that
// cannot make it is refused before any work. One that cannot be read is left
// for its turn, which reports it.
std::string checkTargetSizes(const std::vector<OutputPlan>& plans, const CliOptions& options)
{
    if (!hasTargetSize(options))
        return {};
    for (const OutputPlan& plan : plans) {
        const ImageReading reading = readImageFile(plan.input, {.availableMemory = options.limits.memoryBytes});
        std::string problem;
        if (!reading.image.empty())
            parametersFor(options, reading.image.pixels.size(), problem);
        if (!problem.empty())
            return plan.input + ": " + problem;
    }
    return {};
}

// Settles the processor: a GPU is used only when the probe found one that runs
// this build's code and cuFFT loaded; --processor gpu without one says why.
bool chooseProcessor(ProcessorChoice choice, RunParameters& parameters)
{
    if (choice == ProcessorChoice::Cpu) {
        parameters.processor = kProcessorCpu;
        return true;
    }
    const std::string gpuProblem = probeGpuAtStartup();
    const bool gpuUsable = gpuAvailable && !cufftMissing;
    if (choice == ProcessorChoice::Gpu && !gpuUsable) {
        std::fprintf(stderr, "zentavo-cli: no usable GPU: %s\n", gpuProblem.c_str());
        return false;
    }
    parameters.processor = gpuUsable ? kProcessorGpu : kProcessorCpu;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "zentavo-cli: %s\nTry 'zentavo-cli --help' for more information.\n", error.c_str());
        return kExitUsage;
    }
    if (options->help) {
        std::fputs(kCliUsage, stdout);
        return kExitSuccess;
    }
    const bool batch = !options->outputDir.empty();
    std::vector<OutputPlan> plans;
    for (const std::string& input : options->inputs)
        plans.push_back({input, batch ? (fs::path(options->outputDir) / fs::path(input).filename()).string()
                                      : options->output});
    std::string problem = checkOutputs(plans);
    if (problem.empty())
        problem = checkTargetSizes(plans, *options);
    if (!problem.empty()) {
        std::fprintf(stderr, "zentavo-cli: %s\n", problem.c_str());
        return kExitUsage;
    }

    RunParameters parameters = options->parameters;
    if (!chooseProcessor(options->processor, parameters))
        return kExitFailure;
    cancelOnTerminatingSignals();

    bool allWritten = true;
    for (const OutputPlan& plan : plans) {
        if (interrupted.load())
            break;
        bool written = processFile(plan.input, plan.output, *options, parameters.processor, batch);
        // A lost GPU context fails every later GPU call: auto goes on on the
        // CPU, from this file on; gpu stops.
        if (!written && parameters.processor != kProcessorCpu && gpuTurnedOff()) {
            if (options->processor != ProcessorChoice::Auto) {
                std::fprintf(stderr, "zentavo-cli: the GPU is off for this run; nothing more was enlarged "
                                     "(--processor cpu runs on the CPU)\n");
                allWritten = false;
                break;
            }
            std::fprintf(stderr, "zentavo-cli: the GPU is off for this run; the CPU enlarges %s and what follows\n",
                         plan.input.c_str());
            parameters.processor = kProcessorCpu;
            written = processFile(plan.input, plan.output, *options, parameters.processor, batch);
        }
        allWritten = written && allWritten;
    }
    return allWritten && !interrupted.load() ? kExitSuccess : kExitFailure;
}
