#pragma once

class QAction;
class QGridLayout;
class QMainWindow;
class QMdiArea;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidget;

namespace Ui {

// The widgets of the main window: three actions on a tool bar around an MDI
// area, and the menus, which hold every action beside its keys.
class MainWindow {
public:
    void setupUi(QMainWindow* MainWindow);
    void retranslateUi(QMainWindow* MainWindow);

    QAction* actionLoad_Image = nullptr;
    QAction* actionSave_Image = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionZoom_In = nullptr;
    QAction* actionZoom_Out = nullptr;
    QAction* actionFit = nullptr;
    QAction* actionActual_Size = nullptr;
    QAction* actionRun = nullptr;
    QAction* actionPreview = nullptr;
    QAction* actionCancel_Run = nullptr;
    QAction* actionEnlarge_Several_Photos = nullptr;
    QAction* actionClose = nullptr;
    QAction* actionClear_Recent = nullptr;
    QAction* actionCompare = nullptr;
    QAction* actionAuto = nullptr;
    QAction* actionTile = nullptr;
    QAction* actionCascade = nullptr;
    QAction* actionNext_Document = nullptr;
    QAction* actionPrevious_Document = nullptr;
    QAction* actionManual = nullptr;
    QAction* actionKeyboard_Shortcuts = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QMdiArea* mdiArea = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* menuFile = nullptr;
    QMenu* menuRecent = nullptr; // filled from the recent files when it opens
    QMenu* menuView = nullptr;
    QMenu* menuRun = nullptr;
    QMenu* menuWindow = nullptr; // ends in the list of documents, filled when it opens
    QMenu* menuHelp = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolButton* toolBarMoreButton = nullptr; // the tool bar's own, for actions it cannot show
    QStatusBar* statusBar = nullptr;
};

} // namespace Ui
