/*
 * Reads and writes the Open and Save settings through a default-constructed QSettings, which uses
 * the organization and application names that main sets. Every read checks what it finds before
 * using it. A folder must still be a directory, and a quality must parse as a number, which is
 * then clamped to 1 to 100. Otherwise the fallback is used.
 */
#include "filesettings.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const char* const kOpenFolderKey = "files/openFolder";
const char* const kSaveFolderKey = "files/saveFolder";
const char* const kQualityKey = "files/quality";
constexpr int kDefaultQuality = 95;
constexpr int kLowestQuality = 1;
constexpr int kHighestQuality = 100;

QString existingFolder(const QString& folder)
{
    // A folder that is empty, deleted or not a directory comes back empty, which callers read as
    // no remembered folder.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

QString openFolder()
{
    const QString folder = existingFolder(QSettings().value(kOpenFolderKey).toString());
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

void rememberOpenedFile(const QString& fileName)
{
    // Only the folder is kept, so the next Open starts where this file lay.
    QSettings().setValue(kOpenFolderKey, QFileInfo(fileName).absolutePath());
}

QString saveFolder()
{
    return existingFolder(QSettings().value(kSaveFolderKey).toString());
}

void rememberSavedFile(const QString& fileName, const QString& inputFileName)
{
    // Saving beside the input means "beside the input" for the next photo too.
    const QString folder = QFileInfo(fileName).absolutePath();
    QSettings settings;
    if (folder == QFileInfo(inputFileName).absolutePath())
        settings.remove(kSaveFolderKey);
    else
        settings.setValue(kSaveFolderKey, folder);
}

int saveQuality()
{
    bool valid = false;
    const int quality = QSettings().value(kQualityKey, kDefaultQuality).toInt(&valid);
    // Example: a stored 0 reads as 1 and a stored 250 as 100, while a value that is not a number
    // reads as 95.
    return valid ? std::clamp(quality, kLowestQuality, kHighestQuality) : kDefaultQuality;
}

void rememberSaveQuality(int quality)
{
    // Clamped on the way in as well, so the stored value already lies in range.
    QSettings().setValue(kQualityKey, std::clamp(quality, kLowestQuality, kHighestQuality));
}
