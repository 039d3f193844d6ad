/*
 * Runs one parameter fit on a worker thread. run reads the file, fits it and publishes the outcome
 * with a release store of m_done, which isDone pairs with an acquire load. The destructor cancels
 * the fit and waits for the thread.
 */
#include "fitting_thread.h"

#include <optional>
#include <utility>

#include "background_work.h"
#include "image_file.h"

FittingThread::FittingThread(QByteArray imagePath, float zoomFactor, FitGoal goal, bool background)
    : m_imagePath(std::move(imagePath)), m_zoomFactor(zoomFactor), m_goal(goal), m_background(background)
{
}

FittingThread::~FittingThread()
{
    cancel();
    wait();
    static_cast<void>(isDone()); // as in ~WorkingThread: the acquire ThreadSanitizer sees
}

void FittingThread::run()
{
    std::optional<BackgroundWork> background;
    // The background set-up lasts for the whole run only when it was asked for.
    if (m_background)
        background.emplace();
    const ImageReading input = readImageFile(m_imagePath.toStdString());
    if (input.image.empty()) {
        m_outcome.error = input.error;
    } else {
        m_outcome = fitParameters(input.image.pixels, m_zoomFactor, &m_progress, &m_cancel, {}, m_goal);
    }
    m_done.store(true, std::memory_order_release);
}
