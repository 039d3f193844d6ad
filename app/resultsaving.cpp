#include "resultsaving.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ResultSaving", text);
}

} // namespace

QString unusedPath(const QString& path, const QStringList& taken)
{
    const auto free = [&taken](const QString& candidate) {
        return !QFileInfo::exists(candidate) && !taken.contains(candidate);
    };
    if (free(path))
        return path;
    const QFileInfo file(path);
    const QString suffix = file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix();
    for (int number = 2;; ++number) {
        const QString candidate =
            file.dir().filePath(QStringLiteral("%1-%2%3").arg(file.completeBaseName()).arg(number).arg(suffix));
        if (free(candidate))
            return candidate;
    }
}

bool writeResult(QWidget* parent, const Image& image, const QString& fileName, const ImageWriteOptions& options)
{
    std::string warning;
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
