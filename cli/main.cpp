// zentavo-cli: the upsampling job from the command line, for batch work and scripts.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include "fft_planning.h"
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

const char* const kInterrupted = "interrupted; no output written";

void reportFailure(const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "zentavo-cli: %s: %s\n", file.c_str(), reason.c_str());
}

// The lines zentavo-cli prints on standard output, which may be a pipe closed
// early ('| head -1'). SIGPIPE is ignored, so a line that cannot be printed
// is counted instead of ending the batch, and reported at the end.
class OutputLines {
public:
    void print(const std::string& line)
    {
        if (std::fputs((line + "\n").c_str(), stdout) == EOF || std::fflush(stdout) == EOF)
            ++lost_;
    }
    int lost() const { return lost_; }

private:
    int lost_ = 0;
};

// What the batch still had to do when it was interrupted, for the message.
struct BatchPosition {
    bool batch = false;
    std::size_t notStarted = 0; // inputs after the current one
};

void reportNotStarted(const BatchPosition& position)
{
    if (position.batch && position.notStarted > 0)
        std::fprintf(stderr, "zentavo-cli: interrupted; %zu more input%s not enlarged\n", position.notStarted,
                     position.notStarted == 1 ? " was" : "s were");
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
// `label` on a terminal, with the time left as `estimator` tells it. An
// interruption ends the process at once, saying so for `file`: the work stops
// within a step of its own (a whole image's step may take many seconds), and
// until it returns nothing has been written.
template <typename Work>
auto runShowingProgress(const std::string& label, const std::function<float()>& percent, Work work,
                        const std::string& file, const BatchPosition& position,
                        TimeLeftEstimator estimator = TimeLeftEstimator())
{
    decltype(work()) outcome;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        outcome = work();
        finished.store(true, std::memory_order_release);
    });
    const bool drawing = ::isatty(STDERR_FILENO) != 0;
    const auto started = std::chrono::steady_clock::now();
    while (!finished.load(std::memory_order_acquire)) {
        if (interrupted.load()) {
            if (drawing)
                std::fputs("\r\x1b[K", stderr);
            reportFailure(file, kInterrupted);
            reportNotStarted(position);
            std::fflush(stdout);
            std::_Exit(kExitFailure); // the worker still holds what this frame owns
        }
        if (drawing) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
            const float done = percent();
            estimator.observe(elapsed.count(), done);
            drawProgressBar(label, done, estimator.secondsLeft(elapsed.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(drawing ? 100 : 20));
    }
    if (drawing)
        std::fputs("\r\x1b[K", stderr); // erase the bar's line
    worker.join();
    return outcome;
}

void reportWarning(const std::string& file, const std::string& warning)
{
    if (!warning.empty())
        std::fprintf(stderr, "zentavo-cli: %s: warning: %s\n", file.c_str(), warning.c_str());
}

// Enlarges one file with `settings`; returns true when the result was written.
bool processFile(const OutputPlan& plan, const EnlargementSettings& settings, const BatchPosition& position,
                 OutputLines& lines)
{
    // A batch names the file each line is about.
    const std::string about = position.batch ? plan.input + ": " : std::string();
    PhotoJob job(plan.input, plan.output, settings);
    std::optional<PhotoProblem> problem = job.read();
    reportWarning(plan.input, job.readWarning());
    const auto stopIfInterrupted = [&] {
        if (!problem && interrupted.load())
            problem = PhotoProblem{plan.input, kInterrupted};
    };
    stopIfInterrupted();
    const std::string label = fs::path(plan.input).filename().string();
    if (!problem && settings.fitParameters) {
        std::atomic<float> progress{0.0f};
        problem = runShowingProgress(label + " (fitting)", [&] { return progress.load(); },
                                     [&] { return job.fit(&progress, &interrupted); }, plan.input, position);
        if (!problem) {
            lines.print(about + job.fittedValues());
            const std::string choice = job.fitChoice();
            if (!choice.empty())
                lines.print(about + choice);
        }
    }
    stopIfInterrupted();
    if (!problem) {
        JobProgress progress;
        problem = runShowingProgress(label, [&] { return progress.overall(); },
                                     [&] { return job.enlarge(&progress, &interrupted); }, plan.input, position,
                                     TimeLeftEstimator(job.enlargementWork()));
    }
    stopIfInterrupted();
    std::string writeWarning;
    if (!problem)
        problem = job.write(writeWarning, &interrupted);
    if (problem) {
        reportFailure(problem->file, problem->reason);
        return false;
    }
    reportWarning(plan.output, writeWarning);
    char runningTime[64];
    std::snprintf(runningTime, sizeof runningTime, "Running time %.3fs", static_cast<double>(job.runningTime()));
    lines.print((position.batch ? plan.output + ": " : std::string()) + runningTime);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A closed output pipe makes prints fail (see OutputLines) rather than end the batch.
    std::signal(SIGPIPE, SIG_IGN);
    // OpenCV's own reports of what the file library tells in one line.
    silenceCodecMessages();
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
    if (options->planFfts) {
        cancelOnTerminatingSignals();
        return planFftsForThisMachine(&interrupted);
    }
    if (options->listDevices) {
        probeGpuAtStartup();
        std::fputs(deviceListText(listComputeDevices()).c_str(), stdout);
        return kExitSuccess;
    }
    const bool batch = !options->outputDir.empty();
    std::vector<OutputPlan> plans;
    for (const std::string& input : options->inputs)
        plans.push_back(
            {input, batch ? batchOutputPath(input, options->outputDir, options->format) : options->output});
    std::string problem = checkOutputs(plans, options->writeOptions.replaceWriteProtected);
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
    loadSavedFftPlans();

    OutputLines lines;
    bool allWritten = true;
    for (std::size_t index = 0; index < plans.size(); ++index) {
        const OutputPlan& plan = plans[index];
        const BatchPosition position{batch, plans.size() - index - 1};
        if (interrupted.load()) {
            reportNotStarted({batch, plans.size() - index});
            allWritten = false;
            break;
        }
        bool written = processFile(plan, settings, position, lines);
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
            written = processFile(plan, settings, position, lines);
        }
        allWritten = written && allWritten;
        if (!written && interrupted.load()) {
            reportNotStarted(position);
            break;
        }
    }
    if (lines.lost() > 0)
        std::fprintf(stderr, "zentavo-cli: %d line%s could not be printed: the standard output is closed\n",
                     lines.lost(), lines.lost() == 1 ? "" : "s");
    return allWritten && lines.lost() == 0 ? kExitSuccess : kExitFailure;
}
