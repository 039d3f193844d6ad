#include "submainwindow.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include "discardquestion.h"
#include "image_file.h"
#include "imagewidget.h"
#include "run_memory.h"
#include "ui_submainwindow.h"

namespace {

const QString kInputTabText = QStringLiteral("Input");

// The run the sliders allow that needs the most memory: the largest zoom, on
// the CPU. An image opens when it can be read and enlarged that far.
RunParameters largestRun()
{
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
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        slash = path.lastIndexOf(QLatin1Char('\\'));
    return path.mid(slash + 1);
}

// The text after the last "." anywhere in the path, in lower case; "unknown" without one.
QString fileTypePart(const QString& path)
{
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

} // namespace

SubMainWindow::SubMainWindow(bool gpuAvailable, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::SubMainWindow>())
{
    ui->setupUi(this);
    constexpr int kNameColumnWidth = 60;
    ui->tbl_info->setColumnWidth(0, kNameColumnWidth);
    ui->tbl_info->setColumnWidth(1, ui->tbl_info->width() - kNameColumnWidth - 2);
    // All four rows stay visible whatever the height of the font.
    ui->tbl_info->setMinimumHeight(ui->tbl_info->rowCount() * ui->tbl_info->rowHeight(0) +
                                   2 * ui->tbl_info->frameWidth());

    if (gpuAvailable) {
        parameters.processor = kProcessorGpu;
    } else {
        ui->rdb_cpu->setChecked(true);
        ui->rdb_gpu->setChecked(false);
        ui->rdb_gpu->setEnabled(false);
        parameters.processor = kProcessorCpu;
    }
}

SubMainWindow::~SubMainWindow() = default;

bool SubMainWindow::loadImage(const QString& fileName)
{
    setWindowTitle(fileName);
    const QByteArray path = QFile::encodeName(fileName);
    const std::uint64_t available = availableMemory();
    // A first limit from the header, so that an image too large for any run is never decoded to be refused.
    const auto maxPixels = static_cast<long long>(
        std::min<std::uint64_t>(available / kLargestRunBytesPerPixel, std::numeric_limits<long long>::max()));
    ImageReading input = readImageFile(path.toStdString(), {.maxPixels = maxPixels, .availableMemory = available});
    const cv::Mat& image = input.image.pixels;
    if (parentWidget())
        parentWidget()->resize(640, 480);

    const QString shownName = QDir::toNativeSeparators(fileName);
    const QString reason = tr("%1: %2.").arg(shownName, QString::fromStdString(input.error));
    switch (input.failure) {
    case ImageReadFailure::None:
        break;
    case ImageReadFailure::Unreadable:
        reportLoadProblem(tr("Error"), tr("Error while opening image file."), reason);
        return false;
    case ImageReadFailure::Damaged: // refused rather than shown with its missing part grey
        reportLoadProblem(tr("Damaged Image"), tr("The image file is damaged."), reason, QMessageBox::Warning);
        return false;
    case ImageReadFailure::TooLarge:
        reportLoadProblem(tr("Insufficient memory"), tr("Sorry, the image is too large."),
                          static_cast<long long>(input.size.width) * input.size.height > maxPixels
                              ? largestRunProblem(shownName, input.size, CV_8UC3, available)
                              : reason); // refused for the memory reading it needs, or by the decoder's own limit
        return false;
    }
    // Now that the pixels' depth and channels are known, the whole check.
    if (!checkRunFits(image.size(), largestRun(), available, {}, image.type()).empty()) {
        reportLoadProblem(tr("Insufficient memory"), tr("Sorry, the image is too large."),
                          largestRunProblem(shownName, image.size(), image.type(), available));
        return false;
    }
    if (!input.warning.empty())
        reportLoadProblem(tr("Damaged Metadata"), tr("The image opens without its damaged metadata."),
                          tr("%1: %2.").arg(shownName, QString::fromStdString(input.warning)), QMessageBox::Warning);
    imagePath = path;
    imageSize = image.size();
    imageType = image.type();
    inputMetadata = std::move(input.image.metadata);
    fillInformation(fileName, image);

    auto* view = new ImageWidget(display);
    view->showInput(image);
    inputPicture = view->shownImage();
    addTab(view, kInputTabText);
    return true;
}

QString SubMainWindow::largestRunProblem(const QString& shownName, cv::Size size, int pixelType,
                                        std::uint64_t available)
{
    const RunParameters run = largestRun();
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
    if (!view || view->resultImage().empty())
        return {};
    return {view->resultImage(), inputMetadata};
}

void SubMainWindow::markCurrentResultSaved()
{
    if (ImageWidget* view = viewAt(ui->tabs->currentIndex()))
        view->markResultSaved();
}

PendingResults SubMainWindow::pendingResults() const
{
    PendingResults pending;
    for (int index = 0; index < ui->tabs->count(); ++index)
        pending += pendingResultsOf(viewAt(index));
    return pending;
}

PendingResults SubMainWindow::pendingResultsOf(const ImageWidget* view)
{
    PendingResults pending;
    if (view && view->holdsUnsavedResult())
        pending.unsaved = 1;
    if (view && view->isRunning())
        pending.running = 1;
    return pending;
}

void SubMainWindow::zoomCurrentTab(ZoomStep step)
{
    ImageWidget* view = viewAt(ui->tabs->currentIndex());
    if (!view)
        return;
    if (step == ZoomStep::In)
        view->zoomIn();
    else
        view->zoomOut();
}

void SubMainWindow::closeEvent(QCloseEvent* event)
{
    if (confirmDiscard(this, tr("Close Document"), pendingResults()))
        event->accept();
    else
        event->ignore();
}

void SubMainWindow::fillInformation(const QString& fileName, const cv::Mat& image)
{
    QTableWidget* table = ui->tbl_info;
    table->setItem(0, 1, new QTableWidgetItem(fileNamePart(fileName)));
    table->setItem(1, 1, new QTableWidgetItem(fileTypePart(fileName)));
    table->setItem(2, 1, new QTableWidgetItem(QString::asprintf("%dpx", image.cols)));
    table->setItem(3, 1, new QTableWidgetItem(QString::asprintf("%dpx", image.rows)));
}

void SubMainWindow::on_hsl_zoomFactor_valueChanged(int value)
{
    parameters.zoomFactor = static_cast<float>(value / 100.0);
    ui->lbl_zoomFactorValue->setText(QString::asprintf("%.2f", static_cast<double>(parameters.zoomFactor)));

    ui->hsl_sigma->setValue(sigmaTenthsForZoom(parameters.zoomFactor));
    ui->hsl_wtDeconv->setValue(weightThousandthsForZoom(parameters.zoomFactor));
}

void SubMainWindow::on_hsl_nIteration_valueChanged(int value)
{
    parameters.nIteration = value;
    ui->lbl_nIterationValue->setText(QString::asprintf("%d", value));
}

void SubMainWindow::on_hsl_sigma_valueChanged(int value)
{
    parameters.sigma = static_cast<float>(value / 10.0);
    ui->lbl_sigmaValue->setText(QString::asprintf("%.1f", static_cast<double>(parameters.sigma)));
}

void SubMainWindow::on_hsl_wtDeconv_valueChanged(int value)
{
    parameters.wtDeconv = static_cast<float>(value / 1000.0);
    ui->lbl_wtDeconvValue->setText(QString::asprintf("%.3f", static_cast<double>(parameters.wtDeconv)));
}

void SubMainWindow::on_rdb_cpu_clicked()
{
    parameters.processor = kProcessorCpu;
}

void SubMainWindow::on_rdb_gpu_clicked()
{
    parameters.processor = kProcessorGpu;
}

void SubMainWindow::on_btn_run_clicked()
{
    const std::string memoryProblem = checkRunFits(imageSize, parameters, availableMemory(), {}, imageType);
    if (!memoryProblem.empty()) {
        QMessageBox::warning(this, tr("Insufficient memory"), QString::fromStdString(memoryProblem));
        return;
    }
    auto* view = new ImageWidget(display);
    ++resultCount;
    const char* processorName = parameters.processor == kProcessorCpu ? "CPU" : "GPU";
    const QString title = QString::asprintf("Result%d - %s", resultCount, processorName);
    connect(view, &ImageWidget::jobFinished, this, &SubMainWindow::currentResultChanged);
    addTab(view, title);
    view->startJob(imagePath, parameters, inputPicture);
    view->updateZoomControls();
}

void SubMainWindow::on_tabs_currentChanged(int index)
{
    if (!isVisible())
        return;
    emit currentResultChanged();
    ImageWidget* view = viewAt(index);
    if (!view)
        return;
    if (!view->isRunning())
        view->showScaledImage();
    view->updateZoomControls();
}

void SubMainWindow::on_tabs_tabCloseRequested(int index)
{
    // The input stays for the document's whole life; tabs move, so it is known by its text.
    if (ui->tabs->tabText(index) == kInputTabText)
        return;
    // Closing a running tab cancels its run, as its Cancel button does; a
    // finished result that was not saved is lost only if the user says so.
    PendingResults pending;
    pending.unsaved = pendingResultsOf(viewAt(index)).unsaved;
    if (!confirmDiscard(this, tr("Close Result"), pending))
        return;
    QWidget* page = ui->tabs->widget(index);
    ui->tabs->removeTab(index);
    delete page;
}

void SubMainWindow::addTab(ImageWidget* view, const QString& title)
{
    const int index = ui->tabs->addTab(view, title);
    // A screen reader says which tab a close button closes.
    for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        if (QWidget* closeButton = ui->tabs->tabBar()->tabButton(index, side))
            closeButton->setAccessibleName(tr("Close %1").arg(title));
    }
    ui->tabs->setCurrentIndex(ui->tabs->count() - 1);
}

ImageWidget* SubMainWindow::viewAt(int index) const
{
    return qobject_cast<ImageWidget*>(ui->tabs->widget(index));
}
