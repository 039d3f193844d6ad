/*
 * Manages one document window: an input tab, result and preview tabs, sliders for the run
 * parameters, and an Auto fitter. Every parameter change goes through updateFigures, which plans
 * the run for the image's size, type, parameters and limits and shows its memory and time;
 * updatePreviewFigures then follows for the region in view. Run and Preview first check, through
 * sourceUnchanged and readyToRun, that the file still holds the shown picture and that memory
 * suffices. They then open a new ImageWidget tab whose jobFinished feeds the shared run-time
 * estimate and the saved-state marks. Auto fits in the background after a delay set on
 * suggestionTimer, or in the foreground on demand, and keeps the outcome in suggestion, keyed by
 * zoom and goal.
 */
#include "submainwindow.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "accessibletext.h"
#include "autosuggestion.h"
#include "discardquestion.h"
#include "filesettings.h"
#include "image_file.h"
#include "imagewidget.h"
#include "parameterfitter.h"
#include "previewregion.h"
#include "result_size.h"
#include "resultname.h"
#include "resultsaving.h"
#include "run_forecast.h"
#include "run_memory.h"
#include "run_plan.h"
#include "run_time_estimate.h"
#include "runfigures.h"
#include "ui_submainwindow.h"

namespace {

// The input tab is recognised by this text when a tab is closed, so no result title may equal it.
const QString kInputTabText = QStringLiteral("Input");
// Whether Auto chooses the best values found, however long their run takes.
const QString kQualityFirstKey = QStringLiteral("auto/qualityFirst");
// A pause before Auto fits in the background, so that moving the zoom slider
// or opening several photos at once starts no fit for each step.
constexpr int kSuggestionDelayMilliseconds = 1000;

// The run the sliders allow that needs the most memory: the largest zoom, on
// the CPU. An image opens when it can be read and enlarged that far.
RunParameters largestRun()
{
    // With this zoom's default sigma and weight, the parameters form the worst-case run that
    // readInput and largestRunProblem check each image against.
    constexpr float kLargestZoom = 4.0f;
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = kLargestZoom;
    parameters.sigma = defaultSigmaForZoom(kLargestZoom);
    parameters.wtDeconv = defaultWeightForZoom(kLargestZoom);
    return parameters;
}

// Bytes per pixel of an 8-bit colour image and of its 16 times larger result:
// what the largest run needs at least, known from the header alone.
constexpr std::uint64_t kLargestRunBytesPerPixel = 3 + 16 * 3;

// The part after the last "/", else after the last "\", else all of it.
QString fileNamePart(const QString& path)
{
    // Both separators are tried, so a Windows path also shows only its file name. C:/pics/a.jpg
    // and C:\pics\a.jpg both give a.jpg; a bare name gives itself, since -1 + 1 is 0.
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = path.lastIndexOf(QLatin1Char('\\'));
    return path.mid(slash + 1);
}

// The text after the last "." anywhere in the path, in lower case; "unknown" without one.
QString fileTypePart(const QString& path)
{
    // photo.JPG gives "jpg"; only ASCII capitals are lowered.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("unknown");
    QString type = path.mid(dot + 1);
    for (QChar& c : type) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return type;
}

// The dot on the tab of a result that is not saved.
QIcon unsavedMark()
{
    // Drawn at twice the logical size with a matching device pixel ratio: a 32 x 32 pixmap shown
    // as 16 x 16, with an 8-unit orange dot centred at 8, 8.
    constexpr int kSide = 16;
    constexpr qreal kPixelRatio = 2.0; // sharp on scaled screens too
    QPixmap dot(QSize(kSide, kSide) * kPixelRatio);
    dot.setDevicePixelRatio(kPixelRatio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe0, 0x7a, 0x10));
    painter.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(dot);
}

// "CPU" or "GPU", as the tab of a run names it.
const char* processorName(const RunParameters& parameters)
{
    // Any value other than the CPU's counts as the GPU.
    return parameters.processor == kProcessorCpu ? "CPU" : "GPU";
}

} // namespace

