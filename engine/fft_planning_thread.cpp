/*
 * Runs planFfts on a QThread at background priority; the destructor sets the cancel flag, which
 * planFfts checks between sizes, then waits for run to end.
 */
#include "fft_planning_thread.h"

#include <utility>

#include "background_work.h"

FftPlanningThread::FftPlanningThread(std::string wisdomPath, std::vector<FftPlanSize> sizes)
    : m_wisdomPath(std::move(wisdomPath)), m_sizes(std::move(sizes))
{
}

FftPlanningThread::~FftPlanningThread()
{
    m_cancel.store(true, std::memory_order_relaxed);
    wait();
    static_cast<void>(isDone()); // the acquire ThreadSanitizer sees
}

void FftPlanningThread::run()
{
    const BackgroundWork background;
    m_report = planFfts(m_sizes, m_wisdomPath, {}, &m_cancel);
    // This release pairs with isDone's acquire, so a caller seeing true also sees m_report.
    m_done.store(true, std::memory_order_release);
}
