#include "imagewidget.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "accessibletext.h"
#include "comparecaptions.h"
#include "displayimage.h"
#include "displaystate.h"
#include "imagelabel.h"
#include "imagescrollarea.h"
#include "result_size.h"
#include "ui_imagewidget.h"
#include "working_thread.h"

namespace {

constexpr int kPollIntervalMs = 100;
constexpr int kProgressBarMaximum = 1000;
constexpr float kZoomStep = 1.2f;
constexpr float kLargestScale = 5.0f;
constexpr float kSmallestScale = 0.2f;

// The largest scale the zoom steps reach from 1.0 (1.2^9, about 5.16); Fit goes no further.
float largestStepScale()
{
    float scale = 1.0f;
    while (scale < kLargestScale)
        scale *= kZoomStep;
    return scale;
}
const char* const kProgressFormat = "%p%";

// "1.2x", "3.0x"; below 1 two significant digits, "0.83x", "0.17x", so that small steps stay apart.
QString magnificationText(float scale)
{
    if (scale >= 1.0f || scale <= 0.0f)
        return QString::asprintf("%.1fx", static_cast<double>(scale));
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(static_cast<double>(scale))));
    return QString::number(static_cast<double>(scale), 'f', decimals) + QLatin1Char('x');
}

// What the magnification shows, in pixels of the screen (device pixels where the desktop scales).
QString magnificationDescription(float scale)
{
    const QString base = QCoreApplication::translate("ImageWidget", "%1: %2 (100 % is one image pixel on one "
                                                                    "screen pixel)");
    if (scale >= 1.0f)
        return base.arg(magnificationText(scale),
                        QCoreApplication::translate("ImageWidget", "one image pixel on %1 x %1 screen pixels")
                            .arg(QString::number(static_cast<double>(scale), 'g', 2)));
    return base.arg(magnificationText(scale),
                    QCoreApplication::translate("ImageWidget", "%1 x %1 image pixels on one screen pixel")
                        .arg(QString::number(1.0 / static_cast<double>(scale), 'g', 2)));
}

} // namespace

ImageWidget::ImageWidget(DisplayState& display, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ImageWidget>()), m_display(display),
      m_progress(std::make_shared<JobProgress>())
{
    ui->setupUi(this);
    ui->sca_imgArea->shareScrollPosition(&m_display);
    new CompareCaptions(ui->lbl_img, ui->sca_imgArea); // owned by the image label
    // What the view shows changes with the bars, and with the viewport's size when nothing scrolls.
    for (const QScrollBar* bar : {ui->sca_imgArea->horizontalScrollBar(), ui->sca_imgArea->verticalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, &ImageWidget::visiblePartChanged);
        connect(bar, &QScrollBar::rangeChanged, this, &ImageWidget::visiblePartChanged);
    }
    ui->sca_imgArea->viewport()->installEventFilter(this);
}

ImageWidget::~ImageWidget()
{
    if (!workingThread)
        return;
    // Hand the job to the application object, then cancel it: the thread is
    // deleted when the job ends, or cancelled and awaited when the program
    // exits first.
    WorkingThread* orphan = workingThread.release();
    orphan->setParent(QCoreApplication::instance());
    connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
    orphan->cancel();
    // The done flag is raised before `finished` is emitted; a job already done
    // may have emitted it before the connection existed.
    if (orphan->isDone())
        orphan->deleteLater();
}

void ImageWidget::showInput(const cv::Mat& image)
{
    setShownText(ui->lbl_param, tr("Input Image"));
    hideProgress();
    setImage(toDisplayImage(image));
}

void ImageWidget::startJob(const QByteArray& imagePath, const RunParameters& parameters, const QImage& input,
                           const std::optional<FileFingerprint>& expectedSource, const RunLimits& limits,
                           const std::optional<PreviewRegion>& preview)
{
    m_parameters = parameters;
    m_preview = preview;
    if (preview) {
        m_expectedSize = QSize(preview->region.width, preview->region.height);
        ui->lbl_img->setBeforeImage(stretchedRegion(input, *preview));
    } else {
        if (!input.isNull()) {
            const cv::Size size = upsampledSize(cv::Size(input.width(), input.height()), parameters.zoomFactor);
            m_expectedSize = QSize(size.width, size.height);
        }
        ui->lbl_img->setBeforeImage(input);
    }
    setShownText(ui->lbl_param, preview ? parameterText() + QStringLiteral("<br />") + previewText() : parameterText());
    ui->lbl_img->showText(tr("Generating..."));
    repaint();

    timer = new QTimer(this);
    timer->setInterval(kPollIntervalMs);
    connect(timer, &QTimer::timeout, this, &ImageWidget::updateProgess);
    timer->start();

    std::optional<cv::Rect> region;
    if (preview)
        region = preview->region;
    workingThread =
        std::make_unique<WorkingThread>(imagePath, m_parameters, m_progress, expectedSource, limits, region);
    running = true;
    m_clock.start();
    workingThread->start(QThread::InheritPriority);
}

