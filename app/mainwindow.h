#pragma once

#include <memory>

#include "run_time_estimate.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class BatchDialog;
class QActionGroup;
class RecentFilesMenu;
class QMdiSubWindow;
class QSettings;
class SubMainWindow;
namespace Ui {
class MainWindow;
}

// The top-level window: one document window per opened image in an MDI area,
// the Load Image, Save Image and About actions on its tool bar, and the menus.
// It keeps its place on the screen, the recent files and the start-up
// warning's "Do not show this again" between sessions (QSettings).
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The start-up probe's findings; without a usable CUDA GPU it warns once,
    // with the probe's `gpuProblem` as the reason, and every document offers
    // the CPU only, unless `gpuName` names an OpenCL GPU to run on instead.
    // Documents name `gpuName` as the device the GPU choice runs on.
    MainWindow(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem = QString(),
               const QString& gpuName = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens an image as a new document; false (after telling the user) when it cannot be read.
    bool openDocument(const QString& fileName);
    // Shows the Enlarge Several Photos dialog with `photos` added to it.
    void enlargeSeveralPhotos(const QStringList& photos = {});
    // Writes the active document's current result, as PNG when the name has no
    // extension, JPEG and WebP at `quality`; false (after telling the user) on failure.
    bool saveCurrentResult(const QString& fileName, int quality = 95);

protected:
    // Asks before unsaved results or running jobs of any document are thrown away.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_actionLoad_Image_triggered();
    void on_actionSave_Image_triggered();
    void on_actionAbout_triggered();
    void on_actionQuit_triggered();
    void on_actionZoom_In_triggered();
    void on_actionZoom_Out_triggered();
    void on_actionFit_triggered();
    void on_actionActual_Size_triggered();
    void on_actionRun_triggered();
    void on_actionPreview_triggered();
    void on_actionCancel_Run_triggered();
    void on_actionEnlarge_Several_Photos_triggered();
    void on_actionClose_triggered();
    void on_actionCompare_triggered();
    void on_actionAuto_triggered();
    void on_actionTile_triggered();
    void on_actionCascade_triggered();
    void on_actionNext_Document_triggered();
    void on_actionPrevious_Document_triggered();
    void on_actionManual_triggered();
    void on_actionKeyboard_Shortcuts_triggered();
    void on_menuView_aboutToShow();
    void on_menuWindow_aboutToShow();
    void on_mdiArea_subWindowActivated(QMdiSubWindow* window);
    // The one place that decides which actions are enabled.
    void updateActions();
    // After a run: keeps what the run taught about this machine's speed.
    void saveRunTimes();
    // After a run: when the GPU was turned off for the session (its context is
    // lost), says so once and offers every document the CPU only.
    void offerCpuOnlyIfGpuTurnedOff();

private:
    void warnAboutGpu(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem);
    // The place the window had when it last closed, else its size within the screen.
    void restorePlace(const QSettings& settings);
    SubMainWindow* activeDocument() const;
    // Every open document, in the order they were opened.
    QList<SubMainWindow*> documents() const;
    // Gives a restored document `preferred` size, or what the MDI area holds,
    // and moves it wholly inside the area.
    void placeInsideArea(QMdiSubWindow* subWindow, QSize preferred) const;
    // Gives a new document a usable size where it covers least of the documents shown beside it.
    void placeInFreeArea(QMdiSubWindow* subWindow) const;

    std::unique_ptr<Ui::MainWindow> ui;
    bool gpuUsable = false;
    QString gpuName; // the device the GPU choice runs on; empty when unnamed
    // How long runs take on this machine, shared by every document and kept between sessions.
    std::shared_ptr<RunTimeEstimator> runTimes = std::make_shared<RunTimeEstimator>();
    RecentFilesMenu* recentFiles = nullptr;
    QPointer<BatchDialog> batchDialog; // the one Enlarge Several Photos dialog, while it is open
    QActionGroup* documentList = nullptr; // the Window menu's entries for the documents
};
