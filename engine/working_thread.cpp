#include "working_thread.h"

#include <utility>

#include "upsampling_job.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Gives the memory a job freed back to the system. The allocator keeps freed
// planes of some megabytes in its heaps for reuse, so after a large run, or a
// cancelled one, the program would go on holding hundreds of megabytes it no
// longer uses.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

WorkingThread::WorkingThread(QByteArray imagePath, const RunParameters& parameters,
                             std::shared_ptr<JobProgress> progress, std::optional<FileFingerprint> expectedSource,
                             const RunLimits& limits, std::optional<cv::Rect> resultRegion)
    : m_imagePath(std::move(imagePath)), m_parameters(parameters), m_expectedSource(expectedSource), m_limits(limits),
      m_resultRegion(resultRegion), m_progress(std::move(progress))
{
}

WorkingThread::~WorkingThread()
{
    cancel();
    wait();
    // wait() orders the job's writes before what follows, but through a futex
    // that ThreadSanitizer cannot see; the done flag's acquire says it again
    // in a form it sees, before the members the job wrote are destroyed.
    static_cast<void>(isDone());
}

void WorkingThread::run()
{
    m_done.store(false, std::memory_order_relaxed);
    JobOutcome outcome =
        runUpsamplingJob(m_imagePath.toStdString(), m_parameters, m_progress.get(), &m_cancel, m_limits,
                                          m_expectedSource, m_resultRegion);
    m_result = outcome.result;
    m_metadata = std::move(outcome.metadata);
    m_runningTime = outcome.runningTime;
    m_errorMessage = QString::fromStdString(outcome.error);
    m_cancelled = outcome.cancelled;
    outcome = JobOutcome(); // the result lives on in m_result
    returnFreedMemory();
    m_done.store(true, std::memory_order_release);
}
