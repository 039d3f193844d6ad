#pragma once

#include <QScrollArea>

struct DisplayState;
class QMouseEvent;
class QWheelEvent;

// Scroll area of a result view. It records every scroll-bar change in the
// document's shared position, turns the mouse wheel into zoom requests
// instead of scrolling, and pans the image when it is dragged (with the left
// button where the image leaves it, as when not comparing, or the middle one).
class ImageScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit ImageScrollArea(QWidget* parent = nullptr);
    ~ImageScrollArea() override;

    // The position this area writes to; null until its view is given one.
    void shareScrollPosition(DisplayState* display);
    // Moves both bars to (x, y), clamped to what the current image can reach.
    void scrollTo(int x, int y);

signals:
    void zoomInRequested();
    void zoomOutRequested();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void on_horizontalScrollBar_valueChanged(int value);
    void on_verticalScrollBar_valueChanged(int value);

private:
    void endPan();

    DisplayState* m_display = nullptr;
    bool m_panning = false;
    QPointF m_panStart;   // where the drag began, in global coordinates
    QPoint m_scrollStart; // the bars' values then
};
