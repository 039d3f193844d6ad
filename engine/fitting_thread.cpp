#include "fitting_thread.h"

#include <utility>

#include "image_file.h"

FittingThread::FittingThread(QByteArray imagePath, float zoomFactor)
    : m_imagePath(std::move(imagePath)), m_zoomFactor(zoomFactor)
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
    const ImageReading input = readImageFile(m_imagePath.toStdString());
    if (input.image.empty()) {
        m_outcome.error = input.error;
    } else {
        m_outcome = fitParameters(input.image.pixels, m_zoomFactor, &m_progress, &m_cancel);
    }
    m_done.store(true, std::memory_order_release);
}
