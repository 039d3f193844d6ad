/*
 * Runs the program's main window: an MDI area of photo documents, menus that act on the active
 * document, a Window menu rebuilt each time it opens, drag and drop, and the Enlarge Several
 * Photos dialog. Every opened document shares one run-times table and reports back through
 * signals. A result change refreshes the actions, and the end of each run stores the run times and
 * checks whether the GPU was turned off. Saving loops through the file dialog, the replace
 * question and the write. Quitting first asks about every document's unsaved and running results
 * and then stores the window's geometry.
 */
#include "mainwindow.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include "atomic_write.h"
#include "batchdialog.h"
#include "cuda_probe.h"
#include "discardquestion.h"
#include "documentplacement.h"
#include "droppedfiles.h"
#include "filesettings.h"
#include "gpu_session.h"
#include "image_file.h"
#include "imagefiledialogs.h"
#include "manualdialog.h"
#include "recentfilesmenu.h"
#include "resultsaving.h"
#include "runtimesettings.h"
#include "shortcutsdialog.h"
#include "submainwindow.h"
#include "ui_aboutdialog.h"
#include "ui_mainwindow.h"

namespace {

// The same default as the Save dialog's, so a bare name gets the same format whichever path adds
// it.
const char* const kDefaultSuffix = "png";
// What the window manager's frame and title bar may add around the window.
constexpr QSize kFrameAllowance(16, 48);
const char* const kGeometryKey = "window/geometry";
// Holds the title of the one warning the user hid, so a warning with a different title still
// shows.
const char* const kHiddenWarningKey = "startup/hiddenGpuWarning";

// A name without an extension gets ".png", so that the writer knows the format.
QString withDefaultSuffix(const QString& fileName)
{
    // Example: "shot" becomes "shot.png". "shot." also becomes "shot.png" without a doubled dot,
    // because QFileInfo gives "shot." an empty suffix.
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    const QString dot = fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return fileName + dot + QLatin1String(kDefaultSuffix);
}

} // namespace

