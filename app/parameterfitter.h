#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "parameter_fit.h"

class FittingThread;
class QTimer;

// Fits sigma, weight and iterations to a document's image in the background
// and says, on the GUI thread, what it found. Destroying it cancels a fit
// still running and waits for it, which takes a moment at most.
class ParameterFitter : public QObject {
    Q_OBJECT

public:
    explicit ParameterFitter(QObject* parent = nullptr);
    ~ParameterFitter() override;

    // Starts fitting to the image file for the zoom factor, towards `goal`,
    // in the background (at the lowest priority, on one thread) or not; a fit
    // still running is cancelled first.
    void start(const QByteArray& imagePath, float zoomFactor, FitGoal goal = FitGoal::QuickNearBest,
               bool background = false);
    // Stops a running fit; it then ends without a result.
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }
    bool inBackground() const { return m_thread && m_background; }

signals:
    void progressed(int percent);
    // The fit ended with this outcome (see FitOutcome: `fromPhoto` is false
    // when the image was too small to fit from and the values are the zoom's defaults).
    void fitted(const FitOutcome& outcome);
    void failed(const QString& reason);
    // The fit ended: after fitted() or failed(), or cancelled.
    void finished();

private slots:
    void poll();

private:
    std::unique_ptr<FittingThread> m_thread;
    bool m_background = false;
    QTimer* m_timer;
};