// The estimator starts as the window's own and may be replaced by a shared one through
// shareRunTimes. The fitter and the timer are children, so they are deleted with the window.
SubMainWindow::SubMainWindow(bool gpuAvailable, const QString& gpuName, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SubMainWindow>()), runTimes(std::make_shared<RunTimeEstimator>()),
      fitter(new ParameterFitter(this)), suggestionTimer(new QTimer(this))
{
    ui->setupUi(this);
    {
        // The blocker keeps the restored choice from running the toggled handler, which would
        // write the setting back and cancel a fit.
        const QSignalBlocker quiet(ui->chk_autoBest);
        ui->chk_autoBest->setChecked(QSettings().value(kQualityFirstKey, false).toBool());
    }
    // Single-shot, and scheduleSuggestion restarts it, so each change within the delay pushes the
    // fit back and only the last change starts one.
    suggestionTimer->setSingleShot(true);
    suggestionTimer->setInterval(kSuggestionDelayMilliseconds);
    connect(suggestionTimer, &QTimer::timeout, this, &SubMainWindow::startSuggestion);
    // Each ended run asks for a suggestion again, because startSuggestion does nothing while a run
    // of the document is going.
    connect(this, &SubMainWindow::runEnded, this, &SubMainWindow::scheduleSuggestion);
    connect(fitter, &ParameterFitter::progressed, ui->pgb_auto, &QProgressBar::setValue);
    connect(fitter, &ParameterFitter::fitted, this, &SubMainWindow::fitEnded);
    connect(fitter, &ParameterFitter::failed, this, [this](const QString& reason) {
        // exchange reads and clears the flag in one step, so only a fit the user asked for through
        // Auto reports its failure, and only once.
        if (!std::exchange(applyWhenFitted, false))
            return; // a fit in the background says nothing of failing
        QMessageBox::warning(this, tr("Auto"),
                             tr("The parameters could not be fitted to %1: %2.")
                                 .arg(QDir::toNativeSeparators(QFile::decodeName(imagePath)), reason));
    });
    // Whatever ended the fit, the flag is cleared, the Auto button turns back from Cancel and the
    // suggestion line is redrawn.
    connect(fitter, &ParameterFitter::finished, this, [this] {
        applyWhenFitted = false;
        showFitting(false);
        showSuggestion();
    });
    constexpr int kNameColumnWidth = 60;
    ui->tbl_info->setColumnWidth(0, kNameColumnWidth);
    // The value column takes the rest of the table's width, less 2 pixels.
    ui->tbl_info->setColumnWidth(1, ui->tbl_info->width() - kNameColumnWidth - 2);
    // All four rows stay visible whatever the height of the font.
    ui->tbl_info->setMinimumHeight(ui->tbl_info->rowCount() * ui->tbl_info->rowHeight(0) +
                                   2 * ui->tbl_info->frameWidth());

    // The GPU name is shown only when there is one; an available GPU with an empty name still
    // becomes the default processor below.
    if (gpuAvailable && !gpuName.isEmpty()) {
        setShownText(ui->lbl_gpuName, tr("GPU: %1").arg(gpuName));
        ui->lbl_gpuName->setVisible(true);
        ui->rdb_gpu->setAccessibleName(tr("Run on the GPU, %1").arg(gpuName));
    }
    // Without a GPU, its button is disabled and the CPU is chosen. The figures are not computed
    // yet, since no image is open.
    if (gpuAvailable)
        parameters.processor = kProcessorGpu;
    else
        offerCpuOnly();
}

SubMainWindow::~SubMainWindow() = default;

void SubMainWindow::offerCpuOnly()
{
    // Both buttons and the parameter are set here because setChecked does not emit clicked, the
    // signal that on_rdb_cpu_clicked reacts to.
    ui->rdb_cpu->setChecked(true);
    ui->rdb_gpu->setChecked(false);
    ui->rdb_gpu->setEnabled(false);
    parameters.processor = kProcessorCpu;
    updateFigures();
}

void SubMainWindow::setRunLimits(const RunLimits& limits)
{
    // A change of limits or of estimator redraws the figures, because the plan and the time depend
    // on them.
    runLimits = limits;
    updateFigures();
}

void SubMainWindow::shareRunTimes(std::shared_ptr<RunTimeEstimator> estimator)
{
    runTimes = std::move(estimator);
    updateFigures();
}

void SubMainWindow::updateFigures()
{
    // Nothing is planned before an image is open; figuresPlan then stays empty and
    // updatePreviewFigures does nothing.
    if (imageSize.empty())
        return;
    // Memory is measured again at each change, so the figures follow what is free at that moment.
    const std::uint64_t available = availableMemory();
    // The plan is kept in figuresPlan, and the preview figures reuse it rather than plan again.
    figuresPlan = planRun(imageSize, imageType, parameters, runLimits, available);
    setShownText(ui->lbl_figures, runFiguresText(upsampledSize(imageSize, parameters.zoomFactor), *figuresPlan,
                                                 available, runTimes->estimateSeconds(*figuresPlan, parameters)));
    updatePreviewFigures();
}

void SubMainWindow::updatePreviewFigures()
{
    if (!figuresPlan)
        return;
    const cv::Rect region = previewRegion().region;
    // Unlike the run, whose seconds come from estimateSeconds, the preview's seconds are its
    // forecast work times the rate learnt for the chosen processor.
    const RunForecast forecast = forecastRegion(*figuresPlan, parameters, region, hasAlpha());
    setShownText(ui->lbl_previewFigures,
                 previewFiguresText(region.size(), forecast.work() * runTimes->rate(parameters.processor)));
}

PreviewRegion SubMainWindow::previewRegion() const
{
    // The region is chosen in result pixels, from the visible part of the picture and a screenful
    // of the current tab. When the current tab holds no ImageWidget, the input tab's screenful is
    // used.
    const cv::Size resultSize = upsampledSize(imageSize, parameters.zoomFactor);
    const ImageWidget* current = viewAt(ui->tabs->currentIndex());
    const QSize screenful = (current ? current : inputView)->screenful();
    return {previewRegionFor(visiblePicturePart(), resultSize, screenful), resultSize};
}

bool SubMainWindow::hasAlpha() const
{
    // Four channels are taken as having alpha; CV_MAT_CN reads the channel count from the OpenCV
    // type.
    return CV_MAT_CN(imageType) == 4;
}

bool SubMainWindow::loadImage(const QString& chosenName)
{
    // The title and the parent's size are set before reading, so they change even when the image
    // is refused and false is returned.
    setWindowTitle(chosenName);
    if (parentWidget())
        parentWidget()->resize(640, 480);
    fileName = chosenName;
    std::optional<ImageReading> input = readInput(fileName);
    if (!input)
        return false;
    // Created only after a successful read, so a refused file leaves no input tab.
    inputView = new ImageWidget(display);
    adoptInput(std::move(*input));
    addTab(inputView, kInputTabText);
    return true;
}

