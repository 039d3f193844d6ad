#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "parameter_search.h"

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

    // Starts fitting to the image file for the zoom factor; a fit still running is cancelled first.
    void start(const QByteArray& imagePath, float zoomFactor);
    // Stops a running fit; it then ends without a result.
    void cancel();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    void progressed(int percent);
    // The fit ended with these values; `fromPhoto` is false when the image
    // was too small to fit from and they are the zoom's defaults.
    void fitted(const LatticePoint& chosen, bool fromPhoto);
    void failed(const QString& reason);
    // The fit ended: after fitted() or failed(), or cancelled.
    void finished();

private slots:
    void poll();

private:
    std::unique_ptr<FittingThread> m_thread;
    QTimer* m_timer;
};
