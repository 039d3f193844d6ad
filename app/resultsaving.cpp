/*
 * Saves a result with writeImageFile and reports the outcome in dialogs. A non-empty failure
 * string gives a warning box and false; a non-empty warning after a successful write gives an
 * information box and true. The local tr gives this free function a translation context.
 */
#include "resultsaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QString>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ResultSaving", text);
}

} // namespace

bool writeResult(QWidget* parent, const Image& image, const QString& fileName, const ImageWriteOptions& options)
{
    std::string warning;
    // The path is passed in the file system's 8-bit encoding, so names outside ASCII reach the
    // writer as the platform expects.
    const std::string failure = writeImageFile(QFile::encodeName(fileName).toStdString(), image, options, &warning);
    if (!failure.empty()) {
        QMessageBox::warning(parent, tr("Save Image"),
                             tr("Cannot save %1:\n%2").arg(QDir::toNativeSeparators(fileName),
                                                            QString::fromStdString(failure)));
        return false;
    }
    if (!warning.empty())
        QMessageBox::information(parent, tr("Save Image"),
                                 tr("Saved %1, but:\n%2").arg(QDir::toNativeSeparators(fileName),
                                                               QString::fromStdString(warning)));
    return true;
}
