/*
 * Test helpers that find a main window's widgets by object name and work them as a user would.
 * Each one expects the named objects to exist, and activeDocument expects an active sub-window.
 */
#include "appdriver.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QThread>

#include "mainwindow.h"

QMdiArea* mdiArea(const MainWindow& window)
{
    return window.findChild<QMdiArea*>("mdiArea");
}

QWidget* activeDocument(const MainWindow& window)
{
    return mdiArea(window)->currentSubWindow()->widget();
}

QTabWidget* tabsOf(QWidget* document)
{
    return document->findChild<QTabWidget*>("tabs");
}

bool saveEnabled(const MainWindow& window)
{
    return window.findChild<QAction*>("actionSave_Image")->isEnabled();
}

// The tab returned is the current one just after the click.
QWidget* run(const MainWindow& window)
{
    QWidget* document = activeDocument(window);
    document->findChild<QPushButton*>("btn_run")->click();
    return tabsOf(document)->currentWidget();
}

void makeRunsSlow(const MainWindow& window)
{
    QWidget* document = activeDocument(window);
    document->findChild<QSlider*>("hsl_zoomFactor")->setValue(400);
    document->findChild<QSlider*>("hsl_nIteration")->setValue(20);
}

bool finished(QWidget* view)
{
    return view->findChild<QProgressBar*>("pgb_progress")->isHidden();
}

// Only threads parented directly to qApp are counted.
int detachedJobs()
{
    return static_cast<int>(qApp->findChildren<QThread*>(Qt::FindDirectChildrenOnly).size());
}
