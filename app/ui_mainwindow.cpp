/*
 * Builds the main window by hand: actions with icons or keys, a multi-document area filling the
 * central widget, the File, View, Run, Window and Help menus, a tool bar and a status bar. setupUi
 * creates and places everything, then calls retranslateUi to set the texts, so retranslateUi
 * relies on every member pointer setupUi assigns. Once the menus are filled, all their actions are
 * also added to the window itself, so their keys still work when the menu bar is hidden or shown
 * elsewhere. Then connectSlotsByName links the window's slots to the objects by their object
 * names.
 */
#include "ui_mainwindow.h"

#include <functional>

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "shortcuts.h"

namespace {

QIcon iconFrom(const QString& resourcePath)
{
    QIcon icon;
    // One file serves every size, for the normal, unchecked state.
    icon.addFile(resourcePath, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QAction* makeAction(QMainWindow* window, const char* name, const QString& iconPath)
{
    // Parented to the window, so Qt deletes it with the window. Its object name lets
    // connectSlotsByName find the on_<name>_triggered slot.
    auto* action = new QAction(window);
    action->setObjectName(name);
    action->setIcon(iconFrom(iconPath));
    return action;
}

// An action without a button, reached from its menu and by its keys.
QAction* makeKeyAction(QMainWindow* window, const char* name, const QList<QKeySequence>& keys)
{
    auto* action = new QAction(window);
    action->setObjectName(name);
    action->setShortcuts(keys);
    return action;
}

// The platform's keys for `key`, or `fallback` where it binds none.
QList<QKeySequence> keysOr(QKeySequence::StandardKey key, QKeyCombination fallback)
{
    // An empty binding list yields just `fallback`. Otherwise the platform's keys are returned
    // unchanged and `fallback` is dropped.
    const QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    return keys.isEmpty() ? QList<QKeySequence>{QKeySequence(fallback)} : keys;
}

// `first`, then the platform's keys for `key` other than it.
QList<QKeySequence> withFirst(QKeyCombination first, QKeySequence::StandardKey key)
{
    // The order matters because an action's first shortcut is the one menus display. With `first`
    // Ctrl+W and platform keys Ctrl+F4 and Ctrl+W, the result is Ctrl+W, Ctrl+F4: the repeated
    // Ctrl+W is skipped.
    QList<QKeySequence> keys{QKeySequence(first)};
    for (const QKeySequence& platformKey : QKeySequence::keyBindings(key)) {
        if (!keys.contains(platformKey))
            keys << platformKey;
    }
    return keys;
}

QMenu* makeMenu(QWidget* parent, const char* name)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(name);
    return menu;
}

// Every action of the menus, those of submenus but not the submenus themselves.
QList<QAction*> menuBarActions(const QMenuBar* menuBar)
{
    QList<QAction*> actions;
    // std::function lets the lambda call itself, so submenus nested at any depth are walked.
    // Separators are left out because they have no keys.
    std::function<void(const QMenu*)> collect = [&](const QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator())
                actions << action;
        }
    };
    // Only entries of the bar that open a menu are walked; a plain action placed directly on the
    // bar is not collected.
    for (const QAction* action : menuBar->actions()) {
        if (action->menu())
            collect(action->menu());
    }
    return actions;
}

} // namespace

