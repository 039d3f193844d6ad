/*
 * Keeps a group box from shrinking below a fixed floor, while it still grows to whatever its
 * contents ask for.
 */
#include "panelgroup.h"

PanelGroup::PanelGroup(QSize floor, QWidget* parent) : QGroupBox(parent), m_floor(floor)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PanelGroup::sizeHint() const
{
    return QGroupBox::sizeHint().expandedTo(m_floor);
}

QSize PanelGroup::minimumSizeHint() const
{
    return QGroupBox::minimumSizeHint().expandedTo(m_floor);
}
