#include "imagewidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "displayimage.h"
#include "displaystate.h"
#include "imagelabel.h"
#include "imagescrollarea.h"
#include "ui_imagewidget.h"
#include "working_thread.h"

namespace {

constexpr int kPollIntervalMs = 100;
constexpr int kProgressBarMaximum = 1000;
constexpr float kZoomStep = 1.2f;
constexpr float kLargestScale = 5.0f;
constexpr float kSmallestScale = 0.2f;
const char* const kProgressFormat = "%p%";

} // namespace

ImageWidget::ImageWidget(DisplayState& display, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::ImageWidget>()), m_display(display),
      m_progress(std::make_shared<JobProgress>())
{
    ui->setupUi(this);
    ui->sca_imgArea->shareScrollPosition(&m_display);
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
    ui->lbl_param->setText(tr("Input Image"));
    hideProgress();
    setImage(toDisplayImage(image));
}

void ImageWidget::startJob(const QByteArray& imagePath, const RunParameters& parameters, const QImage& input)
{
    m_parameters = parameters;
    ui->lbl_param->setText(parameterText());
    ui->lbl_img->showText(tr("Generating..."));
    ui->lbl_img->setBeforeImage(input);
    repaint();

    timer = new QTimer(this);
    timer->setInterval(kPollIntervalMs);
    connect(timer, &QTimer::timeout, this, &ImageWidget::updateProgess);
    timer->start();

    workingThread = std::make_unique<WorkingThread>(imagePath, m_parameters, m_progress);
    running = true;
    m_clock.start();
    workingThread->start(QThread::InheritPriority);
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
    ui->lbl_zoom->setText(QString::asprintf("%.1fx", static_cast<double>(scale)));
    ui->btn_zoomOut->setEnabled(scale >= kSmallestScale);
    ui->btn_zoomIn->setEnabled(scale <= kLargestScale);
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
    if (!(scale < kLargestScale))
        return;
    m_display.displayScale = scale * kZoomStep;
    if (!running)
        showScaledImage();
    updateZoomControls();
}

void ImageWidget::zoomOut()
{
    const float scale = m_display.displayScale;
    if (!(scale > kSmallestScale))
        return;
    m_display.displayScale = scale / kZoomStep;
    if (!running)
        showScaledImage();
    updateZoomControls();
}

void ImageWidget::on_btn_zoomIn_clicked()
{
    zoomIn();
}

void ImageWidget::on_btn_zoomOut_clicked()
{
    zoomOut();
}

void ImageWidget::on_btn_cancel_clicked()
{
    cancelJob();
}

void ImageWidget::on_btn_compare_toggled(bool checked)
{
    ui->lbl_img->setComparing(checked);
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
}

void ImageWidget::finishJob()
{
    timer->stop();
    running = false;
    ui->pgb_progress->setValue(kProgressBarMaximum);
    const float runningTime = workingThread->runningTime();
    m_resultImage = workingThread->result();
    const QString error = workingThread->errorMessage();
    const bool cancelled = workingThread->wasCancelled();
    workingThread.reset(); // its run has returned; this only joins the thread

    ui->lbl_param->setText(parameterText());
    if (cancelled) {
        ui->lbl_img->showText(tr("Cancelled"));
    } else if (m_resultImage.empty()) {
        // A failed job shows its reason where the image would be.
        ui->lbl_img->showText(tr("The run failed: %1").arg(error));
    } else {
        ui->lbl_param->setText(parameterText() +
                               QString::asprintf("<br />Running time %.3fs", static_cast<double>(runningTime)));
        displayImage = toDisplayImage(m_resultImage);
        showScaledImage();
        restoreScrollPosition();
        ui->btn_compare->setVisible(ui->lbl_img->canCompare());
    }
    hideProgress();
    emit jobFinished();
}

void ImageWidget::hideProgress()
{
    ui->pgb_progress->hide();
    ui->btn_cancel->hide();
}

QString ImageWidget::parameterText() const
{
    return QString::asprintf("Zoom Factor = %.2f, Sigma = %.1f, Deconvolution Weight = %.3f, Iterations = %d",
                             static_cast<double>(m_parameters.zoomFactor), static_cast<double>(m_parameters.sigma),
                             static_cast<double>(m_parameters.wtDeconv), m_parameters.nIteration);
}