namespace Ui {

void MainWindow::setupUi(QMainWindow* MainWindow)
{
    // A name the caller already gave the window is kept.
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName("MainWindow");
    MainWindow->resize(960, 663);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Keeps whatever height-for-width setting the window had, while making it grow vertically.
    policy.setHeightForWidth(MainWindow->sizePolicy().hasHeightForWidth());
    MainWindow->setSizePolicy(policy);
    MainWindow->setWindowIcon(iconFrom(":/Window Logo/logo.png"));
    MainWindow->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    actionLoad_Image = makeAction(MainWindow, "actionLoad_Image", ":/File/open_icon.png");
    // Load is always available; Save starts disabled and has to be enabled from outside once there
    // is something to save.
    actionLoad_Image->setCheckable(false);
    actionLoad_Image->setEnabled(true);
    actionSave_Image = makeAction(MainWindow, "actionSave_Image", ":/File/save_icon.png");
    actionSave_Image->setEnabled(false);
    actionAbout = makeAction(MainWindow, "actionAbout", ":/About/about_logo.png");
    // Some platforms bind no Quit key of their own.
    actionQuit = makeKeyAction(MainWindow, "actionQuit", keysOr(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q));
    // The zoom actions take whole key lists from Shortcuts, while the actions below wrap a single
    // key in a list.
    actionZoom_In = makeKeyAction(MainWindow, "actionZoom_In", Shortcuts::zoomIn());
    actionZoom_Out = makeKeyAction(MainWindow, "actionZoom_Out", Shortcuts::zoomOut());
    actionFit = makeKeyAction(MainWindow, "actionFit", {Shortcuts::fit()});
    actionActual_Size = makeKeyAction(MainWindow, "actionActual_Size", {Shortcuts::actualSize()});
    actionRun = makeKeyAction(MainWindow, "actionRun", {Shortcuts::run()});
    actionPreview = makeKeyAction(MainWindow, "actionPreview", {Shortcuts::preview()});
    actionCancel_Run = makeKeyAction(MainWindow, "actionCancel_Run", {Shortcuts::cancelRun()});
    actionEnlarge_Several_Photos = makeKeyAction(MainWindow, "actionEnlarge_Several_Photos",
                                                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)});
    // Ctrl+W named first, as most programs name it, then the platform's own.
    actionClose = makeKeyAction(MainWindow, "actionClose", withFirst(Qt::CTRL | Qt::Key_W, QKeySequence::Close));
    // Clear Menu, Tile and Cascade get no keys and are reached only through their menus.
    actionClear_Recent = makeKeyAction(MainWindow, "actionClear_Recent", {});
    actionCompare = makeKeyAction(MainWindow, "actionCompare", {Shortcuts::compare()});
    // Checkable, so the menu item shows whether Compare is on.
    actionCompare->setCheckable(true);
    actionAuto = makeKeyAction(MainWindow, "actionAuto", {Shortcuts::autoFit()});
    actionTile = makeKeyAction(MainWindow, "actionTile", {});
    actionCascade = makeKeyAction(MainWindow, "actionCascade", {});
    actionNext_Document = makeKeyAction(MainWindow, "actionNext_Document",
                                        keysOr(QKeySequence::NextChild, Qt::CTRL | Qt::Key_Tab));
    // Named as pressed, Ctrl+Shift+Tab, before the platform's own (Ctrl+Shift+Backtab, which the key sends).
    actionPrevious_Document = makeKeyAction(MainWindow, "actionPrevious_Document",
                                            withFirst(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, QKeySequence::PreviousChild));
    actionManual = makeKeyAction(MainWindow, "actionManual", keysOr(QKeySequence::HelpContents, Qt::Key_F1));
    actionKeyboard_Shortcuts = makeKeyAction(MainWindow, "actionKeyboard_Shortcuts",
                                             {QKeySequence(Qt::CTRL | Qt::Key_Slash)});

    centralWidget = new QWidget(MainWindow);
    centralWidget->setObjectName("centralWidget");
    // Zero margins let the document area reach the window's edges; it is placed in the grid
    // spanning two rows and two columns.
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
    menuFile = makeMenu(menuBar, "menuFile");
    // Open Recent is a submenu of File. Clear Menu is the only entry it gets here; any files
    // listed in it must be added elsewhere.
    menuRecent = makeMenu(menuFile, "menuRecent");
    menuView = makeMenu(menuBar, "menuView");
    menuRun = makeMenu(menuBar, "menuRun");
    menuWindow = makeMenu(menuBar, "menuWindow");
    menuHelp = makeMenu(menuBar, "menuHelp");
    menuBar->addMenu(menuFile);
    menuFile->addAction(actionLoad_Image);
    menuFile->addMenu(menuRecent);
    menuRecent->addAction(actionClear_Recent);
    menuRecent->setToolTipsVisible(true); // the whole path of each file
    menuFile->addAction(actionEnlarge_Several_Photos);
    menuFile->addSeparator();
    menuFile->addAction(actionSave_Image);
    menuFile->addAction(actionClose);
    menuFile->addSeparator();
    menuFile->addAction(actionQuit);
    menuBar->addMenu(menuView);
    // Menu order here is the order the user sees; the separators group zoom apart from Compare and
    // runs apart from Cancel.
    menuView->addActions({actionZoom_In, actionZoom_Out, actionFit, actionActual_Size});
    menuView->addSeparator();
    menuView->addAction(actionCompare);
    menuBar->addMenu(menuRun);
    menuRun->addActions({actionRun, actionPreview, actionAuto});
    menuRun->addSeparator();
    menuRun->addAction(actionCancel_Run);
    menuBar->addMenu(menuWindow);
    menuWindow->addActions({actionTile, actionCascade});
    menuWindow->addSeparator();
    // A separator ends the Window menu, with nothing after it here.
    menuWindow->addActions({actionNext_Document, actionPrevious_Document});
    menuWindow->addSeparator();
    menuWindow->setToolTipsVisible(true);
    menuBar->addMenu(menuHelp);
    menuHelp->addActions({actionManual, actionKeyboard_Shortcuts});
    menuHelp->addSeparator();
    menuHelp->addAction(actionAbout);
    // The keys work also where the platform puts the menus elsewhere, or hides them.
    MainWindow->addActions(menuBarActions(menuBar));
    // This must come after every menu is filled, since menuBarActions reads the menus as they
    // stand.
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

    // Texts are set last because retranslateUi touches every action, menu and the tool bar created
    // above. connectSlotsByName follows once every object has its name.
    retranslateUi(MainWindow);
    QMetaObject::connectSlotsByName(MainWindow);
}