// The GPU choice is offered when CUDA and cuFFT are both found, or when a GPU device was named
// even without them.
MainWindow::MainWindow(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem, const QString& gpuName,
                       QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      gpuUsable((gpuAvailable && !cufftMissing) || !gpuName.isEmpty()), gpuName(gpuName)
{
    ui->setupUi(this);
    documentList = new QActionGroup(this);
    setAcceptDrops(true);
    QSettings settings;
    // Loaded before any document exists, so every document shares the stored times from its first
    // run.
    loadRunTimes(*runTimes, settings);
    recentFiles = new RecentFilesMenu(ui->menuRecent, ui->actionClear_Recent, this);
    connect(recentFiles, &RecentFilesMenu::openRequested, this, &MainWindow::openDocument);
    // Placed before the window is shown, so it appears where it will stay.
    restorePlace(settings);
    updateActions();
    // Called from the constructor, so its modal box shows before main shows the main window.
    warnAboutGpu(gpuAvailable, cufftMissing, gpuProblem);
}

void MainWindow::restorePlace(const QSettings& settings)
{
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        return; // restoreGeometry brings it back onto the screen as it is now
    // The first window fits the screen, also where the desktop scales it.
    const QRect available = screen()->availableGeometry();
    // The frame allowance is taken off because size() leaves out the window manager's frame. For
    // example, an available 1920 x 1040 caps the window at 1904 x 992.
    resize(size().boundedTo(available.size() - kFrameAllowance));
    // Centred in the available geometry after the resize, using the new width and height.
    move(available.center() - QPoint(width() / 2, height() / 2));
}

MainWindow::~MainWindow() = default;

void MainWindow::warnAboutGpu(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem)
{
    QString title;
    QString text;
    // Only a missing CUDA or a missing cuFFT warns; with both present nothing is shown.
    if (!gpuAvailable) {
        title = tr("CUDA Not Found");
        text = tr("Your graphic card does not support CUDA.\n\nCannot run algorithm on GPU.");
    } else if (cufftMissing) {
        title = tr("DLL Not Found");
        text = tr("Your graphic card supports CUDA, but %1 not found.\n\n"
                  "Cannot run algorithm on GPU, please install CUDA Toolkit.")
                   .arg(QString::fromLatin1(cufftLibraryName()));
    } else {
        return;
    }
    // Once the user has asked not to see it again, this warning is not shown; another one would be.
    QSettings settings;
    if (settings.value(QLatin1String(kHiddenWarningKey)).toString() == title)
        return;
    // The probe's reason (an old driver, an old card, where cuFFT was looked
    // for) goes under the fixed text.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // An OpenCL GPU serves the GPU choice instead.
    box.setInformativeText(gpuUsable ? tr("%1\n\nThe GPU choice runs on %2 through OpenCL.").arg(gpuProblem, gpuName)
                                     : gpuProblem);
    // The box owns the check box, so it is freed with the box when this function returns.
    auto* hide = new QCheckBox(tr("Do not show this again"), &box);
    box.setCheckBox(hide);
    box.exec();
    // Stores this warning's title and replaces any warning hidden before.
    if (hide->isChecked())
        settings.setValue(QLatin1String(kHiddenWarningKey), title);
}

void MainWindow::saveRunTimes()
{
    QSettings settings;
    storeRunTimes(*runTimes, settings);
}

void MainWindow::offerCpuOnlyIfGpuTurnedOff()
{
    // Runs at the end of every run. Once gpuUsable is false the check returns early, so this box
    // shows at most once per window.
    if (!gpuUsable || !gpuTurnedOff())
        return;
    gpuUsable = false; // before the box, whose event loop may end other runs
    // Every open document switches to the CPU; documents opened later are built with gpuUsable
    // already false.
    for (SubMainWindow* document : documents())
        document->offerCpuOnly();
    QMessageBox box(QMessageBox::Warning, tr("GPU Turned Off"),
                    QString::fromStdString(gpuTurnOffReason()) + QLatin1Char('.'), QMessageBox::Ok, this);
    box.setInformativeText(tr("Every document now offers the CPU only."));
    box.exec();
}

bool MainWindow::openDocument(const QString& fileName)
{
    // The sub-window takes ownership of the document in setWidget, so deleting the sub-window on a
    // failed load frees both.
    auto* subWindow = new QMdiSubWindow;
    auto* document = new SubMainWindow(gpuUsable, gpuName);
    // The document sizes its sub-window while it loads.
    subWindow->setWidget(document);
    if (!document->loadImage(fileName)) {
        delete subWindow;
        return false;
    }
    // Only a file that loaded is remembered for the Open dialog and added to the recent list.
    rememberOpenedFile(fileName);
    recentFiles->add(fileName);
    // Set only after a successful load, because the failure path above deletes the sub-window
    // itself.
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    // File > Close holds the close keys; the sub-window's own menu would make them ambiguous, so that neither works.
    for (QAction* entry : subWindow->systemMenu()->actions()) {
        if (entry->shortcuts().contains(ui->actionClose->shortcut()))
            entry->setShortcuts({});
    }
    connect(document, &SubMainWindow::currentResultChanged, this, &MainWindow::updateActions);
    document->shareRunTimes(runTimes);
    // Slots run in the order they were connected, so the run times are stored before the GPU check
    // can open a box with its own event loop.
    connect(document, &SubMainWindow::runEnded, this, &MainWindow::saveRunTimes);
    connect(document, &SubMainWindow::runEnded, this, &MainWindow::offerCpuOnlyIfGpuTurnedOff);
    ui->mdiArea->addSubWindow(subWindow);
    // The window cannot shrink below what a document needs, so no control is
    // ever out of reach; measured with the document's style sheets applied.
    subWindow->ensurePolished();
    // The minimum only ever grows: each new document can raise it, and closing one does not lower
    // it.
    ui->mdiArea->setMinimumSize(ui->mdiArea->minimumSize().expandedTo(subWindow->minimumSizeHint()));
    // Shown beside restored documents (tiled, say), it opens restored too; else maximised.
    const QList<QMdiSubWindow*> others = ui->mdiArea->subWindowList();
    // Worked out before placeInFreeArea and show change the new sub-window; the first test keeps
    // it from counting itself.
    const bool besideRestored =
        std::any_of(others.begin(), others.end(), [subWindow](const QMdiSubWindow* other) {
            return other != subWindow && other->isVisible() && !other->isMaximized() && !other->isMinimized();
        }) &&
        std::none_of(others.begin(), others.end(), [](const QMdiSubWindow* other) { return other->isMaximized(); });
    // Sets the size and place the sub-window has when it is not maximised, kept clear of the
    // restored windows as far as possible.
    placeInFreeArea(subWindow);
    // Restored later, it comes back inside the area as it is then.
    connect(subWindow, &QMdiSubWindow::windowStateChanged, this,
            [this, subWindow](Qt::WindowStates before, Qt::WindowStates now) {
                // Reacts only when the window goes from maximised to normal, since the area may
                // have shrunk since it was placed; minimising is left alone.
                if ((before & Qt::WindowMaximized) && !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))
                    placeInsideArea(subWindow, subWindow->size());
            });
    document->show();
    if (besideRestored)
        subWindow->show();
    else
        subWindow->showMaximized();
    updateActions();
    return true;
}

