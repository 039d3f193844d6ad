/*
 * Enlarges a batch of output plans on a worker thread, one photo at a time, while another thread
 * polls snapshots of its progress. run first refuses the whole batch when any photo cannot reach
 * the size asked for. It then estimates each photo's work from its header and takes each plan
 * through PhotoJob's read, optional fit, enlarge and write. Per-photo reports sit in m_reports
 * under m_mutex. The current index, the fitting flag and the fit and enlargement progress are
 * atomics read without the lock. progress() merges both into one BatchProgress, and the destructor
 * cancels and waits before the members go.
 */
#include "batchthread.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "available_memory.h"
#include "gpu_session.h"
#include "image_header.h"
#include "photo_job.h"
#include "run_plan.h"
#include "run_time_estimate.h"

namespace {

// A fit takes about a twentieth of its photo's time (see the README); its
// share of the photo's bar.
constexpr float kFitShare = 5.0f;
// The header lies in the file's first bytes; reading no more keeps a large
// batch quick to start.
constexpr std::streamsize kHeaderBytes = 1 << 20;

std::vector<unsigned char> fileStart(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kHeaderBytes));
    file.read(reinterpret_cast<char*>(bytes.data()), kHeaderBytes);
    // gcount is what was actually read, so a missing or short file gives fewer bytes, possibly
    // none.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

