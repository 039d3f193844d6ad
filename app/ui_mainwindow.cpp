#include "ui_mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "shortcuts.h"

namespace {

QIcon iconFrom(const QString& resourcePath)
{
    QIcon icon;
    icon.addFile(resourcePath, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QAction* makeAction(QMainWindow* window, const char* name, const QString& iconPath)
{
    auto* action = new QAction(window);
    action->setObjectName(name);
    action->setIcon(iconFrom(iconPath));
    return action;
}

// An action without a button, reached by its keys.
QAction* makeKeyAction(QMainWindow* window, const char* name, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(window);
    action->setObjectName(name);
    action->setShortcuts(keys);
    return action;
}

} // namespace

namespace Ui {

void MainWindow::setupUi(QMainWindow* MainWindow)
{
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName("MainWindow");
    MainWindow->resize(960, 663);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    policy.setHeightForWidth(MainWindow->sizePolicy().hasHeightForWidth());
    MainWindow->setSizePolicy(policy);
    MainWindow->setWindowIcon(iconFrom(":/Window Logo/logo.png"));
    MainWindow->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    actionLoad_Image = makeAction(MainWindow, "actionLoad_Image", ":/File/open_icon.png");
    actionLoad_Image->setCheckable(false);
    actionLoad_Image->setEnabled(true);
    actionSave_Image = makeAction(MainWindow, "actionSave_Image", ":/File/save_icon.png");
    actionSave_Image->setEnabled(false);
    actionAbout = makeAction(MainWindow, "actionAbout", ":/About/about_logo.png");
    // Without a menu to hold them, these live on the window so that their keys work.
    actionQuit = new QAction(MainWindow);
    actionQuit->setObjectName("actionQuit");
    // Some platforms bind no Quit key of their own.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    actionQuit->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    actionZoom_In = makeKeyAction(MainWindow, "actionZoom_In", Shortcuts::zoomIn());
    actionZoom_Out = makeKeyAction(MainWindow, "actionZoom_Out", Shortcuts::zoomOut());
    actionFit = makeKeyAction(MainWindow, "actionFit", {Shortcuts::fit()});
    actionActual_Size = makeKeyAction(MainWindow, "actionActual_Size", {Shortcuts::actualSize()});
    actionRun = makeKeyAction(MainWindow, "actionRun", {Shortcuts::run()});
    actionPreview = makeKeyAction(MainWindow, "actionPreview", {Shortcuts::preview()});
    actionCancel_Run = makeKeyAction(MainWindow, "actionCancel_Run", {Shortcuts::cancelRun()});
    MainWindow->addActions(
        {actionQuit, actionZoom_In, actionZoom_Out, actionFit, actionActual_Size, actionRun, actionPreview,
         actionCancel_Run});

    centralWidget = new QWidget(MainWindow);
    centralWidget->setObjectName("centralWidget");
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setObjectName("gridLayout");
    mdiArea = new QMdiArea(centralWidget);
    mdiArea->setObjectName("mdiArea");
    mdiArea->setContextMenuPolicy(Qt::PreventContextMenu);
    // A restored document left partly outside by a smaller window can be scrolled to.
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridLayout->addWidget(mdiArea, 0, 0, 2, 2);
    MainWindow->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(MainWindow);
    menuBar->setObjectName("menuBar");
    menuBar->setGeometry(QRect(0, 0, 960, 21));
    MainWindow->setMenuBar(menuBar);
    mainToolBar = new QToolBar(MainWindow);
    mainToolBar->setObjectName("mainToolBar");
    mainToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainWindow->addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar = new QStatusBar(MainWindow);
    statusBar->setObjectName("statusBar");
    MainWindow->setStatusBar(statusBar);

    mainToolBar->addAction(actionLoad_Image);
    mainToolBar->addAction(actionSave_Image);
    mainToolBar->addSeparator();
    mainToolBar->addAction(actionAbout);
    // Qt's own button for the actions a narrow window cannot show; screen readers need its name too.
    toolBarMoreButton = mainToolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));

    retranslateUi(MainWindow);
    QMetaObject::connectSlotsByName(MainWindow);
}

void MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    MainWindow->setWindowTitle(tr("Zentavo"));
    actionLoad_Image->setText(tr("Load Image"));
    actionLoad_Image->setShortcut(QKeySequence(tr("Ctrl+O")));
    actionLoad_Image->setToolTip(Shortcuts::withKey(tr("Load Image"), actionLoad_Image->shortcut()));
    actionSave_Image->setText(tr("Save Image"));
    actionSave_Image->setShortcut(QKeySequence(tr("Ctrl+S")));
    actionSave_Image->setToolTip(Shortcuts::withKey(tr("Save Image"), actionSave_Image->shortcut()));
    actionAbout->setText(tr("About..."));
    actionAbout->setIconText(tr("About..."));
    actionAbout->setToolTip(tr("About"));
    actionQuit->setText(tr("Quit"));
    actionZoom_In->setText(tr("Zoom in"));
    actionZoom_Out->setText(tr("Zoom out"));
    actionFit->setText(tr("Fit in the view"));
    actionActual_Size->setText(tr("Actual size"));
    actionRun->setText(tr("Run"));
    actionPreview->setText(tr("Preview"));
    actionCancel_Run->setText(tr("Cancel the run"));
    mainToolBar->setAccessibleName(tr("Tool bar"));
    if (toolBarMoreButton)
        toolBarMoreButton->setAccessibleName(tr("More tools"));
}

} // namespace Ui
