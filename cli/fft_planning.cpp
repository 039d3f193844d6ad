/*
 * Links the command line to the saved FFT plans. Loading and planning both use wisdomPath, so a
 * run reads exactly what --plan-ffts saved. Planning sizes the tiles for this machine's core
 * count.
 */
#include "fft_planning.h"

#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include "fft_wisdom.h"
#include "tile_plan.h"

namespace {

std::string wisdomPath()
{
    return fftWisdomPath(defaultCacheFolder());
}

} // namespace

void loadSavedFftPlans()
{
    const std::string warning = loadFftWisdom(wisdomPath());
    if (!warning.empty())
        std::fprintf(stderr, "zentavo-cli: warning: %s; zentavo-cli --plan-ffts makes them for this machine\n",
                     warning.c_str());
}

int planFftsForThisMachine(const CancelFlag* interrupted)
{
    const std::string path = wisdomPath();
    // hardware_concurrency may return 0; the clamp keeps cores at least 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::vector<FftPlanSize> sizes = tileFftSizes(cores);
    // Progress is drawn only on a terminal, so redirected stderr gets no carriage returns or
    // escapes.
    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    std::printf("Measuring FFT plans for %zu plane sizes not planned yet of %zu (a few seconds each)...\n",
                unplannedFftSizes(sizes).size(), sizes.size());
    std::fflush(stdout);
    const FftPlanningReport report = planFfts(
        sizes, path,
        [&](int done, int total) {
            if (showProgress) {
                // \r returns to the line start and \x1b[K erases the rest, so a shorter count
                // leaves no stale digits.
                std::fprintf(stderr, "\r%d of %d sizes\x1b[K", done, total);
                std::fflush(stderr);
            }
        },
        interrupted);
    if (showProgress)
        std::fputs("\r\x1b[K", stderr);
    if (!report.error.empty()) {
        std::fprintf(stderr, "zentavo-cli: %s\n", report.error.c_str());
        return 1;
    }
    // Printed even when cancelled, since the sizes measured so far are already saved.
    std::printf("%d sizes measured, %d of them faster than estimated plans; saved in %s\n", report.measured,
                report.kept, path.c_str());
    if (report.cancelled) {
        std::fprintf(stderr, "zentavo-cli: interrupted; the sizes measured so far are saved\n");
        return 1;
    }
    return 0;
}