void MainWindow::placeInFreeArea(QMdiSubWindow* subWindow) const
{
    // The viewport's size, which is the room the sub-windows lie in, excluding the scroll bars.
    const QSize area = ui->mdiArea->viewport()->size();
    const QSize size = usableDocumentSize(area, subWindow->minimumSizeHint());
    QList<QRect> occupied;
    for (const QMdiSubWindow* other : ui->mdiArea->subWindowList()) {
        // Hidden, maximised and minimised windows are not counted as taking room, so only restored
        // windows on view are avoided.
        if (other != subWindow && other->isVisible() && !other->isMaximized() && !other->isMinimized())
            occupied << other->geometry();
    }
    subWindow->setGeometry(QRect(freePlace(area, size, occupied), size));
}

void MainWindow::placeInsideArea(QMdiSubWindow* subWindow, QSize preferred) const
{
    const QSize area = ui->mdiArea->viewport()->size();
    // Example: preferring 1200 x 800 in a 1000 x 700 area with a minimum of 900 x 600 gives 1000 x
    // 700. A minimum larger than the area wins over the area.
    const QSize size = preferred.boundedTo(area).expandedTo(subWindow->minimumSizeHint());
    // Moves the window only as far as needed to fit it. A window as wide as the area or wider goes
    // to x = 0.
    const int x = std::clamp(subWindow->x(), 0, std::max(0, area.width() - size.width()));
    const int y = std::clamp(subWindow->y(), 0, std::max(0, area.height() - size.height()));
    subWindow->setGeometry(x, y, size.width(), size.height());
}

