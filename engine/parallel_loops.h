#pragma once

#include <functional>

#include <opencv2/core.hpp>

// The engine's parallel loops: on OpenCV's pool of threads, or on the calling
// thread alone while a SerialLoops scope lives there, so that work kept at a
// low priority (a fit in the background) stays on its own thread instead of
// taking the pool's, which run at the ordinary priority.

// Calls `body` over `range`, split into about `stripes` parts (-1: OpenCV's choice).
void parallelLoop(const cv::Range& range, const std::function<void(const cv::Range&)>& body, double stripes = -1.0);

// While it lives, the engine's loops on the calling thread run there alone.
class SerialLoops {
public:
    SerialLoops();
    ~SerialLoops();
    SerialLoops(const SerialLoops&) = delete;
    SerialLoops& operator=(const SerialLoops&) = delete;

private:
    bool previous_;
};
