// This build's zentavo-cli against another build's, such as today's main
// before a change: ZENTAVO_REFERENCE_CLI=/path/to/zentavo-cli zentavo-bench
// --benchmark_filter=BM_AgainstReferenceBuild. Each case enlarges a
// photo-like picture with both, in turns whose order alternates, each run a
// process of its own, and reports the CPU seconds (user and system, which a
// busy machine disturbs far less than the wall clock) and their ratio, the
// peak memory per output pixel, and for the same parameters the largest
// difference between the two results in levels. Both use the FFT plans saved
// in the user's cache folder ($XDG_CACHE_HOME), if their build loads them.
// ZENTAVO_BENCH_TURNS sets the turns (3 by default) for the long cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "bench_support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int turns()
{
    const char* given = std::getenv("ZENTAVO_BENCH_TURNS");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 3;
}

struct CliRun {
    double cpuSeconds = 0.0;
    double peakBytes = 0.0;
    bool succeeded = false;
};

// Runs `cli` with `arguments`, its output discarded, and takes its CPU time and peak memory.
CliRun runCli(const std::string& cli, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, cli.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CliRun run;
    if (spawned != 0)
        return run;
    // The child's own ru_maxrss counts this process's memory too, which a
    // spawned child shares until it runs the program; the high-water mark of
    // the program's own memory is read while it runs instead.
    int status = 0;
    rusage usage{};
    double peakBytes = 0.0;
    pid_t ended = 0;
    while ((ended = ::wait4(child, &status, WNOHANG, &usage)) == 0) {
        peakBytes = std::max(peakBytes, static_cast<double>(statusBytes("VmHWM", std::to_string(child))));
        ::usleep(5000);
    }
    if (ended != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakBytes = peakBytes;
    run.succeeded = true;
    return run;
}

std::string thisBuildsCli()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "zentavo-cli").string();
}

// Arguments: width, height, zoom in hundredths, and 1 for --auto.
void BM_AgainstReferenceBuild(benchmark::State& state)
{
    const char* reference = std::getenv("ZENTAVO_REFERENCE_CLI");
    if (!reference || !*reference) {
        state.SkipWithError("ZENTAVO_REFERENCE_CLI names no zentavo-cli to compare with");
        return;
    }
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string zoom = std::to_string(static_cast<double>(state.range(2)) / 100.0);
    const bool fit = state.range(3) != 0;
    const fs::path folder = fs::temp_directory_path() / ("zentavo-bench-builds-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string input = (folder / "photo.png").string();
    cv::imwrite(input, photoLikeImage(size));
    const std::string clis[] = {reference, thisBuildsCli()};
    const std::string outputs[] = {(folder / "reference.png").string(), (folder / "this.png").string()};

    std::vector<double> cpu[2], peak[2], ratios;
    for (auto _ : state) {
        for (int turn = 0; turn < turns(); ++turn) {
            CliRun runs[2];
            for (int k = 0; k < 2; ++k) {
                const int which = (turn + k) % 2; // the order alternates
                std::vector<std::string> arguments{"--processor", "cpu", "--zoom", zoom};
                if (fit)
                    arguments.push_back("--auto");
                arguments.insert(arguments.end(), {input, outputs[which]});
                runs[which] = runCli(clis[which], arguments);
                if (!runs[which].succeeded) {
                    state.SkipWithError(("a run of " + clis[which] + " failed").c_str());
                    fs::remove_all(folder);
                    return;
                }
            }
            for (int which = 0; which < 2; ++which) {
                cpu[which].push_back(runs[which].cpuSeconds);
                peak[which].push_back(runs[which].peakBytes);
            }
            ratios.push_back(runs[1].cpuSeconds / runs[0].cpuSeconds);
        }
    }
    const double outputPixels = static_cast<double>(cv::imread(outputs[1], cv::IMREAD_UNCHANGED).total());
    state.counters["cpu_ratio"] = median(ratios);
    state.counters["this_cpu_s"] = median(cpu[1]);
    state.counters["reference_cpu_s"] = median(cpu[0]);
    state.counters["this_B_per_px"] = median(peak[1]) / outputPixels;
    state.counters["reference_B_per_px"] = median(peak[0]) / outputPixels;
    if (!fit)
        state.counters["max_difference"] =
            cv::norm(cv::imread(outputs[0], cv::IMREAD_UNCHANGED), cv::imread(outputs[1], cv::IMREAD_UNCHANGED),
                     cv::NORM_INF);
    fs::remove_all(folder);
}
BENCHMARK(BM_AgainstReferenceBuild)
    ->ArgNames({"width", "height", "zoom", "auto"})
    ->Args({1024, 1024, 200, 0})
    ->Args({3000, 2000, 200, 0})
    ->Args({3000, 2000, 400, 0})
    ->Args({1024, 1024, 200, 1})
    ->Args({3000, 2000, 200, 1})
    ->Args({3000, 2000, 400, 1})
    ->Args({1155, 866, 200, 0})  // 1 MP
    ->Args({2309, 1732, 200, 0}) // 4 MP
    ->Args({4000, 3000, 200, 0}) // 12 MP
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
