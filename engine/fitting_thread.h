#pragma once

#include <atomic>

#include <QByteArray>
#include <QThread>

#include "cancellation.h"
#include "parameter_fit.h"

// Fits the run parameters to one image file on its own thread. The GUI polls
// isDone() and reads the outcome once it is true; no signal of its own is
// emitted. A fit in the background keeps to its own thread at the lowest
// priority, so that it takes only what the machine has to spare.
class FittingThread : public QThread {
public:
    FittingThread(QByteArray imagePath, float zoomFactor, FitGoal goal = FitGoal::QuickNearBest,
                  bool background = false);
    // Cancels a fit still running and waits for it to end.
    ~FittingThread() override;

    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // Percent done, 0 to 100.
    float progress() const { return m_progress.load(std::memory_order_relaxed); }
    // Meaningful once isDone() is true.
    const FitOutcome& outcome() const { return m_outcome; }

    // Asks the fit to stop at its next check; it then ends as cancelled.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }

protected:
    void run() override;

private:
    const QByteArray m_imagePath;
    const float m_zoomFactor;
    const FitGoal m_goal;
    const bool m_background;
    FitOutcome m_outcome;
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_done{false};
    CancelFlag m_cancel{false};
};
