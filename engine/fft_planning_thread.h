#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <QThread>

#include "cancellation.h"
#include "fft_wisdom.h"

// Makes the FFT plans this machine lacks once, in the background (see
// BackgroundWork), saving them as it goes (see planFfts): the desktop's
// counterpart of zentavo-cli --plan-ffts. Destroying it stops the planning
// between sizes and waits for it.
class FftPlanningThread : public QThread {
public:
    FftPlanningThread(std::string wisdomPath, std::vector<FftPlanSize> sizes);
    ~FftPlanningThread() override;

    bool isDone() const { return m_done.load(std::memory_order_acquire); }
    // Meaningful once isDone() is true.
    const FftPlanningReport& report() const { return m_report; }

protected:
    void run() override;

private:
    const std::string m_wisdomPath;
    const std::vector<FftPlanSize> m_sizes;
    FftPlanningReport m_report;
    std::atomic<bool> m_done{false};
    CancelFlag m_cancel{false};
};