bool SubMainWindow::reopenImage()
{
    // The file is read again under the same checks as at opening; on failure the document keeps
    // the picture it showed.
    std::optional<ImageReading> input = readInput(fileName);
    if (!input)
        return false;
    adoptInput(std::move(*input));
    // The input tab comes to the front, so the newly read picture is what the user sees.
    ui->tabs->setCurrentWidget(inputView);
    return true;
}

std::optional<ImageReading> SubMainWindow::readInput(const QString& name)
{
    // With 5.1 GB free and 51 bytes per pixel, at most 100 million pixels pass. The min keeps a
    // very large free amount within long long.
    const std::uint64_t available = availableMemory();
    // A first limit from the header, so that an image too large for any run is never decoded to be refused.
    const auto maxPixels = static_cast<long long>(
        std::min<std::uint64_t>(available / kLargestRunBytesPerPixel, std::numeric_limits<long long>::max()));
    ImageReading input = readImageFile(QFile::encodeName(name).toStdString(),
                                       {.maxPixels = maxPixels, .availableMemory = available});
    const QString shownName = QDir::toNativeSeparators(name);
    const QString reason = tr("%1: %2.").arg(shownName, QString::fromStdString(input.error));
    // Each failure shows its own box and returns nothing; only None reaches the full memory check
    // below.
    switch (input.failure) {
    case ImageReadFailure::None:
        break;
    case ImageReadFailure::Unreadable:
        reportLoadProblem(tr("Error"), tr("Error while opening image file."), reason);
        return std::nullopt;
    case ImageReadFailure::Damaged: // refused rather than shown with its missing part grey
        reportLoadProblem(tr("Damaged Image"), tr("The image file is damaged."), reason, QMessageBox::Warning);
        return std::nullopt;
    case ImageReadFailure::TooLarge:
        // A size over the header limit is explained by the largest run's own memory report, with
        // the type taken as 8-bit colour, as in kLargestRunBytesPerPixel.
        reportLoadProblem(tr("Insufficient memory"), tr("Sorry, the image is too large."),
                          static_cast<long long>(input.size.width) * input.size.height > maxPixels
                              ? largestRunProblem(shownName, input.size, CV_8UC3, available)
                              : reason); // refused for the memory reading it needs, or by the decoder's own limit
        return std::nullopt;
    }
    // Now that the pixels' depth and channels are known, the whole check.
    if (!checkRunFits(input.image.pixels.size(), largestRun(), available, {}, input.image.pixels.type()).empty()) {
        reportLoadProblem(tr("Insufficient memory"), tr("Sorry, the image is too large."),
                          largestRunProblem(shownName, input.image.pixels.size(), input.image.pixels.type(),
                                            available));
        return std::nullopt;
    }
    return input;
}

void SubMainWindow::adoptInput(ImageReading input)
{
    const cv::Mat& image = input.image.pixels;
    // imagePath is the encoded form of fileName that jobs and the fitter receive. It stays empty
    // until an image is adopted, which Auto and scheduleSuggestion test.
    imagePath = QFile::encodeName(fileName);
    imageSize = image.size();
    imageType = image.type();
    openedSource = input.source;
    // sourceUnchanged later compares the file's modification time with this one.
    openedModified = QFileInfo(fileName).lastModified();
    fillInformation(fileName, image);
    // Said once, in the document, rather than in a box at every opening.
    showFileNotice(input.warning.empty() ? QString() : QString::fromStdString(input.warning) + QLatin1Char('.'));
    // inputPicture is what the view shows of the input, and each job started from this document
    // receives it.
    inputView->showInput(image);
    inputPicture = inputView->shownImage();
    updateFigures();
    fitter->cancel(); // a fit of the picture the file held before
    // The suggestion is dropped, so Auto fits the new picture instead of reapplying values fitted
    // to the old one.
    suggestion.reset();
    showSuggestion();
    scheduleSuggestion();
}

bool SubMainWindow::sourceUnchanged()
{
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Opening the file for reading is the first test; if it fails, the user is told the file may
    // have moved, and nothing runs.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox box(QMessageBox::Warning, tr("File Not Found"), tr("The image file can no longer be read."),
                        QMessageBox::Ok, this);
        box.setInformativeText(tr("%1: %2. It may have been moved, renamed or deleted since it was opened.")
                                   .arg(shownName, file.errorString()));
        box.exec();
        return false;
    }
    // A file of another length has changed. One of the same length and time is
    // taken as unchanged without reading it (the job compares the bytes it reads);
    // only a touched one is read here to compare its bytes.
    if (static_cast<std::uint64_t>(file.size()) == openedSource.size) {
        if (QFileInfo(file).lastModified() == openedModified)
            return true;
        const QByteArray bytes = file.readAll();
        if (fingerprintOf({bytes.constData(), static_cast<std::size_t>(bytes.size())}) == openedSource)
            return true;
    }
    QMessageBox box(QMessageBox::Question, tr("File Changed"), tr("The image file changed since it was opened."),
                    QMessageBox::Open | QMessageBox::Cancel, this);
    box.button(QMessageBox::Open)->setText(tr("Reopen"));
    box.setInformativeText(tr("%1 no longer holds the picture shown, so Run does not enlarge it. Reopen it to see "
                              "the picture it holds now, then press Run to enlarge that.")
                               .arg(shownName));
    box.setDefaultButton(QMessageBox::Open);
    // Reopened or not, the method returns false: the user presses Run again to enlarge the picture
    // read anew.
    if (box.exec() == QMessageBox::Open)
        reopenImage();
    return false;
}

