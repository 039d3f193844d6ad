/*
 * Runs loops on OpenCV's thread pool unless the thread-local flag set by SerialLoops sends them to
 * the calling thread. Each scope restores the previous flag, so scopes can nest.
 */
#include "parallel_loops.h"

namespace {

thread_local bool serial = false;

} // namespace

void parallelLoop(const cv::Range& range, const std::function<void(const cv::Range&)>& body, double stripes)
{
    if (serial) {
        // An empty range calls nothing.
        if (!range.empty())
            body(range);
        return;
    }
    cv::parallel_for_(range, body, stripes);
}

SerialLoops::SerialLoops() : previous_(serial)
{
    serial = true;
}

SerialLoops::~SerialLoops()
{
    serial = previous_;
}
