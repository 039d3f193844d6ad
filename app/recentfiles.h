#pragma once

#include <QStringList>

class QSettings;

// The files opened last, newest first, at most kMaximum, each once; kept
// between sessions under "recentFiles".
class RecentFiles {
public:
    static constexpr int kMaximum = 10;

    // Reads the list kept; what is not a list of paths is left out.
    void load(const QSettings& settings);
    void store(QSettings& settings) const;

    const QStringList& files() const { return m_files; }
    // Puts `path` (made absolute) first, dropping its older place and the oldest beyond kMaximum.
    void add(const QString& path);
    void remove(const QString& path);
    void clear() { m_files.clear(); }

private:
    QStringList m_files;
};