QString SubMainWindow::largestRunProblem(const QString& shownName, cv::Size size, int pixelType,
                                        std::uint64_t available)
{
    const RunParameters run = largestRun();
    // The message names the largest zoom and gives the reason checkRunFits reports for this size
    // and pixel type.
    return tr("%1 is %2 x %3 pixels, too large to enlarge %4 times: %5.")
        .arg(shownName)
        .arg(size.width)
        .arg(size.height)
        .arg(static_cast<double>(run.zoomFactor))
        .arg(QString::fromStdString(checkRunFits(size, run, available, {}, pixelType)));
}

void SubMainWindow::reportLoadProblem(const QString& title, const QString& text, const QString& detail,
                                      QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    box.exec();
}

Image SubMainWindow::currentResult() const
{
    const ImageWidget* view = viewAt(ui->tabs->currentIndex());
    // When the current tab is not an ImageWidget, an empty Image is returned.
    return view ? view->result() : Image();
}

QString SubMainWindow::suggestedSavePath(const QString& folder)
{
    ImageWidget* view = viewAt(ui->tabs->currentIndex());
    // No name is suggested while the current tab has no finished result.
    if (!view || view->result().empty())
        return {};
    return savePathFor(view, folder);
}

QString SubMainWindow::savePathFor(ImageWidget* view, const QString& folder)
{
    // An empty folder means the input's own folder.
    const QDir dir(folder.isEmpty() ? QFileInfo(fileName).absolutePath() : folder);
    if (view->saveName().isEmpty()) {
        // Each result keeps the first name that no other result of the
        // document has and no file in the folder has.
        const cv::Mat& pixels = view->result().pixels;
        // The suffix follows the result's depth and size, so a 16-bit or very large result is not
        // offered a format that cannot hold it.
        const QString suffix = suggestedResultSuffix(fileName, pixels.depth() == CV_16U, pixels.size());
        QStringList taken;
        // Names already reserved by other tabs are collected; this view's own is empty here, since
        // the branch is taken only then.
        for (int index = 0; index < ui->tabs->count(); ++index) {
            if (const ImageWidget* other = viewAt(index))
                taken.append(other->saveName());
        }
        // Numbers count up from 1 until a name is free in both respects: if photo-x2.jpg is taken,
        // photo-x2-2.jpg is tried, then photo-x2-3.jpg.
        for (int number = 1;; ++number) {
            const QString name = suggestedResultName(fileName, view->parameters().zoomFactor,
                                                      view->preview().has_value(), suffix, number);
            if (!taken.contains(name) && !dir.exists(name)) {
                // The name is reserved on the view, so later calls return it unchanged without
                // looking in the folder again.
                view->reserveSaveName(name);
                break;
            }
        }
    }
    return dir.filePath(view->saveName());
}

void SubMainWindow::markCurrentResultSaved()
{
    if (ImageWidget* view = viewAt(ui->tabs->currentIndex())) {
        view->markResultSaved();
        showSavedState(view);
    }
}

PendingResults SubMainWindow::pendingResults() const
{
    PendingResults pending;
    // Tabs that are not ImageWidgets add nothing, since pendingResultsOf gives empty lists for
    // null.
    for (int index = 0; index < ui->tabs->count(); ++index)
        pending += pendingResultsOf(viewAt(index));
    return pending;
}

PendingResults SubMainWindow::pendingResultsOf(const ImageWidget* view) const
{
    PendingResults pending;
    // Each entry is the tab's title, such as Result2 - GPU, for the closing question.
    const QString name = view ? ui->tabs->tabText(ui->tabs->indexOf(view)) : QString();
    if (view && view->holdsUnsavedResult())
        pending.unsaved << name;
    if (view && view->isRunning())
        pending.running << name;
    return pending;
}

QString SubMainWindow::documentName() const
{
    return fileNamePart(fileName);
}

QList<ImageWidget*> SubMainWindow::unsavedViews() const
{
    QList<ImageWidget*> views;
    for (int index = 0; index < ui->tabs->count(); ++index) {
        // Only ImageWidget tabs whose holdsUnsavedResult is true are gathered.
        if (ImageWidget* view = viewAt(index); view && view->holdsUnsavedResult())
            views << view;
    }
    return views;
}

bool SubMainWindow::saveUnsavedResults()
{
    return saveResults(unsavedViews());
}

QString SubMainWindow::freeSavePathFor(ImageWidget* view)
{
    // A file that took the name since it was suggested is never replaced unasked: the result takes another.
    if (!view->saveName().isEmpty() && QFileInfo::exists(savePathFor(view, QString())))
        view->reserveSaveName(QString());
    // After a cleared name, savePathFor picks the next free one in the input's folder, so the
    // returned path names no file that existed at the time of the check.
    return savePathFor(view, QString());
}

bool SubMainWindow::saveResults(const QList<ImageWidget*>& views)
{
    ImageWriteOptions options;
    // Every result written in one call shares the chosen quality.
    options.quality = saveQuality();
    for (ImageWidget* view : views) {
        // Saving stops at the first failure and leaves later views unsaved; the false return lets
        // a close be refused.
        if (!writeResult(this, view->result(), freeSavePathFor(view), options))
            return false;
        view->markResultSaved();
        showSavedState(view);
    }
    return true;
}

