#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QThread>

#include "cancellation.h"
#include "enlargement_settings.h"
#include "job_progress.h"
#include "output_checks.h"
#include "time_left.h"

// Where one photo of a batch stands.
enum class PhotoStep {
    Waiting,
    Reading,
    Fitting,
    Enlarging,
    Writing,
    Written,   // its result is in its file
    Failed,    // not enlarged or not written; its detail says why
    Cancelled, // stopped, or never started because the batch was; nothing written
};

bool hasEnded(PhotoStep step);

// What the GUI sees of one photo.
struct PhotoReport {
    PhotoStep step = PhotoStep::Waiting;
    // Written: where, what it took and any warning; Failed: the file and why.
    std::string detail;
    // The run's work estimated from the photo's header (see runWork), for the
    // whole batch's time left; 0 when the header does not say.
    double work = 0.0;
    // How the enlargement's progress maps to its work, once it has started.
    std::optional<ProgressWork> enlargement = std::nullopt;
};

// What the GUI polls of a batch.
struct BatchProgress {
    std::vector<PhotoReport> reports; // one per photo, in order
    int current = -1;                 // the photo under way; -1 before the first and once all have ended
    float photoPercent = 0.0f;        // the current photo's, its fit and enlargement together
    float enlargementPercent = 0.0f;  // its enlargement's own, as a run's bar shows it
};

// Enlarges the photos of a batch one after the other on a thread of its own,
// each with its tiles on every core, a step at a time through PhotoJob as
// zentavo-cli does: the same refusals before any work, the same atomic
// writes. The GUI polls it, as it polls a run: no signal of its own.
class BatchThread : public QThread {
public:
    BatchThread(std::vector<OutputPlan> plans, const EnlargementSettings& settings);
    // Cancels a batch still running and waits for it to end.
    ~BatchThread() override;

    // Asks the batch to stop; the photo under way stops at its next check and
    // writes nothing, and no other starts.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool isDone() const { return m_done.load(std::memory_order_acquire); }

    BatchProgress progress() const;
    // Why the whole batch was refused before any photo was started (a photo
    // that cannot make the size asked for); empty otherwise. Meaningful once isDone().
    const std::string& refusal() const { return m_refusal; }

protected:
    void run() override;

private:
    void estimateWork();
    // One photo from its file to its result's file.
    PhotoReport process(const OutputPlan& plan, const EnlargementSettings& settings);
    void setStep(std::size_t index, PhotoStep step);
    // The current photo's percent, its fit and enlargement together.
    float photoPercent() const;
    void report(std::size_t index, PhotoReport photo);

    const std::vector<OutputPlan> m_plans;
    EnlargementSettings m_settings;
    mutable std::mutex m_mutex; // guards m_reports
    std::vector<PhotoReport> m_reports;
    std::atomic<int> m_current{-1};
    std::atomic<bool> m_fitting{false}; // the current photo's fit, before its enlargement
    std::atomic<float> m_fitProgress{0.0f};
    JobProgress m_progress;
    std::string m_refusal;
    std::atomic<bool> m_done{false};
    CancelFlag m_cancel{false};
};
