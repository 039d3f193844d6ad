#pragma once

#include <QScrollArea>

// The scroll area around a document's parameter panel. It scrolls up and down
// only, so it asks for the panel's preferred width plus room for its scroll
// bar, measured when laid out, whatever the font and style.
class PanelScrollArea : public QScrollArea {
    Q_OBJECT

public:
    explicit PanelScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int neededWidth() const;
};