QString SubMainWindow::saveNote(const QList<ImageWidget*>& views)
{
    QStringList names;
    // Calling freeSavePathFor here also reserves the names, so the note names the files that Save
    // then writes.
    for (ImageWidget* view : views)
        names << QFileInfo(freeSavePathFor(view)).fileName();
    return tr("Save writes %1 beside %2.").arg(names.join(QStringLiteral(", ")), documentName());
}

void SubMainWindow::showSavedState(ImageWidget* view)
{
    const int index = ui->tabs->indexOf(view);
    // A view that is no longer among the tabs has nothing to mark.
    if (index < 0)
        return;
    const bool unsaved = view->holdsUnsavedResult();
    // The icon, the tooltip and the accessible name all derive from the tab title, so a screen
    // reader also says "not saved".
    const QString title = ui->tabs->tabText(index);
    ui->tabs->setTabIcon(index, unsaved ? unsavedMark() : QIcon());
    ui->tabs->setTabToolTip(index, unsaved ? tr("%1: not saved").arg(title) : QString());
    ui->tabs->tabBar()->setAccessibleTabName(index, unsaved ? tr("%1, not saved").arg(title) : title);
}

void SubMainWindow::zoomCurrentTab(ZoomStep step)
{
    ImageWidget* view = viewAt(ui->tabs->currentIndex());
    if (!view)
        return;
    switch (step) {
    case ZoomStep::In:
        view->zoomIn();
        break;
    case ZoomStep::Out:
        view->zoomOut();
        break;
    case ZoomStep::Fit:
        view->fitToView();
        break;
    case ZoomStep::ActualSize:
        view->showActualSize();
        break;
    }
}

void SubMainWindow::run()
{
    // Menu commands click the buttons, so they go through the same slots as the buttons.
    ui->btn_run->click();
}

void SubMainWindow::preview()
{
    ui->btn_preview->click();
}

void SubMainWindow::autoFit()
{
    ui->btn_auto->click();
}

bool SubMainWindow::currentTabCanCompare() const
{
    const ImageWidget* view = viewAt(ui->tabs->currentIndex());
    return view && view->canCompare();
}

bool SubMainWindow::currentTabComparing() const
{
    const ImageWidget* view = viewAt(ui->tabs->currentIndex());
    return view && view->isComparing();
}

void SubMainWindow::setComparingInCurrentTab(bool comparing)
{
    if (ImageWidget* view = viewAt(ui->tabs->currentIndex()))
        view->setComparing(comparing);
}

bool SubMainWindow::currentTabRunning() const
{
    const ImageWidget* view = viewAt(ui->tabs->currentIndex());
    return view && view->isRunning();
}

void SubMainWindow::cancelCurrentRun()
{
    if (ImageWidget* view = viewAt(ui->tabs->currentIndex()))
        view->cancelJob();
}

void SubMainWindow::closeEvent(QCloseEvent* event)
{
    const QList<ImageWidget*> unsaved = unsavedViews();
    // The names of unsaved results are reserved before asking, so the question's note names the
    // files that SaveAll writes.
    switch (askBeforeClosing(this, tr("Close Document"), pendingResults(), saveNote(unsaved))) {
    case CloseAnswer::Close:
        event->accept();
        break;
    case CloseAnswer::SaveAll:
        // If any save fails, the event is refused and the document stays open.
        event->setAccepted(saveResults(unsaved));
        break;
    case CloseAnswer::Cancel:
        event->ignore();
        return;
    }
    // Only a window that really closes stops its pending suggestion and any fit, in the background
    // or not.
    if (event->isAccepted()) {
        suggestionTimer->stop();
        fitter->cancel();
    }
}

void SubMainWindow::fillInformation(const QString& fileName, const cv::Mat& image)
{
    QTableWidget* table = ui->tbl_info;
    // The rows are fixed as name, type, width and height, so the table in the form must have these
    // four rows.
    table->setItem(0, 1, new QTableWidgetItem(fileNamePart(fileName)));
    table->setItem(1, 1, new QTableWidgetItem(fileTypePart(fileName)));
    table->setItem(2, 1, new QTableWidgetItem(QString::asprintf("%dpx", image.cols)));
    table->setItem(3, 1, new QTableWidgetItem(QString::asprintf("%dpx", image.rows)));
}

void SubMainWindow::showFileNotice(const QString& notice)
{
    setShownText(ui->lbl_notice, notice);
    // An empty notice hides the label, so reopening a file without a warning removes the earlier
    // one.
    ui->lbl_notice->setVisible(!notice.isEmpty());
}

void SubMainWindow::on_hsl_zoomFactor_valueChanged(int value)
{
    fitter->cancel(); // it fits for the zoom it started with
    // The slider counts hundredths: 250 gives a zoom of 2.5, shown as 2.50.
    parameters.zoomFactor = static_cast<float>(value / 100.0);
    setShownText(ui->lbl_zoomFactorValue, QString::asprintf("%.2f", static_cast<double>(parameters.zoomFactor)));

    // Sigma and weight return to the defaults for the new zoom; when a value changes, its own
    // handler updates the parameters and figures as well.
    ui->hsl_sigma->setValue(sigmaTenthsForZoom(parameters.zoomFactor));
    ui->hsl_wtDeconv->setValue(weightThousandthsForZoom(parameters.zoomFactor));
    updateFigures();
    showSuggestion();
    // Only a zoom change schedules a new fit, since a suggestion is keyed by zoom and goal, and
    // the other sliders do not make it stale.
    scheduleSuggestion();
}

