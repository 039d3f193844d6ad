#pragma once

#include <QImage>
#include <QLabel>

class QMouseEvent;
class QPaintEvent;

// The label a result view draws its image into. It shows a text, or an image
// at a magnification in image pixels per device pixel, so that 1 shows one
// image pixel on one pixel of the screen also where the desktop scales
// (device pixel ratio 2: 2 x 2 device pixels per logical pixel). It paints
// only the part that is exposed, scaled by nearest neighbour, so that the
// largest results stay quick to scroll and zoom.
// Transparent areas show over a checkerboard. Comparing, it shows a second
// image (the input, stretched to the first's size) left of a divider that the
// mouse drags, and the first right of it.
class ImageLabel : public QLabel {
    Q_OBJECT

public:
    explicit ImageLabel(QWidget* parent = nullptr);

    // Shows `image` at (trunc(width * scale), trunc(height * scale)) device
    // pixels, aspect ratio kept; the label takes the logical size that covers them.
    void showImage(const QImage& image, float scale);
    // The size the picture covers, in logical pixels: its device pixels over
    // the device pixel ratio. Empty while a text is shown.
    QSizeF pictureSize() const { return m_pictureSize; }
    // Shows a text instead of the image.
    void showText(const QString& text);
    bool hasImage() const { return !m_image.isNull(); }

    // The image shown left of the divider when comparing.
    void setBeforeImage(const QImage& before);
    const QImage& beforeImage() const { return m_before; }
    // Both images are there.
    bool canCompare() const { return !m_before.isNull() && !m_image.isNull(); }
    void setComparing(bool comparing);
    bool isComparing() const { return m_comparing; }
    // The divider's place as a column of the (after) image.
    double dividerColumn() const { return m_dividerColumn; }
    void setDividerColumn(double column);
    // The divider's place in the label's own pixels.
    int dividerX() const;
    void moveDividerTo(double x);

signals:
    // Comparing began or ended, or the divider moved.
    void dividerMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void paintPart(class QPainter& painter, const QImage& image, const QRectF& target) const;

    QImage m_image;
    QSizeF m_pictureSize;
    QImage m_before;
    bool m_comparing = false;
    double m_dividerColumn = 0.0;
};
