#pragma once

#include <QTemporaryDir>

// Points QSettings at a folder of its own while it lives, so that a test
// starts from no settings and never reads or writes the user's.
class TestSettings {
public:
    TestSettings();
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
