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

#include "cli_options.h"
#include "cuda_probe.h"
#include "device_choice.h"
#include "gpu_session.h"
#include "output_checks.h"
#include "photo_job.h"
#include "time_left.h"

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

void reportWarning(const std::string& file, const std::string& warning)
{
    if (!warning.empty())
        std::fprintf(stderr, "zentavo-cli: %s: warning: %s\n", file.c_str(), warning.c_str());
}

// Enlarges one file with `settings`; returns true when the result was written.
bool processFile(const OutputPlan& plan, const EnlargementSettings& settings, bool batch)
{
    PhotoJob job(plan.input, plan.output, settings);
    std::optional<PhotoProblem> problem = job.read();
    reportWarning(plan.input, job.readWarning());
    const std::string label = fs::path(plan.input).filename().string();
    if (!problem && settings.fitParameters) {
        std::atomic<float> progress{0.0f};
        problem = runShowingProgress(label + " (fitting)", [&] { return progress.load(); },
                                     [&] { return job.fit(&progress, &interrupted); });
        if (!problem) {
            // A batch names the file each line is about.
            const std::string about = batch ? plan.input + ": " : std::string();
            std::printf("%s%s\n", about.c_str(), job.fittedValues().c_str());
            std::fflush(stdout);
        }
    }
    if (!problem) {
        JobProgress progress;
        problem = runShowingProgress(label, [&] { return progress.overall(); },
                                     [&] { return job.enlarge(&progress, &interrupted); },
                                     TimeLeftEstimator(job.enlargementWork()));
    }
    std::string writeWarning;
    if (!problem)
        problem = job.write(writeWarning);
    if (problem) {
        reportFailure(problem->file, problem->reason);
        return false;
    }
    reportWarning(plan.output, writeWarning);
    const std::string about = batch ? plan.output + ": " : std::string();
    std::printf("%sRunning time %.3fs\n", about.c_str(), static_cast<double>(job.runningTime()));
    std::fflush(stdout);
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
    if (options->listDevices) {
        probeGpuAtStartup();
        std::fputs(deviceListText(listComputeDevices()).c_str(), stdout);
        return kExitSuccess;
    }
    const bool batch = !options->outputDir.empty();
    std::vector<OutputPlan> plans;
    for (const std::string& input : options->inputs)
        plans.push_back({input, batch ? batchOutputPath(input, options->outputDir) : options->output});
    std::string problem = checkOutputs(plans);
    if (problem.empty())
        problem = checkTargetSizes(plans, *options);
    if (!problem.empty()) {
        std::fprintf(stderr, "zentavo-cli: %s\n", problem.c_str());
        return kExitUsage;
    }

    EnlargementSettings settings = *options;
    if (const int status = chooseDevice(*options, settings.parameters, stderr); status != kExitSuccess)
        return status;
    cancelOnTerminatingSignals();

    bool allWritten = true;
    for (const OutputPlan& plan : plans) {
        if (interrupted.load())
            break;
        bool written = processFile(plan, settings, batch);
        // A lost GPU context fails every later GPU call: auto goes on on the
        // CPU, from this file on; gpu and a named device stop.
        if (!written && settings.parameters.processor != kProcessorCpu && gpuTurnedOff()) {
            if (options->processor != ProcessorChoice::Auto || !options->device.empty()) {
                std::fprintf(stderr, "zentavo-cli: the GPU is off for this run; nothing more was enlarged "
                                     "(--processor cpu runs on the CPU)\n");
                allWritten = false;
                break;
            }
            std::fprintf(stderr, "zentavo-cli: the GPU is off for this run; the CPU enlarges %s and what follows\n",
                         plan.input.c_str());
            settings.parameters.processor = kProcessorCpu;
            written = processFile(plan, settings, batch);
        }
        allWritten = written && allWritten;
    }
    return allWritten && !interrupted.load() ? kExitSuccess : kExitFailure;
}
