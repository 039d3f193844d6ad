#pragma once

#include <QDialog>

class QMenuBar;
class QTableWidget;

// Help > Keyboard Shortcuts: every command of the menus with its keys, read
// from the menus themselves so that the list cannot fall behind them, and the
// keys that work without a menu entry (the image area's and the tabs').
class ShortcutsDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShortcutsDialog(const QMenuBar* menuBar, QWidget* parent = nullptr);

private:
    QTableWidget* m_table;
};
