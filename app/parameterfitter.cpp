/*
 * Runs one FittingThread and polls it every 100 ms from a timer on the GUI thread, turning its
 * progress and outcome into signals. start() cancels any earlier fit first, so at most one thread
 * exists; every fit that was started ends with finished().
 */
#include "parameterfitter.h"

#include <QTimer>

#include "fitting_thread.h"

namespace {
constexpr int kPollMilliseconds = 100;
}

ParameterFitter::ParameterFitter(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kPollMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &ParameterFitter::poll);
}

ParameterFitter::~ParameterFitter() = default;

void ParameterFitter::start(const QByteArray& imagePath, float zoomFactor, FitGoal goal, bool background)
{
    cancel();
    m_thread = std::make_unique<FittingThread>(imagePath, zoomFactor, goal, background);
    m_background = background;
    m_thread->start();
    m_timer->start();
    emit progressed(0);
}

void ParameterFitter::cancel()
{
    if (!m_thread)
        return;
    m_timer->stop();
    m_thread.reset(); // cancels and waits
    emit finished();
}

void ParameterFitter::poll()
{
    if (!m_thread->isDone()) {
        emit progressed(static_cast<int>(m_thread->progress()));
        return;
    }
    m_timer->stop();
    // The thread is moved out before any signal, so isRunning() is already false in slots that
    // react, and a cancel() called from them finds nothing and emits no second finished().
    const std::unique_ptr<FittingThread> thread = std::move(m_thread);
    thread->wait();
    const FitOutcome& outcome = thread->outcome();
    if (!outcome.error.empty() && !outcome.cancelled)
        emit failed(QString::fromStdString(outcome.error));
    else if (!outcome.cancelled)
        emit fitted(outcome);
    emit finished();
}