void SubMainWindow::on_hsl_nIteration_valueChanged(int value)
{
    // Changing iterations, sigma or weight only redraws the suggestion line, which hides Apply
    // once the sliders hold the suggestion.
    parameters.nIteration = value;
    setShownText(ui->lbl_nIterationValue, QString::asprintf("%d", value));
    updateFigures();
    showSuggestion();
}

void SubMainWindow::on_hsl_sigma_valueChanged(int value)
{
    // Tenths: 15 gives a sigma of 1.5.
    parameters.sigma = static_cast<float>(value / 10.0);
    setShownText(ui->lbl_sigmaValue, QString::asprintf("%.1f", static_cast<double>(parameters.sigma)));
    updateFigures();
    showSuggestion();
}

void SubMainWindow::on_hsl_wtDeconv_valueChanged(int value)
{
    // Thousandths: 250 gives a weight of 0.250.
    parameters.wtDeconv = static_cast<float>(value / 1000.0);
    setShownText(ui->lbl_wtDeconvValue, QString::asprintf("%.3f", static_cast<double>(parameters.wtDeconv)));
    updateFigures();
    showSuggestion();
}

void SubMainWindow::on_rdb_cpu_clicked()
{
    // Each choice of processor replans, since the plan and its time depend on the processor.
    parameters.processor = kProcessorCpu;
    updateFigures();
}

void SubMainWindow::on_rdb_gpu_clicked()
{
    parameters.processor = kProcessorGpu;
    updateFigures();
}

std::optional<RunPlan> SubMainWindow::readyToRun(RunExtent extent)
{
    // The file check comes first, so a changed file never reaches planning.
    if (!sourceUnchanged())
        return std::nullopt;
    const std::uint64_t available = availableMemory();
    // The plan is made again with memory measured now, not taken from figuresPlan.
    RunPlan plan = planRun(imageSize, imageType, parameters, runLimits, available);
    // A preview needs the memory of its few tiles only; its job checks what it can.
    const std::string memoryProblem = extent == RunExtent::Whole ? checkPlanFits(plan, available) : std::string();
    if (!memoryProblem.empty()) {
        QMessageBox::warning(this, tr("Insufficient memory"), QString::fromStdString(memoryProblem));
        return std::nullopt;
    }
    return plan;
}

void SubMainWindow::on_btn_run_clicked()
{
    // A fit in the background would take the run's cores; it starts again when the run has ended.
    stopBackgroundFit();
    // The plan the job will follow, so that its time teaches the estimate.
    const std::optional<RunPlan> plan = readyToRun(RunExtent::Whole);
    if (!plan)
        return;
    // Each run gets its own tab and a count for its title: the third run on the GPU is Result3 -
    // GPU.
    auto* view = new ImageWidget(display);
    view->setForecast(forecastRun(*plan, parameters).progressWork(), runTimes->estimateSeconds(*plan, parameters));
    ++resultCount;
    const QString title = QString::asprintf("Result%d - %s", resultCount, processorName(parameters));
    // The plan is copied into the lambda because the optional ends with this method. An empty
    // result records no time.
    connect(view, &ImageWidget::jobFinished, this, [this, view, plan = *plan] {
        if (!view->result().empty()) {
            runTimes->recordRun(plan, view->parameters(), view->runningTime());
            updateFigures();
        }
    });
    connect(view, &ImageWidget::jobFinished, this, [this, view] { showSavedState(view); });
    connect(view, &ImageWidget::jobFinished, this, &SubMainWindow::currentResultChanged);
    // runEnded leads to scheduleSuggestion, which restarts the background fit stopped above.
    connect(view, &ImageWidget::jobFinished, this, &SubMainWindow::runEnded);
    addTab(view, title);
    // The job receives the fingerprint taken at opening, so it can compare the bytes it reads with
    // the shown picture.
    view->startJob(imagePath, parameters, inputPicture, openedSource, runLimits);
    view->updateZoomControls();
    emit currentResultChanged(); // the current tab now runs
}

void SubMainWindow::on_btn_preview_clicked()
{
    stopBackgroundFit();
    // The region is taken before the new tab covers the view it is seen in.
    const PreviewRegion region = previewRegion();
    const std::optional<RunPlan> plan = readyToRun(RunExtent::Region);
    if (!plan)
        return;
    // One preview at a time: a newer one replaces one still running, whose job
    // is cancelled and whose memory goes with its tab.
    for (int index = ui->tabs->count() - 1; index >= 0; --index) {
        ImageWidget* earlier = viewAt(index);
        if (earlier && earlier->preview() && earlier->isRunning()) {
            ui->tabs->removeTab(index);
            delete earlier;
        }
    }
    auto* view = new ImageWidget(display);
    const RunForecast forecast = forecastRegion(*plan, parameters, region.region, hasAlpha());
    // Like the preview figures, the time is the region's forecast work times the processor's rate.
    view->setForecast(forecast.progressWork(), forecast.work() * runTimes->rate(parameters.processor));
    ++previewCount;
    const QString title = QString::asprintf("Preview%d - %s", previewCount, processorName(parameters));
    connect(view, &ImageWidget::jobFinished, this, [this, view] { showSavedState(view); });
    // A preview teaches the estimate as a run does, by the share of the run's work it did.
    const double runShare = forecast.work() / forecastRun(*plan, parameters).work();
    connect(view, &ImageWidget::jobFinished, this, [this, view, plan = *plan, runShare] {
        if (view->result().empty())
            return;
        // A screenful, shown as one: at 100 %, when it is in view.
        if (ui->tabs->currentWidget() == view)
            view->showActualSize();
        // Previews shorter than the estimator's shortest recorded time are not recorded, nor is
        // one with no share of the work; a zero share would also divide by zero.
        if (view->runningTime() >= RunTimeEstimator::kShortestRecordedSeconds && runShare > 0.0) {
            runTimes->recordRun(plan, view->parameters(), view->runningTime() / runShare);
            updateFigures();
        }
    });
    connect(view, &ImageWidget::jobFinished, this, &SubMainWindow::currentResultChanged);
    connect(view, &ImageWidget::jobFinished, this, &SubMainWindow::runEnded);
    addTab(view, title);
    // Unlike a run, the job receives the region with its result size.
    view->startJob(imagePath, parameters, inputPicture, openedSource, runLimits, region);
    view->updateZoomControls();
    emit currentResultChanged(); // the current tab now runs
}

