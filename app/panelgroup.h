#pragma once

#include <QGroupBox>

// A group of the document's parameter panel. Its minimum size is a floor
// under what its contents need, never a limit below it: the need is measured
// when laid out, after the style sheet and the font are known.
class PanelGroup : public QGroupBox {
    Q_OBJECT

public:
    PanelGroup(QSize floor, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QSize m_floor;
};
