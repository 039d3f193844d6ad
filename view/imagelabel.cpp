/*
 * Draws an image at a chosen magnification, or a text instead. showImage sets a fixed logical size
 * from the device-pixel size, and paintEvent fills only the exposed part. While comparing, that
 * part is split at the divider between the before image and the current one. The divider is kept
 * as an image column, so zooming leaves it on the same pixels. Every change to it emits
 * dividerMoved.
 */
#include "imagelabel.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "accessibletext.h"

namespace {

constexpr int kCheckerSquare = 8;
constexpr int kDividerWidth = 2;

// Squares fixed in size on screen, whatever the magnification, as image editors draw them.
const QBrush& checkerboardBrush()
{
    // Built once: a 16 x 16 tile of four 8-pixel squares, the darker two on one diagonal, which
    // the brush repeats.
    static const QBrush brush = [] {
        QImage tile(2 * kCheckerSquare, 2 * kCheckerSquare, QImage::Format_RGB32);
        tile.fill(QColor(204, 204, 204));
        QPainter painter(&tile);
        painter.fillRect(0, 0, kCheckerSquare, kCheckerSquare, QColor(153, 153, 153));
        painter.fillRect(kCheckerSquare, kCheckerSquare, kCheckerSquare, kCheckerSquare, QColor(153, 153, 153));
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent) {}

void ImageLabel::showImage(const QImage& image, float scale)
{
    if (image.isNull())
        return;
    // Recentred only for the first image or one of a new width (1000 wide gives column 500); an
    // image of the same width keeps the divider where it was.
    if (m_image.isNull() || image.width() != m_image.width())
        m_dividerColumn = image.width() / 2.0;
    m_image = image;
    QLabel::setText(QString());
    exposeShownText(this, QString());
    // Each product is formed from the integer size and the float scale, truncated.
    const int width = static_cast<int>(static_cast<float>(image.width()) * scale);
    const int height = static_cast<int>(static_cast<float>(image.height()) * scale);
    const QSize devicePixels = image.size().scaled(width, height, Qt::KeepAspectRatio);
    // Example: a 1000 x 800 image at scale 0.5 gives 500 x 400 device pixels, which at ratio 2
    // cover 250 x 200 logical pixels.
    m_pictureSize = QSizeF(devicePixels) / devicePixelRatioF();
    setFixedSize(QSize(static_cast<int>(std::ceil(m_pictureSize.width())),
                       static_cast<int>(std::ceil(m_pictureSize.height()))));
    setCursor(m_comparing ? Qt::SplitHCursor : Qt::ArrowCursor);
    update();
    emit dividerMoved();
}

void ImageLabel::showText(const QString& text)
{
    m_image = QImage();
    m_pictureSize = QSizeF();
    // A text has no picture to split, so comparing ends and the fixed size set by showImage is
    // lifted before the label sizes itself to the text.
    m_comparing = false;
    unsetCursor();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QLabel::setText(text);
    exposeShownText(this, text); // "Cancelled", a run's failure: more than the name "Image" says
    adjustSize();
    emit dividerMoved();
}

void ImageLabel::setBeforeImage(const QImage& before)
{
    m_before = before;
    update();
}

void ImageLabel::setComparing(bool comparing)
{
    // Stays off unless both images exist.
    m_comparing = comparing && canCompare();
    setCursor(m_comparing ? Qt::SplitHCursor : Qt::ArrowCursor);
    update();
    emit dividerMoved();
}

void ImageLabel::setDividerColumn(double column)
{
    // Column 0 puts the whole current image right of the divider; the image width shows all of the
    // before image.
    m_dividerColumn = std::clamp(column, 0.0, static_cast<double>(m_image.width()));
    update();
    emit dividerMoved();
}

int ImageLabel::dividerX() const
{
    if (m_image.isNull())
        return 0;
    // Example: column 500 of a 1000-pixel image over a 250-pixel-wide picture gives x 125.
    return static_cast<int>(std::lround(m_dividerColumn * m_pictureSize.width() / m_image.width()));
}

void ImageLabel::moveDividerTo(double x)
{
    if (m_pictureSize.width() > 0)
        setDividerColumn(x * m_image.width() / m_pictureSize.width());
}

void ImageLabel::paintEvent(QPaintEvent* event)
{
    if (m_image.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRectF picture(QPointF(0.0, 0.0), m_pictureSize);
    const QRectF exposed = QRectF(event->rect()) & picture;
    if (!m_comparing) {
        paintPart(painter, m_image, exposed);
        return;
    }
    const int divider = dividerX();
    paintPart(painter, m_before, exposed & QRectF(0.0, 0.0, divider, picture.height()));
    paintPart(painter, m_image, exposed & QRectF(divider, 0.0, picture.width() - divider, picture.height()));
    // The divider is kDividerWidth white pixels centred on it, with one black pixel column either
    // side, so it stands out on light and dark images.
    const QRectF line(divider - kDividerWidth / 2, 0, kDividerWidth, height());
    painter.fillRect(line & exposed, Qt::white);
    painter.fillRect(line.adjusted(-1, 0, -kDividerWidth, 0) & exposed, Qt::black);
    painter.fillRect(line.adjusted(kDividerWidth, 0, 1, 0) & exposed, Qt::black);
}

void ImageLabel::paintPart(QPainter& painter, const QImage& image, const QRectF& target) const
{
    if (target.isEmpty())
        return;
    // The checkerboard is painted first, so that transparent pixels of the image let it through.
    if (image.hasAlphaChannel())
        painter.fillRect(target, checkerboardBrush());
    // The image spans the picture: point (x, y) shows image point
    // (x * imageWidth / pictureWidth, y * imageHeight / pictureHeight). Only
    // the source rectangle behind `target` is scaled, without smoothing; at
    // scale 1 target and source meet pixel for pixel on the device.
    const double sx = image.width() / m_pictureSize.width();
    const double sy = image.height() / m_pictureSize.height();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    painter.drawImage(target, image, source);
}

void ImageLabel::mousePressEvent(QMouseEvent* event)
{
    if (m_comparing && event->button() == Qt::LeftButton) {
        moveDividerTo(event->position().x());
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ImageLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_comparing && (event->buttons() & Qt::LeftButton)) {
        moveDividerTo(event->position().x());
        event->accept();
        return;
    }
    QLabel::mouseMoveEvent(event);
}
