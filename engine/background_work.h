#pragma once

#include "parallel_loops.h"

// Marks the calling thread, while it lives, as doing work in the background:
// the lowest priority (niceness 19: a small share of a busy core, yet never
// starved for good as the idle scheduling class can be), and the engine's
// loops kept on this thread (see SerialLoops), since OpenCV's pool runs at
// the ordinary priority.
class BackgroundWork {
public:
    BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

private:
    SerialLoops serialLoops_;
};
