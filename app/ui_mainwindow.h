#pragma once

class QAction;
class QGridLayout;
class QMainWindow;
class QMdiArea;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QWidget;

namespace Ui {

// The widgets of the main window: three actions on a tool bar around an MDI
// area, and the Quit, zoom, Fit, 100 %, Run and Cancel actions, reached by their keys.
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
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QMdiArea* mdiArea = nullptr;
    QMenuBar* menuBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QToolButton* toolBarMoreButton = nullptr; // the tool bar's own, for actions it cannot show
    QStatusBar* statusBar = nullptr;
};

} // namespace Ui
