#pragma once

#include <QDialog>

class QTextBrowser;

// Help > Zentavo Manual: the short manual built into the program (docs/manual.html),
// its links to the web opened in the desktop's browser.
class ManualDialog : public QDialog {
    Q_OBJECT

public:
    explicit ManualDialog(QWidget* parent = nullptr);

    // Where the manual is found among the program's resources.
    static const char* const kSource;

private:
    QTextBrowser* m_browser;
};