bool MainWindow::saveCurrentResult(const QString& chosenName, int quality)
{
    // The suffix is added here too, so a name typed without an extension still tells the writer
    // which format to use.
    const QString fileName = withDefaultSuffix(chosenName);
    SubMainWindow* document = activeDocument();
    const Image image = document ? document->currentResult() : Image();
    ImageWriteOptions options;
    options.quality = quality;
    WriteTarget target;
    // The lookup is made before writing, only to learn whether the file is write-protected.
    findWriteTarget(QFile::encodeName(fileName).toStdString(), target);
    if (target.writeProtected) {
        // The file dialog asked only whether to replace it; a file without write permission is asked about again.
        const auto answer = QMessageBox::question(
            this, tr("Save Image"), tr("%1 is write-protected. Replace it anyway?").arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        // Set only after the user said Yes, so the writer replaces a write-protected file only
        // with consent.
        options.replaceWriteProtected = true;
    }
    // A failed write returns false, which brings the Save dialog back in
    // on_actionSave_Image_triggered.
    if (!writeResult(this, image, fileName, options))
        return false;
    // The document may be null when none is active; then nothing is marked as saved or remembered.
    if (document) {
        document->markCurrentResultSaved();
        // Compared with the photo's folder, so saving beside the photo clears the remembered save
        // folder.
        rememberSavedFile(fileName, document->sourcePath());
    }
    return true;
}

void MainWindow::on_actionLoad_Image_triggered()
{
    for (const QString& fileName : askForImagesToOpen(this))
        openDocument(fileName);
}

void MainWindow::on_actionSave_Image_triggered()
{
    // A QPointer, because the dialogs below run event loops in which the document can be closed;
    // it then reads null and the loop ends.
    const QPointer<SubMainWindow> document = activeDocument();
    QString path = document ? document->suggestedSavePath(saveFolder()) : QString();
    // Empty when no document is active or it has nothing to suggest, and then no dialog opens.
    if (path.isEmpty())
        return;
    int quality = saveQuality();
    // Until the result is written or the user gives up: a replacement refused
    // or a failed write brings the dialog back with the name as it was.
    for (;;) {
        SaveImageDialog dialog(path, quality, this);
        if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().isEmpty() || !document)
            return;
        path = dialog.chosenPath();
        quality = dialog.quality();
        // The chosen quality is stored even if the user then refuses to replace the file.
        rememberSaveQuality(quality);
        // Only an existing file is asked about. Refusing opens the dialog again with the name and
        // quality just chosen.
        if (QFileInfo::exists(path) && !confirmReplacing(this, path, document->sourcePath()))
            continue;
        if (saveCurrentResult(path, quality))
            return;
    }
}

