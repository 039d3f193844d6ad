/*
 * Keeps two captions over the scroll area's viewport, one either side of the image label's
 * divider. place() recomputes them on every divider move and scroll-bar change, and, through an
 * event filter on the label, on its moves and resizes. It both shows or hides them and positions
 * them. As children of the viewport they stay at its top while the picture scrolls beneath.
 */
#include "comparecaptions.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>

#include "imagelabel.h"

namespace {

// Room between a caption and the divider, and above the captions.
constexpr int kGap = 6;

QLabel* makeCaption(QWidget* viewport, const char* name, const QString& text)
{
    auto* caption = new QLabel(text, viewport);
    caption->setObjectName(name);
    caption->setAccessibleName(text);
    // Readable over any picture.
    caption->setStyleSheet("QLabel { background-color: rgba(0, 0, 0, 160); color: white; padding: 2px 6px; "
                           "border-radius: 3px; }");
    // The divider is dragged through the captions.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption->hide();
    return caption;
}

} // namespace

// Parented to the image label, so it is deleted with it; the captions themselves belong to the
// viewport.
CompareCaptions::CompareCaptions(ImageLabel* image, QAbstractScrollArea* area)
    : QObject(image), m_image(image), m_area(area),
      m_input(makeCaption(area->viewport(), "lbl_compareInput", tr("Input"))),
      m_result(makeCaption(area->viewport(), "lbl_compareResult", tr("Result")))
{
    connect(image, &ImageLabel::dividerMoved, this, &CompareCaptions::place);
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CompareCaptions::place);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &CompareCaptions::place);
    // Laying out moves the image within the viewport without scrolling.
    image->installEventFilter(this);
}

void CompareCaptions::place()
{
    const bool comparing = m_image->isComparing();
    m_input->setVisible(comparing);
    m_result->setVisible(comparing);
    if (!comparing)
        return;
    const QPoint origin = m_image->mapTo(m_area->viewport(), QPoint(0, 0));
    const int divider = origin.x() + m_image->dividerX();
    // Clamping to 0 keeps the captions at the viewport's top once the picture's top has scrolled
    // above it; for example, origin y -300 gives top 6.
    const int top = std::max(origin.y(), 0) + kGap;
    m_input->adjustSize();
    m_result->adjustSize();
    m_input->move(divider - kGap - m_input->width(), top);
    m_result->move(divider + kGap, top);
    // The label also lives in the viewport, so raising keeps the captions above it.
    m_input->raise();
    m_result->raise();
}

bool CompareCaptions::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_image && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return QObject::eventFilter(watched, event);
}
