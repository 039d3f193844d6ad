#include "mainwindow.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QUrl>

#include "atomic_write.h"
#include "cuda_probe.h"
#include "discardquestion.h"
#include "filesettings.h"
#include "gpu_session.h"
#include "image_file.h"
#include "imagefiledialogs.h"
#include "runtimesettings.h"
#include "submainwindow.h"
#include "ui_aboutdialog.h"
#include "ui_mainwindow.h"

namespace {

const char* const kDefaultSuffix = "png";
// A restored document's size, before it is fitted into the MDI area.
constexpr QSize kDocumentSize(640, 480);

// A name without an extension gets ".png", so that the writer knows the format.
QString withDefaultSuffix(const QString& fileName)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    const QString dot = fileName.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    return fileName + dot + QLatin1String(kDefaultSuffix);
}

QStringList localFilesIn(const QMimeData* mime)
{
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

MainWindow::MainWindow(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem, const QString& gpuName,
                       QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()),
      gpuUsable((gpuAvailable && !cufftMissing) || !gpuName.isEmpty()), gpuName(gpuName)
{
    ui->setupUi(this);
    setAcceptDrops(true);
    QSettings settings;
    loadRunTimes(*runTimes, settings);
    updateActions();
    warnAboutGpu(gpuAvailable, cufftMissing, gpuProblem);
}

MainWindow::~MainWindow() = default;

void MainWindow::warnAboutGpu(bool gpuAvailable, bool cufftMissing, const QString& gpuProblem)
{
    QString title;
    QString text;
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
    // The probe's reason (an old driver, an old card, where cuFFT was looked
    // for) goes under the fixed text.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // An OpenCL GPU serves the GPU choice instead.
    box.setInformativeText(gpuUsable ? tr("%1\n\nThe GPU choice runs on %2 through OpenCL.").arg(gpuProblem, gpuName)
                                     : gpuProblem);
    box.exec();
}

void MainWindow::saveRunTimes()
{
    QSettings settings;
    storeRunTimes(*runTimes, settings);
}

void MainWindow::offerCpuOnlyIfGpuTurnedOff()
{
    if (!gpuUsable || !gpuTurnedOff())
        return;
    gpuUsable = false; // before the box, whose event loop may end other runs
    for (QMdiSubWindow* subWindow : ui->mdiArea->subWindowList()) {
        if (auto* document = qobject_cast<SubMainWindow*>(subWindow->widget()))
            document->offerCpuOnly();
    }
    QMessageBox box(QMessageBox::Warning, tr("GPU Turned Off"),
                    QString::fromStdString(gpuTurnOffReason()) + QLatin1Char('.'), QMessageBox::Ok, this);
    box.setInformativeText(tr("Every document now offers the CPU only."));
    box.exec();
}

bool MainWindow::openDocument(const QString& fileName)
{
    auto* subWindow = new QMdiSubWindow;
    auto* document = new SubMainWindow(gpuUsable, gpuName);
    // The document sizes its sub-window while it loads.
    subWindow->setWidget(document);
    if (!document->loadImage(fileName)) {
        delete subWindow;
        return false;
    }
    rememberOpenedFile(fileName);
    subWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(document, &SubMainWindow::currentResultChanged, this, &MainWindow::updateActions);
    document->shareRunTimes(runTimes);
    connect(document, &SubMainWindow::runEnded, this, &MainWindow::saveRunTimes);
    connect(document, &SubMainWindow::runEnded, this, &MainWindow::offerCpuOnlyIfGpuTurnedOff);
    ui->mdiArea->addSubWindow(subWindow);
    // The window cannot shrink below what a document needs, so no control is
    // ever out of reach; measured with the document's style sheets applied.
    subWindow->ensurePolished();
    ui->mdiArea->setMinimumSize(ui->mdiArea->minimumSize().expandedTo(subWindow->minimumSizeHint()));
    placeInsideArea(subWindow, kDocumentSize);
    // Restored later, it comes back inside the area as it is then.
    connect(subWindow, &QMdiSubWindow::windowStateChanged, this,
            [this, subWindow](Qt::WindowStates before, Qt::WindowStates now) {
                if ((before & Qt::WindowMaximized) && !(now & (Qt::WindowMaximized | Qt::WindowMinimized)))
                    placeInsideArea(subWindow, subWindow->size());
            });
    document->show();
    subWindow->showMaximized();
    updateActions();
    return true;
}

void MainWindow::placeInsideArea(QMdiSubWindow* subWindow, QSize preferred) const
{
    const QSize area = ui->mdiArea->viewport()->size();
    const QSize size = preferred.boundedTo(area).expandedTo(subWindow->minimumSizeHint());
    const int x = std::clamp(subWindow->x(), 0, std::max(0, area.width() - size.width()));
    const int y = std::clamp(subWindow->y(), 0, std::max(0, area.height() - size.height()));
    subWindow->setGeometry(x, y, size.width(), size.height());
}

bool MainWindow::saveCurrentResult(const QString& chosenName, int quality)
{
    const QString fileName = withDefaultSuffix(chosenName);
    SubMainWindow* document = activeDocument();
    const Image image = document ? document->currentResult() : Image();
    // The input's profile and metadata are kept.
    ImageWriteOptions options;
    options.quality = quality;
    WriteTarget target;
    findWriteTarget(QFile::encodeName(fileName).toStdString(), target);
    if (target.writeProtected) {
        // The file dialog asked only whether to replace it; a file without write permission is asked about again.
        const auto answer = QMessageBox::question(
            this, tr("Save Image"), tr("%1 is write-protected. Replace it anyway?").arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
        options.replaceWriteProtected = true;
    }
    std::string warning;
    const std::string failure = writeImageFile(QFile::encodeName(fileName).toStdString(), image, options, &warning);
    if (!failure.empty()) {
        QMessageBox::warning(this, tr("Save Image"),
                             tr("Cannot save %1:\n%2").arg(QDir::toNativeSeparators(fileName),
                                                            QString::fromStdString(failure)));
        return false;
    }
    if (!warning.empty())
        QMessageBox::information(this, tr("Save Image"),
                                 tr("Saved %1, but:\n%2").arg(QDir::toNativeSeparators(fileName),
                                                               QString::fromStdString(warning)));
    if (document) {
        document->markCurrentResultSaved();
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
    const QPointer<SubMainWindow> document = activeDocument();
    QString path = document ? document->suggestedSavePath(saveFolder()) : QString();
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
        rememberSaveQuality(quality);
        if (QFileInfo::exists(path) && !confirmReplacing(this, path, document->sourcePath()))
            continue;
        if (saveCurrentResult(path, quality))
            return;
    }
}

void MainWindow::on_actionAbout_triggered()
{
    auto* dialog = new QDialog(this);
    Ui::AboutDialog form;
    form.setupUi(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void MainWindow::on_actionQuit_triggered()
{
    close();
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
    PendingResults pending;
    for (const QMdiSubWindow* subWindow : ui->mdiArea->subWindowList()) {
        if (const auto* document = qobject_cast<const SubMainWindow*>(subWindow->widget()))
            pending += document->pendingResults();
    }
    if (confirmDiscard(this, tr("Quit Zentavo"), pending))
        event->accept();
    else
        event->ignore();
}

void MainWindow::on_mdiArea_subWindowActivated(QMdiSubWindow*)
{
    updateActions();
}

void MainWindow::updateActions()
{
    // Save is available exactly when the visible tab of the active document is a finished result.
    const SubMainWindow* document = activeDocument();
    ui->actionSave_Image->setEnabled(document && !document->currentResult().empty());
    for (QAction* action : {ui->actionZoom_In, ui->actionZoom_Out, ui->actionFit, ui->actionActual_Size, ui->actionRun,
                             ui->actionPreview})
        action->setEnabled(document != nullptr);
    // Off when there is nothing to cancel, so that Escape reaches whatever else wants it.
    ui->actionCancel_Run->setEnabled(document && document->currentTabRunning());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFilesIn(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    for (const QString& fileName : localFilesIn(event->mimeData()))
        openDocument(fileName);
    event->acceptProposedAction();
}

SubMainWindow* MainWindow::activeDocument() const
{
    // The current sub-window stays set while a dialog has the focus.
    const QMdiSubWindow* subWindow = ui->mdiArea->currentSubWindow();
    return subWindow ? qobject_cast<SubMainWindow*>(subWindow->widget()) : nullptr;
}