void ImageWidget::setForecast(const ProgressWork& work, std::optional<double> expectedSeconds)
{
    m_timeLeft = TimeLeftEstimator(work, expectedSeconds);
}

void ImageWidget::cancelJob()
{
    if (!running)
        return;
    workingThread->cancel();
    ui->btn_cancel->setEnabled(false);
    ui->lbl_img->showText(tr("Cancelling..."));
}

void ImageWidget::setImage(const QImage& image)
{
    displayImage = image;
    showScaledImage();
}

void ImageWidget::showScaledImage()
{
    if (!displayImage.isNull())
        ui->lbl_img->showImage(displayImage, m_display.displayScale);
}

void ImageWidget::updateZoomControls()
{
    const float scale = m_display.displayScale;
    setShownText(ui->lbl_zoom, magnificationText(scale));
    ui->lbl_zoom->setToolTip(magnificationDescription(scale));
    ui->btn_zoomOut->setEnabled(scale >= kSmallestScale);
    ui->btn_zoomIn->setEnabled(scale <= kLargestScale);
    ui->btn_fit->setEnabled(imageSize().isValid());
    restoreScrollPosition();
}

void ImageWidget::restoreScrollPosition()
{
    ui->sca_imgArea->scrollTo(m_display.scrollPosX, m_display.scrollPosY);
}

int ImageWidget::progressBarValue(const JobProgress& progress)
{
    // Tenths of a percent, so the bar's "%p%" shows whole percent.
    return static_cast<int>(10.0f * progress.overall());
}

void ImageWidget::zoomIn()
{
    const float scale = m_display.displayScale;
    if (scale < kLargestScale)
        setScale(scale * kZoomStep);
}

void ImageWidget::zoomOut()
{
    const float scale = m_display.displayScale;
    if (scale > kSmallestScale)
        setScale(scale / kZoomStep);
}

void ImageWidget::fitToView()
{
    const QSize image = imageSize();
    if (!image.isValid())
        return;
    // The room inside the viewport without scroll bars, once the image's
    // layout has its margins: an image of that size needs no scroll bars. The
    // scale counts device pixels.
    const QMargins margins = ui->horizontalLayout_2->contentsMargins();
    const QSizeF room = QSizeF(ui->sca_imgArea->maximumViewportSize().shrunkBy(margins)) * devicePixelRatioF();
    const float scale = std::min(static_cast<float>(std::floor(room.width())) / static_cast<float>(image.width()),
                                 static_cast<float>(std::floor(room.height())) / static_cast<float>(image.height()));
    // Never so small that a side vanishes.
    const float smallest = 1.0f / static_cast<float>(std::min(image.width(), image.height()));
    setScale(std::clamp(scale, smallest, largestStepScale()));
}

void ImageWidget::showActualSize()
{
    setScale(1.0f);
}

void ImageWidget::setScale(float scale)
{
    m_display.displayScale = scale;
    if (!running)
        showScaledImage();
    updateZoomControls();
}

QSize ImageWidget::imageSize() const
{
    if (!displayImage.isNull())
        return displayImage.size();
    return running ? m_expectedSize : QSize();
}

void ImageWidget::on_btn_zoomIn_clicked()
{
    zoomIn();
}

void ImageWidget::on_btn_zoomOut_clicked()
{
    zoomOut();
}

void ImageWidget::on_btn_fit_clicked()
{
    fitToView();
}

void ImageWidget::on_btn_actualSize_clicked()
{
    showActualSize();
}

void ImageWidget::on_btn_cancel_clicked()
{
    cancelJob();
}

void ImageWidget::on_btn_compare_toggled(bool checked)
{
    if (checked) {
        // The divider starts in the middle of what is visible, however wide the result.
        QWidget* viewport = ui->sca_imgArea->viewport();
        const QRect image(ui->lbl_img->mapTo(viewport, QPoint(0, 0)), ui->lbl_img->size());
        const QRect visible = image & viewport->rect();
        if (!visible.isEmpty())
            ui->lbl_img->moveDividerTo((visible.left() + visible.width() / 2.0) - image.left());
    }
    ui->lbl_img->setComparing(checked);
}

bool ImageWidget::canCompare() const
{
    return !running && ui->lbl_img->canCompare();
}

bool ImageWidget::isComparing() const
{
    return ui->lbl_img->isComparing();
}

void ImageWidget::setComparing(bool comparing)
{
    if (canCompare())
        ui->btn_compare->setChecked(comparing);
}

void ImageWidget::on_sca_imgArea_zoomInRequested()
{
    if (!running)
        zoomIn();
}

void ImageWidget::on_sca_imgArea_zoomOutRequested()
{
    if (!running)
        zoomOut();
}

