/*
 * Replaces wheel scrolling with zoom signals and pans by dragging. A left or middle press starts a
 * pan, storing the pointer's global position and the bars' values. Each move then sets the bars to
 * those values minus the pointer's travel. Release or destruction ends the pan and restores the
 * override cursor. Every bar change is copied into the shared display state once one is given.
 */
#include "imagescrollarea.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "displaystate.h"

ImageScrollArea::ImageScrollArea(QWidget* parent) : QScrollArea(parent)
{
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &ImageScrollArea::on_horizontalScrollBar_valueChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ImageScrollArea::on_verticalScrollBar_valueChanged);
}

ImageScrollArea::~ImageScrollArea()
{
    // The override cursor is application-wide; without this it would stay a closed hand after the
    // area is gone.
    if (m_panning) // closed mid-drag
        endPan();
}

void ImageScrollArea::shareScrollPosition(DisplayState* display)
{
    m_display = display;
}

void ImageScrollArea::scrollTo(int x, int y)
{
    // The bars' ranges follow a new image only when the pending layout request
    // is handled; handle it now, or the position would be clamped to the old image.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &layoutRequest);
    horizontalScrollBar()->setSliderPosition(x);
    verticalScrollBar()->setSliderPosition(y);
}

void ImageScrollArea::wheelEvent(QWheelEvent* event)
{
    // Either orientation zooms; the wheel never scrolls the image.
    const QPoint angle = event->angleDelta();
    // A vertical wheel takes precedence; a purely horizontal one, such as a tilt, still zooms.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (delta > 0)
        emit zoomInRequested();
    else if (delta < 0)
        emit zoomOutRequested();
    event->accept();
}

void ImageScrollArea::mousePressEvent(QMouseEvent* event)
{
    // A left press reaches here only when the image label passes it on, so while comparing the
    // left button stays with the divider.
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        QScrollArea::mousePressEvent(event);
        return;
    }
    m_panning = true;
    m_panStart = event->globalPosition();
    m_scrollStart = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ImageScrollArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_panning) {
        QScrollArea::mouseMoveEvent(event);
        return;
    }
    // The image follows the pointer: dragging right shows more of its left.
    const QPoint moved = (event->globalPosition() - m_panStart).toPoint();
    // Example: starting at bar value 400, dragging 30 pixels right sets 370.
    horizontalScrollBar()->setValue(m_scrollStart.x() - moved.x());
    verticalScrollBar()->setValue(m_scrollStart.y() - moved.y());
    event->accept();
}

void ImageScrollArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_panning) {
        QScrollArea::mouseReleaseEvent(event);
        return;
    }
    endPan();
    event->accept();
}

void ImageScrollArea::endPan()
{
    m_panning = false;
    QGuiApplication::restoreOverrideCursor();
}

void ImageScrollArea::on_horizontalScrollBar_valueChanged(int value)
{
    if (m_display)
        m_display->scrollPosX = value;
}

void ImageScrollArea::on_verticalScrollBar_valueChanged(int value)
{
    if (m_display)
        m_display->scrollPosY = value;
}
