/*
 * Sizes a scroll area that scrolls vertically only from the panel it holds, so the panel never
 * needs a horizontal bar.
 */
#include "panelscrollarea.h"

#include <QScrollBar>

PanelScrollArea::PanelScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

int PanelScrollArea::neededWidth() const
{
    const int panel = widget() ? widget()->sizeHint().width() : 0;
    // Room for the vertical bar is always reserved, so the width stays the same when the bar
    // appears; an empty area asks for bar and frame only.
    return panel + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
}

QSize PanelScrollArea::sizeHint() const
{
    const int height = widget() ? widget()->sizeHint().height() : 0;
    return {neededWidth(), height + 2 * frameWidth()};
}

QSize PanelScrollArea::minimumSizeHint() const
{
    return {neededWidth(), QScrollArea::minimumSizeHint().height()};
}