void MainWindow::on_actionAbout_triggered()
{
    // Not modal and deleted when closed, so the program stays usable while About is open.
    auto* dialog = new QDialog(this);
    Ui::AboutDialog form;
    form.setupUi(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::on_actionQuit_triggered()
{
    // Goes through closeEvent, so unsaved and running results are asked about before quitting.
    close();
}

void MainWindow::on_actionEnlarge_Several_Photos_triggered()
{
    // Called with no photos, so the dialog opens with whatever it already holds.
    enlargeSeveralPhotos();
}

void MainWindow::enlargeSeveralPhotos(const QStringList& photos)
{
    // Made only when none is open, so photos added later join the dialog already showing.
    if (!batchDialog) {
        // The parameters of the document that is active when the batch starts.
        batchDialog = new BatchDialog(
            [this]() -> std::optional<RunParameters> {
                // Read when the batch starts; with no active document the lambda returns nullopt.
                if (const SubMainWindow* document = activeDocument())
                    return document->runParameters();
                return std::nullopt;
            },
            gpuUsable, runTimes, this);
        batchDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Empty from the menu; dropped files arrive here from dropEvent.
    batchDialog->addPhotos(photos);
    // raise and activateWindow bring an open dialog in front of the documents.
    batchDialog->show();
    batchDialog->raise();
    batchDialog->activateWindow();
}

void MainWindow::on_actionClose_triggered()
{
    // The current sub-window stays set while a dialog has the focus.
    if (QMdiSubWindow* subWindow = ui->mdiArea->currentSubWindow())
        subWindow->close();
}

void MainWindow::on_actionCompare_triggered()
{
    // Toggles what the tab shows, which its own Compare button may have changed since.
    SubMainWindow* document = activeDocument();
    if (!document)
        return;
    // The check mark is read back from the tab after the change instead of being toggled on its
    // own.
    document->setComparingInCurrentTab(!document->currentTabComparing());
    ui->actionCompare->setChecked(document->currentTabComparing());
}

void MainWindow::on_actionAuto_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->autoFit();
}

void MainWindow::on_actionTile_triggered()
{
    ui->mdiArea->tileSubWindows();
}

void MainWindow::on_actionCascade_triggered()
{
    ui->mdiArea->cascadeSubWindows();
}

void MainWindow::on_actionNext_Document_triggered()
{
    ui->mdiArea->activateNextSubWindow();
}

void MainWindow::on_actionPrevious_Document_triggered()
{
    ui->mdiArea->activatePreviousSubWindow();
}

void MainWindow::on_actionManual_triggered()
{
    auto* manual = new ManualDialog(this);
    manual->setAttribute(Qt::WA_DeleteOnClose);
    manual->show();
}

void MainWindow::on_actionKeyboard_Shortcuts_triggered()
{
    auto* shortcuts = new ShortcutsDialog(ui->menuBar, this);
    shortcuts->setAttribute(Qt::WA_DeleteOnClose);
    shortcuts->show();
}

void MainWindow::on_menuView_aboutToShow()
{
    const SubMainWindow* document = activeDocument();
    // Synced each time the menu opens, because the tab's own Compare button changes it without the
    // action seeing it.
    ui->actionCompare->setChecked(document && document->currentTabComparing());
}

void MainWindow::on_menuWindow_aboutToShow()
{
    // Deletes the previous document entries; each deleted action also leaves the group and the
    // menu.
    qDeleteAll(documentList->actions());
    const QList<QMdiSubWindow*> subWindows = ui->mdiArea->subWindowList();
    for (int i = 0; i < subWindows.size(); ++i) {
        QMdiSubWindow* subWindow = subWindows[i];
        const auto* document = qobject_cast<const SubMainWindow*>(subWindow->widget());
        if (!document)
            continue;
        // The documents with unsaved results carry the mark their tabs show.
        const QString mark = document->pendingResults().unsaved.isEmpty() ? QString() : QStringLiteral(" *");
        // Only the first nine get an accelerator, so the third document reads "&3 name".
        const QString number = i < 9 ? QStringLiteral("&%1 ").arg(i + 1) : QString();
        auto* action = new QAction(number + document->documentName() + mark, documentList);
        action->setCheckable(true);
        action->setChecked(subWindow == ui->mdiArea->currentSubWindow());
        action->setToolTip(QDir::toNativeSeparators(document->windowTitle()));
        // The entry keeps a pointer to the sub-window; the entries are rebuilt on every opening,
        // so each list matches the documents open at that moment.
        connect(action, &QAction::triggered, this, [this, subWindow] { ui->mdiArea->setActiveSubWindow(subWindow); });
        ui->menuWindow->addAction(action);
    }
}

void MainWindow::on_actionZoom_In_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->zoomCurrentTab(SubMainWindow::ZoomStep::In);
}

void MainWindow::on_actionZoom_Out_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->zoomCurrentTab(SubMainWindow::ZoomStep::Out);
}

void MainWindow::on_actionFit_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->zoomCurrentTab(SubMainWindow::ZoomStep::Fit);
}

void MainWindow::on_actionActual_Size_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->zoomCurrentTab(SubMainWindow::ZoomStep::ActualSize);
}

void MainWindow::on_actionRun_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->run();
}

void MainWindow::on_actionPreview_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->preview();
}

void MainWindow::on_actionCancel_Run_triggered()
{
    if (SubMainWindow* document = activeDocument())
        document->cancelCurrentRun();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Gathers every document's pending results, each led by its document's name, so the user is
    // asked only once for the whole program.
    PendingResults pending;
    QList<SubMainWindow*> unsavedDocuments;
    for (SubMainWindow* document : documents()) {
        const PendingResults own = document->pendingResults();
        pending += own.namedAfter(document->documentName());
        if (!own.unsaved.isEmpty())
            unsavedDocuments << document;
    }
    // A running batch is listed among the running items, under the name the batch dialog gives it.
    if (batchDialog && batchDialog->isRunning())
        pending.running << batchDialog->runningName();
    const QString saveNote = tr("Save All writes each result beside its photo, named after it and the zoom.");
    switch (askBeforeClosing(this, tr("Quit Zentavo"), pending, saveNote)) {
    case CloseAnswer::Cancel:
        event->ignore();
        return;
    case CloseAnswer::SaveAll:
        // Only documents with unsaved results are saved. The first save that fails stops quitting,
        // while results already saved stay written.
        for (SubMainWindow* document : unsavedDocuments) {
            if (!document->saveUnsavedResults()) {
                event->ignore();
                return;
            }
        }
        break;
    case CloseAnswer::Close:
        break;
    }
    // Geometry is stored only when quitting goes ahead, so restorePlace finds the window's last
    // accepted place.
    QSettings settings;
    settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
    event->accept();
}

