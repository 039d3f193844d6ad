#pragma once

#include <compare>
#include <functional>
#include <string>
#include <vector>

#include "cancellation.h"

// FFTW's measured plans run the deconvolution's transforms up to 1.7 times
// faster than estimated ones, but measuring takes seconds per size. They are
// made once on a machine (zentavo-cli --plan-ffts, or the desktop in the
// background) and saved as FFTW "wisdom" in the user's cache folder, which
// every later run loads. A measured plan is kept only when it ran faster than
// the estimated one, since measuring on a busy machine can pick a slower plan.

// One size of the deconvolution's transforms and the threads FFTW gives them.
struct FftPlanSize {
    int rows = 0;
    int cols = 0;
    int threads = 1;

    auto operator<=>(const FftPlanSize&) const = default;
};

// The folder Zentavo keeps its cache in: "zentavo" in the user's cache
// folder ($XDG_CACHE_HOME, by default ~/.cache).
std::string defaultCacheFolder();
// The wisdom file in `folder`.
std::string fftWisdomPath(const std::string& folder);

// Loads the plans saved at `path` and trusts the sizes saved with them. Empty
// when they loaded or there is no file; otherwise one line for the user, and
// nothing is loaded: a damaged file, or one made by another FFTW or on
// another processor, is ignored rather than trusted.
std::string loadFftWisdom(const std::string& path);

// Saves every trusted measured plan at `path` (through a temporary, so that
// no reader sees half a file), making its folder; an error line, or empty.
std::string saveFftWisdom(const std::string& path);

struct FftPlanningReport {
    int measured = 0; // sizes measured now
    int kept = 0;     // of them, those faster than the estimated plans
    std::string error;
    bool cancelled = false;
};

// Measures plans for the sizes not trusted yet, one after the other, keeps
// those faster than estimated ones and saves what is trusted at `path` after
// each size, so that an interrupted planning keeps what it made. Calls
// `progress(done, total)` (may be empty) after each size; stops between
// sizes when `cancel` is raised.
FftPlanningReport planFfts(const std::vector<FftPlanSize>& sizes, const std::string& path,
                           const std::function<void(int done, int total)>& progress = {},
                           const CancelFlag* cancel = nullptr);

// The sizes of `sizes` that have no trusted measured plan yet.
std::vector<FftPlanSize> unplannedFftSizes(const std::vector<FftPlanSize>& sizes);

// Forgets every loaded or measured plan, as a fresh process has none.
void forgetFftWisdom();
