#pragma once

#include <QStyledItemDelegate>

// Draws a cell as a progress bar from the value of `percentRole` (0 to 100;
// below 0, no bar). Screen readers read the cell's text, which says the same.
class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ProgressDelegate(int percentRole, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_percentRole;
};
