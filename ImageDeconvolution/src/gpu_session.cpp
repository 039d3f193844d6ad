/*
 * Keeps the process-wide GPU off switch: an atomic flag read without locking, and the reason
 * behind a mutex.
 */
#include "gpu_session.h"

#include <atomic>
#include <mutex>

namespace {

// Process-wide like the CUDA context whose loss it records.
struct GpuSession {
    std::atomic<bool> off{false};
    std::mutex mutex; // guards reason
    std::string reason;
};

GpuSession& session()
{
    static GpuSession instance;
    return instance;
}

} // namespace

void turnOffGpu(const std::string& reason)
{
    GpuSession& s = session();
    const std::lock_guard lock(s.mutex);
    // Tested under the lock so only the first reason sticks; reason is written before the release
    // store, so a reader that sees off can read it.
    if (s.off.load(std::memory_order_relaxed))
        return;
    s.reason = reason;
    s.off.store(true, std::memory_order_release);
}

bool gpuTurnedOff()
{
    return session().off.load(std::memory_order_acquire);
}

std::string gpuTurnOffReason()
{
    GpuSession& s = session();
    const std::lock_guard lock(s.mutex);
    return s.reason;
}