void ImageWidget::updateProgess()
{
    if (workingThread->isDone()) {
        finishJob();
        return;
    }
    showProgress();
    timer->start();
}

void ImageWidget::showProgress()
{
    const float overall = m_progress->overall();
    ui->pgb_progress->setValue(progressBarValue(*m_progress));
    const double elapsed = static_cast<double>(m_clock.elapsed()) / 1000.0;
    m_timeLeft.observe(elapsed, overall);
    const std::optional<double> left = m_timeLeft.secondsLeft(elapsed);
    QString format = QString::fromLatin1(kProgressFormat);
    if (left)
        format += QStringLiteral(" - ") + QString::fromStdString(describeTimeLeft(*left));
    ui->pgb_progress->setFormat(format);
    exposeShownText(ui->pgb_progress, ui->pgb_progress->text());
}

void ImageWidget::finishJob()
{
    timer->stop();
    running = false;
    ui->pgb_progress->setValue(kProgressBarMaximum);
    m_runningTime = workingThread->runningTime();
    m_result = {workingThread->result(), workingThread->metadata()};
    const QString error = workingThread->errorMessage();
    const bool cancelled = workingThread->wasCancelled();
    workingThread.reset(); // its run has returned; this only joins the thread

    setShownText(ui->lbl_param, parameterText());
    if (cancelled) {
        ui->lbl_img->showText(tr("Cancelled"));
    } else if (m_result.empty()) {
        // A failed job shows its reason where the image would be.
        ui->lbl_img->showText(tr("The run failed: %1").arg(error));
    } else {
        // The result's own size (or the preview's region) under the parameters and the running time.
        const QString size = m_preview ? previewText()
                                       : QString::asprintf("%d x %d px", m_result.pixels.cols, m_result.pixels.rows);
        setShownText(ui->lbl_param,
                     parameterText() +
                         QString::asprintf("<br />Running time %.3fs<br />", static_cast<double>(m_runningTime)) +
                         size);
        displayImage = toDisplayImage(m_result.pixels);
        showScaledImage();
        restoreScrollPosition();
        ui->btn_compare->setVisible(ui->lbl_img->canCompare());
    }
    hideProgress();
    // Fit needs a picture; a failed or cancelled run has none. The rest of the
    // zoom bar, and the shared scroll position, are as they were.
    ui->btn_fit->setEnabled(imageSize().isValid());
    emit jobFinished();
}

void ImageWidget::hideProgress()
{
    ui->pgb_progress->hide();
    ui->btn_cancel->hide();
}

QRectF ImageWidget::visiblePart() const
{
    const QSizeF picture = ui->lbl_img->pictureSize();
    if (displayImage.isNull() || !ui->lbl_img->hasImage() || picture.isEmpty())
        return {};
    const QWidget* viewport = ui->sca_imgArea->viewport();
    const QRectF label(ui->lbl_img->mapTo(viewport, QPoint(0, 0)), picture);
    const QRectF visible = label & QRectF(viewport->rect());
    if (visible.isEmpty())
        return {};
    const double width = label.width();
    const double height = label.height();
    const QRectF shown((visible.x() - label.x()) / width, (visible.y() - label.y()) / height,
                       visible.width() / width, visible.height() / height);
    if (!m_preview)
        return shown;
    // A preview shows a part of the picture: the visible fractions are of that part.
    const QRectF part = pictureFraction(*m_preview);
    return {part.x() + shown.x() * part.width(), part.y() + shown.y() * part.height(), shown.width() * part.width(),
            shown.height() * part.height()};
}

QSize ImageWidget::screenful() const
{
    // The room inside the viewport once the image's layout has its margins,
    // in device pixels, which 100 % shows one image pixel in.
    const QWidget* viewport = ui->sca_imgArea->viewport();
    const QSize room = viewport->size().shrunkBy(ui->horizontalLayout_2->contentsMargins());
    return (QSizeF(room) * viewport->devicePixelRatioF()).toSize();
}

bool ImageWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->sca_imgArea->viewport() && event->type() == QEvent::Resize)
        emit visiblePartChanged();
    return QWidget::eventFilter(watched, event);
}

QString ImageWidget::previewText() const
{
    if (!m_preview)
        return {};
    const cv::Rect& region = m_preview->region;
    return tr("Preview of %1 x %2 px at (%3, %4) of %5 x %6 px")
        .arg(region.width)
        .arg(region.height)
        .arg(region.x)
        .arg(region.y)
        .arg(m_preview->resultSize.width)
        .arg(m_preview->resultSize.height);
}

QString ImageWidget::parameterText() const
{
    return QString::asprintf("Zoom Factor = %.2f, Sigma = %.1f, Deconvolution Weight = %.3f, Iterations = %d",
                             static_cast<double>(m_parameters.zoomFactor), static_cast<double>(m_parameters.sigma),
                             static_cast<double>(m_parameters.wtDeconv), m_parameters.nIteration);
}
