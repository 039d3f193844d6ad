#pragma once

#include <QFileDialog>
#include <QStringList>

class QSpinBox;

// The Open dialog's filters: every format the program reads, then all files.
QStringList openImageFilters();

// Asks for images to open ("Open Image"), several at once, starting in the
// folder last opened from; none when cancelled.
QStringList askForImagesToOpen(QWidget* parent);

// The Save Image dialog: the formats the program writes, the suggested name
// with its format's filter chosen, and the JPEG and WebP quality. It is Qt's
// own dialog, which can hold the quality, and leaves asking before a file is
// replaced to confirmReplacing.
class SaveImageDialog : public QFileDialog {
    Q_OBJECT

public:
    SaveImageDialog(const QString& suggestedPath, int quality, QWidget* parent = nullptr);

    // The name chosen, with the chosen format's extension when it had none.
    QString chosenPath() const;
    int quality() const;

private:
    QSpinBox* m_quality;
};

// Asks whether `path`, an existing file, may be replaced: with a warning of
// its own when it is `original`, the file the document was opened from
// (however it is named: a link to it or the same path spelled otherwise), and
// the usual question otherwise; No is the default. True to replace it.
bool confirmReplacing(QWidget* parent, const QString& path, const QString& original);
