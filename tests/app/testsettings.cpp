/*
 * Points native and INI settings, in user and system scope, at one temporary folder when
 * constructed.
 */
#include "testsettings.h"

#include <QSettings>

TestSettings::TestSettings()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, m_folder.path());
    }
}