QRectF SubMainWindow::visiblePicturePart() const
{
    const ImageWidget* current = viewAt(ui->tabs->currentIndex());
    // The current tab's visible part comes first, then the input's, then the unit rectangle, so a
    // new tab or one with no picture still yields a region.
    QRectF part = current ? current->visiblePart() : QRectF();
    if (part.isEmpty() && inputView)
        part = inputView->visiblePart();
    return part.isEmpty() ? QRectF(0.0, 0.0, 1.0, 1.0) : part;
}

void SubMainWindow::on_btn_auto_clicked()
{
    // While a foreground fit runs, the button reads Cancel, so a click cancels it. A background
    // fit leaves the button as Auto, and the click goes on below.
    if (fitter->isRunning() && !fitter->inBackground()) {
        fitter->cancel();
        return;
    }
    if (imagePath.isEmpty())
        return;
    // A suggestion already fitted for this zoom and goal is applied at once, without fitting
    // again.
    if (suggestionIsCurrent()) {
        showFittedParameters(suggestion->outcome.chosen);
        return;
    }
    // The timer is stopped so that no background fit starts during this one; applyWhenFitted makes
    // fitEnded move the sliders.
    suggestionTimer->stop();
    startFit(false);
    applyWhenFitted = true;
    showFitting(true);
    showSuggestion();
}

void SubMainWindow::on_btn_applyAuto_clicked()
{
    // The button is shown only for a current suggestion; see showSuggestion.
    if (suggestion)
        showFittedParameters(suggestion->outcome.chosen);
}

void SubMainWindow::on_chk_autoBest_toggled(bool checked)
{
    // Only a background fit is cancelled. A foreground fit runs on, and its outcome is kept under
    // the goal it started with.
    QSettings().setValue(kQualityFirstKey, checked);
    if (fitter->inBackground())
        fitter->cancel();
    showSuggestion();
    scheduleSuggestion();
}

void SubMainWindow::setAutoSuggestionDelay(int milliseconds)
{
    suggestionTimer->setInterval(milliseconds);
    // A waiting timer is restarted, so the new delay counts from now.
    if (suggestionTimer->isActive())
        suggestionTimer->start();
}

FitGoal SubMainWindow::autoGoal() const
{
    return ui->chk_autoBest->isChecked() ? FitGoal::BestQuality : FitGoal::QuickNearBest;
}

bool SubMainWindow::slidersHold(const LatticePoint& point) const
{
    // The sliders hold tenths and thousandths as integers, compared directly with the lattice
    // point's, so no float rounding enters.
    return ui->hsl_sigma->value() == point.sigmaTenths && ui->hsl_wtDeconv->value() == point.weightThousandths &&
           ui->hsl_nIteration->value() == point.iterations;
}

bool SubMainWindow::suggestionIsCurrent() const
{
    // Both zooms come from parameters.zoomFactor, which is set from the same slider value, so
    // exact equality holds for an unchanged zoom.
    return suggestion && suggestion->zoomFactor == parameters.zoomFactor && suggestion->goal == autoGoal();
}

void SubMainWindow::startFit(bool inBackground)
{
    fitter->start(imagePath, parameters.zoomFactor, autoGoal(), inBackground);
    // Zoom and goal are recorded at the start, so an outcome is kept under what it was fitted for
    // even if the slider or the box changed meanwhile.
    fittingZoom = parameters.zoomFactor;
    fittingGoal = autoGoal();
}

void SubMainWindow::stopBackgroundFit()
{
    suggestionTimer->stop();
    if (fitter->inBackground())
        fitter->cancel();
}

void SubMainWindow::scheduleSuggestion()
{
    // No fit is scheduled before an image is open, for a suggestion that is still current, or
    // while any fit runs.
    if (imagePath.isEmpty() || suggestionIsCurrent() || fitter->isRunning())
        return;
    suggestionTimer->start();
}

void SubMainWindow::startSuggestion()
{
    // A run of this document comes first; its end asks again.
    if (!pendingResults().running.isEmpty() || fitter->isRunning())
        return;
    // A background fit never moves the sliders, because applyWhenFitted is false whenever no
    // foreground fit runs.
    startFit(true);
    showSuggestion();
}

