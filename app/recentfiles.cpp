/*
 * Keeps the recent-file list in memory and copies it to and from QSettings under one key; add()
 * and load() keep it within kMaximum, without repeats.
 */
#include "recentfiles.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const char* const kKey = "recentFiles";

} // namespace

void RecentFiles::load(const QSettings& settings)
{
    m_files.clear();
    for (const QString& path : settings.value(QLatin1String(kKey)).toStringList()) {
        // Stored entries are filtered as well, so an edited or damaged setting cannot bring in
        // empty paths, repeats or too many files.
        if (!path.isEmpty() && !m_files.contains(path) && m_files.size() < kMaximum)
            m_files << path;
    }
}

void RecentFiles::store(QSettings& settings) const
{
    settings.setValue(QLatin1String(kKey), m_files);
}

void RecentFiles::add(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    while (m_files.size() > kMaximum)
        m_files.removeLast();
}

void RecentFiles::remove(const QString& path)
{
    m_files.removeAll(path);
}
