/*
 * Connects a RecentFiles list to a menu. The list is read from QSettings once, at construction,
 * written back after every change, and turned into actions each time the menu is about to show. A
 * chosen entry either emits openRequested() or, when its file is gone, is removed after a warning.
 */
#include "recentfilesmenu.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

RecentFilesMenu::RecentFilesMenu(QMenu* menu, QAction* clearAction, QWidget* window)
    : QObject(menu), m_menu(menu), m_clearAction(clearAction), m_window(window)
{
    m_files.load(QSettings());
    connect(m_menu, &QMenu::aboutToShow, this, &RecentFilesMenu::fill);
    connect(m_clearAction, &QAction::triggered, this, &RecentFilesMenu::clear);
}

void RecentFilesMenu::add(const QString& path)
{
    m_files.add(path);
    store();
}

void RecentFilesMenu::fill()
{
    // Rebuilds from scratch each time: every action except Clear Menu, the earlier separator
    // included, is deleted, so entries never pile up.
    for (QAction* action : m_menu->actions()) {
        if (action != m_clearAction)
            delete action;
    }
    const QStringList& files = m_files.files();
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        // "&1 photo.jpg" ... "1&0 photo.jpg": a key for each.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        auto* action = new QAction(QStringLiteral("%1 %2").arg(number, QFileInfo(path).fileName()), m_menu);
        action->setToolTip(QDir::toNativeSeparators(path));
        // The path is captured by value, so the action opens the file it was built for even if the
        // list changes before it is triggered.
        connect(action, &QAction::triggered, this, [this, path] { choose(path); });
        m_menu->insertAction(m_clearAction, action);
    }
    if (!files.isEmpty())
        m_menu->insertSeparator(m_clearAction);
    m_clearAction->setEnabled(!files.isEmpty());
}

void RecentFilesMenu::choose(const QString& path)
{
    if (QFileInfo::exists(path)) {
        emit openRequested(path);
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("File Not Found"), tr("The image file can no longer be found."),
                    QMessageBox::Ok, m_window);
    box.setInformativeText(
        tr("%1 may have been moved, renamed or deleted. It is taken off the list of recent files.")
            .arg(QDir::toNativeSeparators(path)));
    box.exec();
    // The entry is removed only after the warning is closed; the menu shows the change the next
    // time it opens.
    m_files.remove(path);
    store();
}

void RecentFilesMenu::clear()
{
    m_files.clear();
    store();
}

void RecentFilesMenu::store() const
{
    QSettings settings;
    m_files.store(settings);
}