void SubMainWindow::fitEnded(const FitOutcome& outcome)
{
    // Kept under the zoom and goal the fit started with, so suggestionIsCurrent rejects it if
    // either has changed since.
    suggestion = AutoSuggestion{fittingZoom, fittingGoal, outcome};
    if (std::exchange(applyWhenFitted, false))
        showFittedParameters(outcome.chosen);
}

void SubMainWindow::showSuggestion()
{
    QString text;
    QString detail;
    bool applicable = false;
    // A running background fit takes the line. A foreground fit leaves it empty and shows the
    // progress bar instead.
    if (fitter->inBackground()) {
        text = tr("Auto is trying values on this photo in the background…");
    } else if (suggestionIsCurrent()) {
        text = autoSuggestionText(suggestion->outcome);
        detail = autoSuggestionDetail(suggestion->outcome);
        // Once applied, there is nothing left to apply until a slider moves.
        applicable = suggestion->outcome.fromPhoto && !slidersHold(suggestion->outcome.chosen);
    }
    setShownText(ui->lbl_autoSuggestion, text);
    ui->lbl_autoSuggestion->setToolTip(detail);
    ui->lbl_autoSuggestion->setVisible(!text.isEmpty());
    ui->btn_applyAuto->setVisible(applicable);
}

void SubMainWindow::showFitting(bool fitting)
{
    ui->btn_auto->setText(fitting ? tr("Cancel") : tr("Auto"));
    ui->btn_auto->setAccessibleName(fitting ? tr("Cancel fitting the parameters")
                                            : tr("Auto: fit sigma, weight and iterations to this photo"));
    ui->pgb_auto->setVisible(fitting);
}

void SubMainWindow::showFittedParameters(const LatticePoint& chosen)
{
    const struct {
        QSlider* slider;
        int value;
    } moves[] = {
        {ui->hsl_sigma, chosen.sigmaTenths},
        {ui->hsl_wtDeconv, chosen.weightThousandths},
        {ui->hsl_nIteration, chosen.iterations},
    };
    for (const auto& move : moves) {
        // Each range is widened first because QSlider clamps setValue to its range; a fitted value
        // outside it would otherwise be cut to the nearer end.
        move.slider->setMinimum(std::min(move.slider->minimum(), move.value));
        move.slider->setMaximum(std::max(move.slider->maximum(), move.value));
        // Each setValue runs the slider's handler, so the parameters, figures and suggestion
        // follow.
        move.slider->setValue(move.value);
    }
    ui->setSliderToolTips();
}

void SubMainWindow::on_tabs_currentChanged(int index)
{
    // Preview figures are redrawn even while the window is hidden, because the region depends on
    // the new tab's view.
    updatePreviewFigures(); // of what this tab shows
    if (!isVisible())
        return;
    emit currentResultChanged();
    ImageWidget* view = viewAt(index);
    if (!view)
        return;
    // A view is rescaled only when no job is running in it.
    if (!view->isRunning())
        view->showScaledImage();
    view->updateZoomControls();
}

void SubMainWindow::on_tabs_tabCloseRequested(int index)
{
    // The input stays for the document's whole life; tabs move, so it is known by its text.
    if (ui->tabs->tabText(index) == kInputTabText)
        return;
    // A finished result that was not saved, or a run that has not finished, is
    // lost only if the user says so.
    ImageWidget* view = viewAt(index);
    // Only this tab's result is offered for saving, so the question names just its file.
    const QList<ImageWidget*> unsaved = view && view->holdsUnsavedResult() ? QList<ImageWidget*>{view}
                                                                           : QList<ImageWidget*>{};
    switch (askBeforeClosing(this, tr("Close Result"), pendingResultsOf(view), saveNote(unsaved))) {
    case CloseAnswer::Close:
        break;
    case CloseAnswer::SaveAll:
        // A failed save keeps the tab open.
        if (!saveResults(unsaved))
            return;
        break;
    case CloseAnswer::Cancel:
        return;
    }
    // removeTab does not delete the page, so it is deleted right after.
    QWidget* page = ui->tabs->widget(index);
    ui->tabs->removeTab(index);
    delete page;
}

void SubMainWindow::addTab(ImageWidget* view, const QString& title)
{
    // Preview makes what the current tab shows; its figures follow the view.
    connect(view, &ImageWidget::visiblePartChanged, this, [this, view] {
        // Only scrolling in the current tab changes the preview figures.
        if (ui->tabs->currentWidget() == view)
            updatePreviewFigures();
    });
    const int index = ui->tabs->addTab(view, title);
    // Depending on the style, the close button sits on either side, so both sides are checked.
    for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        QWidget* closeButton = ui->tabs->tabBar()->tabButton(index, side);
        if (!closeButton)
            continue;
        // The input stays for the document's whole life: no button offers to close it.
        if (view == inputView) {
            // The bar gives the button up first, and deleteLater frees it once control returns to
            // the event loop.
            ui->tabs->tabBar()->setTabButton(index, side, nullptr);
            closeButton->deleteLater();
            continue;
        }
        // A screen reader says which tab a close button closes.
        closeButton->setAccessibleName(tr("Close %1").arg(title));
    }
    // Each new tab becomes current, so a run or preview shows at once and on_tabs_currentChanged
    // follows.
    ui->tabs->setCurrentIndex(ui->tabs->count() - 1);
}

ImageWidget* SubMainWindow::viewAt(int index) const
{
    // Gives null for an index with no page or for a page that is not an ImageWidget, and callers
    // test for that null.
    return qobject_cast<ImageWidget*>(ui->tabs->widget(index));
}
