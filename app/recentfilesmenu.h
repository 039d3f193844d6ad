#pragma once

#include <QObject>

#include "recentfiles.h"

class QAction;
class QMenu;
class QWidget;

// File > Open Recent: the recent files, kept between sessions, listed when
// the menu opens ("&1 photo.jpg", the path in its tool tip) above Clear Menu.
// Choosing a file that is gone says so and takes it off the list.
class RecentFilesMenu : public QObject {
    Q_OBJECT

public:
    // Fills `menu`, which ends in `clearAction`; messages are parented to `window`.
    RecentFilesMenu(QMenu* menu, QAction* clearAction, QWidget* window);

    // A file was opened: it goes first.
    void add(const QString& path);

signals:
    // A recent file that still exists was chosen.
    void openRequested(const QString& path);

private slots:
    void fill();
    void clear();

private:
    void choose(const QString& path);
    void store() const;

    QMenu* m_menu;
    QAction* m_clearAction;
    QWidget* m_window;
    RecentFiles m_files;
};