void MainWindow::retranslateUi(QMainWindow* MainWindow)
{
    // Every text is looked up under the "MainWindow" translation context.
    const auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    MainWindow->setWindowTitle(tr("Zentavo"));
    actionLoad_Image->setText(tr("Load Image"));
    // The key is itself translated, so a translation may change it. The tool tip is built after
    // setShortcut because Shortcuts::withKey is passed the shortcut just set.
    actionLoad_Image->setShortcut(QKeySequence(tr("Ctrl+O")));
    actionLoad_Image->setToolTip(Shortcuts::withKey(tr("Load Image"), actionLoad_Image->shortcut()));
    actionSave_Image->setText(tr("Save Image"));
    actionSave_Image->setShortcut(QKeySequence(tr("Ctrl+S")));
    actionSave_Image->setToolTip(Shortcuts::withKey(tr("Save Image"), actionSave_Image->shortcut()));
    actionAbout->setText(tr("About..."));
    // About shows the same text under its tool-bar icon as in the menu, with a shorter tool tip.
    actionAbout->setIconText(tr("About..."));
    actionAbout->setToolTip(tr("About"));
    // The ampersands mark the letter Qt underlines and uses as the menu mnemonic.
    actionQuit->setText(tr("&Quit"));
    actionEnlarge_Several_Photos->setText(tr("&Enlarge Several Photos..."));
    actionClose->setText(tr("&Close"));
    actionClear_Recent->setText(tr("Clear Menu"));
    actionZoom_In->setText(tr("Zoom &In"));
    actionZoom_Out->setText(tr("Zoom &Out"));
    actionFit->setText(tr("&Fit"));
    actionActual_Size->setText(tr("&100 %"));
    actionCompare->setText(tr("&Compare"));
    actionRun->setText(tr("&Run"));
    actionPreview->setText(tr("&Preview"));
    actionAuto->setText(tr("&Auto"));
    actionCancel_Run->setText(tr("&Cancel"));
    actionTile->setText(tr("&Tile"));
    actionCascade->setText(tr("C&ascade"));
    actionNext_Document->setText(tr("&Next Document"));
    actionPrevious_Document->setText(tr("&Previous Document"));
    actionManual->setText(tr("Zentavo &Manual"));
    actionKeyboard_Shortcuts->setText(tr("&Keyboard Shortcuts"));
    menuFile->setTitle(tr("&File"));
    menuRecent->setTitle(tr("Open &Recent"));
    menuView->setTitle(tr("&View"));
    menuRun->setTitle(tr("&Run"));
    menuWindow->setTitle(tr("&Window"));
    menuHelp->setTitle(tr("&Help"));
    // Names the tool bar and its overflow button for screen readers, in the current language.
    mainToolBar->setAccessibleName(tr("Tool bar"));
    // Skipped when setupUi found no overflow button.
    if (toolBarMoreButton)
        toolBarMoreButton->setAccessibleName(tr("More tools"));
}

} // namespace Ui