QList<SubMainWindow*> MainWindow::documents() const
{
    QList<SubMainWindow*> list;
    // Sub-windows holding any other kind of widget are skipped.
    for (const QMdiSubWindow* subWindow : ui->mdiArea->subWindowList()) {
        if (auto* document = qobject_cast<SubMainWindow*>(subWindow->widget()))
            list << document;
    }
    return list;
}

void MainWindow::on_mdiArea_subWindowActivated(QMdiSubWindow*)
{
    updateActions();
}

void MainWindow::updateActions()
{
    // Save is available exactly when the visible tab of the active document is a finished result.
    const SubMainWindow* document = activeDocument();
    // currentResult is empty unless the visible tab holds a finished result.
    ui->actionSave_Image->setEnabled(document && !document->currentResult().empty());
    for (QAction* action : {ui->actionZoom_In, ui->actionZoom_Out, ui->actionFit, ui->actionActual_Size, ui->actionRun,
                             ui->actionPreview, ui->actionAuto, ui->actionClose, ui->actionTile, ui->actionCascade})
        action->setEnabled(document != nullptr);
    ui->actionCompare->setEnabled(document && document->currentTabCanCompare());
    // Next and Previous need at least two sub-windows to move between.
    const bool several = ui->mdiArea->subWindowList().size() > 1;
    ui->actionNext_Document->setEnabled(several);
    ui->actionPrevious_Document->setEnabled(several);
    // Off when there is nothing to cancel, so that Escape reaches whatever else wants it.
    ui->actionCancel_Run->setEnabled(document && document->currentTabRunning());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts the drag only when it carries at least one local file, so a drag of web links alone
    // is refused.
    if (!localFilesIn(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = localFilesIn(event->mimeData());
    event->acceptProposedAction();
    // Several photos at once may be a shoot to enlarge rather than to look at one by one.
    if (files.size() > 1) {
        // Yes is renamed for the batch and made the default; Open opens each photo as its own
        // document.
        QMessageBox box(QMessageBox::Question, tr("Several Photos"),
                        tr("Open the %1 photos as documents, or enlarge them all at once?").arg(files.size()),
                        QMessageBox::Yes | QMessageBox::Open | QMessageBox::Cancel, this);
        box.button(QMessageBox::Yes)->setText(tr("Enlarge Several Photos..."));
        box.button(QMessageBox::Open)->setText(tr("Open as Documents"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setInformativeText(tr("Enlarge Several Photos runs them one after the other with the same settings "
                                  "and writes each result to a folder, while the documents stay free to use."));
        const int answer = box.exec();
        if (answer == QMessageBox::Yes) {
            enlargeSeveralPhotos(files);
            return;
        }
        // Cancel or closing the box drops the files. Open falls through to the loop below.
        if (answer != QMessageBox::Open)
            return;
    }
    // A single file comes straight here; openDocument skips any file that fails to load.
    for (const QString& fileName : files)
        openDocument(fileName);
}

SubMainWindow* MainWindow::activeDocument() const
{
    // The current sub-window stays set while a dialog has the focus.
    const QMdiSubWindow* subWindow = ui->mdiArea->currentSubWindow();
    // A sub-window holding anything other than a document gives null, which disables the document
    // actions.
    return subWindow ? qobject_cast<SubMainWindow*>(subWindow->widget()) : nullptr;
}

