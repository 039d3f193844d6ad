// ThreadSanitizer builds only: OpenCV's parallel loops run on threads started
// and joined for each loop, which the sanitizer sees, instead of on TBB's pool,
// whose synchronisation it cannot see. Installed before main, while no other
// thread exists, as OpenCV requires.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <opencv2/core/parallel/parallel_backend.hpp>

namespace {

int defaultThreadCount()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

class ThreadPerLoopBackend : public cv::parallel::ParallelForAPI {
public:
    // Thread t of n runs tasks [tasks t / n, tasks (t + 1) / n); the caller is thread 0.
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override
    {
        const int threads = std::clamp(threadCount_.load(), 1, std::max(tasks, 1));
        const auto first = [=](int t) { return static_cast<int>(static_cast<long long>(tasks) * t / threads); };
        std::vector<std::thread> workers;
        for (int t = 1; t < threads; ++t)
            workers.emplace_back([=] {
                threadIndex = t;
                body(first(t), first(t + 1), data);
            });
        body(0, first(1), data);
        for (std::thread& worker : workers)
            worker.join();
    }

    int getThreadNum() const override { return threadIndex; }
    int getNumThreads() const override { return threadCount_.load(); }
    // As cv::setNumThreads: 0 runs loops on the caller alone, a negative count restores the default.
    int setNumThreads(int count) override
    {
        return threadCount_.exchange(count < 0 ? defaultThreadCount() : std::max(count, 1));
    }
    const char* getName() const override { return "threads per loop"; }

private:
    std::atomic<int> threadCount_{defaultThreadCount()};
    static thread_local int threadIndex;
};

thread_local int ThreadPerLoopBackend::threadIndex = 0;

const bool installed = [] {
    cv::parallel::setParallelForBackend(std::make_shared<ThreadPerLoopBackend>());
    return true;
}();

} // namespace