std::string fileName(const std::string& path)
{
    // Splits on '/' only; a path without one is returned whole.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool hasEnded(PhotoStep step)
{
    return step == PhotoStep::Written || step == PhotoStep::Failed || step == PhotoStep::Cancelled;
}

BatchThread::BatchThread(std::vector<OutputPlan> plans, const EnlargementSettings& settings)
    : m_plans(std::move(plans)), m_settings(settings), m_reports(m_plans.size())
{
}

BatchThread::~BatchThread()
{
    // The worker must have returned before the reports, plans and progress it writes are
    // destroyed.
    cancel();
    wait();
    static_cast<void>(isDone()); // orders the thread's writes before the members go, as ThreadSanitizer sees it
}

BatchProgress BatchThread::progress() const
{
    BatchProgress progress;
    {
        const std::lock_guard lock(m_mutex);
        progress.reports = m_reports;
    }
    // Read apart from the reports, so it can be one step ahead of or behind them.
    progress.current = m_current.load(std::memory_order_relaxed);
    progress.photoPercent = photoPercent();
    progress.enlargementPercent = m_progress.overall();
    return progress;
}

float BatchThread::photoPercent() const
{
    // A fit happens when fitting is asked for and not every parameter is given.
    const bool fits = m_settings.fitParameters && !m_settings.given.all();
    if (m_fitting.load(std::memory_order_relaxed))
        return m_fitProgress.load(std::memory_order_relaxed) * kFitShare / 100.0f;
    const float start = fits ? kFitShare : 0.0f;
    // After a fit, the enlargement fills the other 95: at 50% it shows 5 + 47.5 = 52.5; without
    // one it fills 0 to 100.
    return start + m_progress.overall() * (100.0f - start) / 100.0f;
}

void BatchThread::setStep(std::size_t index, PhotoStep step)
{
    const std::lock_guard lock(m_mutex);
    m_reports[index].step = step;
}

void BatchThread::report(std::size_t index, PhotoReport photo)
{
    const std::lock_guard lock(m_mutex);
    // Keeps the work estimates set earlier, which the report that process returns does not carry.
    photo.work = m_reports[index].work;
    photo.enlargement = m_reports[index].enlargement;
    m_reports[index] = std::move(photo);
}

void BatchThread::estimateWork()
{
    // The memory limit given, else the machine's available memory, read once for every plan.
    const std::uint64_t available = m_settings.limits.memoryBytes.value_or(availableMemoryBytes());
    for (std::size_t i = 0; i < m_plans.size() && !isCancelled(&m_cancel); ++i) {
        const std::optional<ImageHeader> header = readImageHeader(fileStart(m_plans[i].input));
        // A photo whose header or parameters fail keeps work 0, which the model treats as unknown.
        if (!header)
            continue;
        std::string problem;
        const RunParameters parameters = parametersFor(m_settings, header->size, problem);
        if (!problem.empty())
            continue;
        const RunPlan plan = planRun(header->size, CV_8UC3, parameters, m_settings.limits, available);
        const std::lock_guard lock(m_mutex);
        m_reports[i].work = runWork(plan, parameters);
    }
}

void BatchThread::run()
{
    // Every photo that cannot make the size asked for is refused before any work.
    m_refusal = checkTargetSizes(m_plans, m_settings);
    // A refused batch skips the estimate, since nothing will run.
    if (m_refusal.empty())
        estimateWork();
    EnlargementSettings settings = m_settings;
    for (std::size_t i = 0; i < m_plans.size(); ++i) {
        // Each remaining photo still gets an ended step, so the dialog sees every photo end.
        if (!m_refusal.empty() || isCancelled(&m_cancel)) {
            report(i, {PhotoStep::Cancelled, "Not started"});
            continue;
        }
        // process takes its report index from m_current, so this store comes first.
        m_current.store(static_cast<int>(i), std::memory_order_relaxed);
        PhotoReport photo = process(m_plans[i], settings);
        // A lost GPU context fails every later GPU call: the CPU enlarges this photo and the rest.
        if (photo.step == PhotoStep::Failed && settings.parameters.processor != kProcessorCpu && gpuTurnedOff()) {
            // `settings` outlives the loop, so every later photo also runs on the CPU.
            settings.parameters.processor = kProcessorCpu;
            photo = process(m_plans[i], settings);
            photo.detail += " (the GPU turned off; enlarged on the CPU)";
        }
        report(i, std::move(photo));
    }
    m_current.store(-1, std::memory_order_relaxed);
    // Stored after the last report, with release order, as the batch's end.
    m_done.store(true, std::memory_order_release);
}

PhotoReport BatchThread::process(const OutputPlan& plan, const EnlargementSettings& settings)
{
    const std::size_t index = static_cast<std::size_t>(m_current.load(std::memory_order_relaxed));
    // Clears the previous photo's progress so the first polls of this one show none of it.
    m_progress.passProgress.store(-1.0f);
    m_progress.passStart.store(0.0f);
    m_progress.passEnd.store(100.0f);
    m_fitProgress.store(0.0f);
    // From reading on, photoPercent follows the fit's share when a fit is asked for.
    m_fitting.store(settings.fitParameters);
    PhotoJob job(plan.input, plan.output, settings);
    setStep(index, PhotoStep::Reading);
    std::optional<PhotoProblem> problem = job.read();
    std::vector<std::string> notes;
    if (!job.readWarning().empty())
        notes.push_back(job.readWarning());
    if (!problem && settings.fitParameters) {
        setStep(index, PhotoStep::Fitting);
        problem = job.fit(&m_fitProgress, &m_cancel);
        if (!problem)
            notes.push_back(job.fittedValues());
    }
    // Cleared whether or not the fit succeeded, so the enlargement's progress shows next.
    m_fitting.store(false);
    if (!problem) {
        {
            const std::lock_guard lock(m_mutex);
            // The step and the enlargement work change under one lock, so a poll never sees
            // Enlarging without the work the model's estimator needs.
            m_reports[index].step = PhotoStep::Enlarging;
            m_reports[index].enlargement = job.enlargementWork();
        }
        problem = job.enlarge(&m_progress, &m_cancel);
    }
    std::string writeWarning;
    if (!problem) {
        setStep(index, PhotoStep::Writing);
        problem = job.write(writeWarning, &m_cancel);
    }
    if (problem) {
        // After a cancel, any problem counts as Cancelled, whichever step reported it.
        if (isCancelled(&m_cancel))
            return {PhotoStep::Cancelled, "Cancelled; nothing written"};
        return {PhotoStep::Failed, fileName(problem->file) + ": " + problem->reason};
    }
    if (!writeWarning.empty())
        notes.push_back(writeWarning);
    char written[64];
    // 12.34 seconds gives " in 12.3 s".
    std::snprintf(written, sizeof written, " in %.1f s", static_cast<double>(job.runningTime()));
    std::string detail = "Written to " + fileName(plan.output) + written;
    // Notes follow in order: the read warning, the fitted values, the write warning, each after ";
    // ".
    for (const std::string& note : notes)
        detail += "; " + note;
    return {PhotoStep::Written, detail};
}
