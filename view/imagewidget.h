#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <opencv2/core.hpp>

#include "file_fingerprint.h"
#include "image_file.h"
#include "job_progress.h"
#include "previewregion.h"
#include "run_limits.h"
#include "run_parameters.h"
#include "time_left.h"

struct DisplayState;
class QTimer;
class WorkingThread;
namespace Ui {
class ImageWidget;
}

// One tab of a document: the input image, or one run that shows its progress
// while its job works in the background and then its result. All views of a
// document share its DisplayState.
class ImageWidget : public QWidget {
    Q_OBJECT

public:
    explicit ImageWidget(DisplayState& display, QWidget* parent = nullptr);
    // A job still running is cancelled and left to finish on its own; it keeps
    // its progress record and is deleted once it ends.
    ~ImageWidget() override;

    // Shows an opened image (8 or 16 bits, BGR or BGRA) as the document's input; no job runs.
    void showInput(const cv::Mat& image);
    // Starts one run on the image file and polls it every 100 ms. `input` is the
    // document's picture, which Compare shows beside the result. With
    // `expectedSource`, the run enlarges the file only while its bytes are those
    // of that picture. With `preview`, it makes only that region of the result,
    // and Compare shows the same region of the input. A view is started at most once.
    void startJob(const QByteArray& imagePath, const RunParameters& parameters, const QImage& input = QImage(),
                  const std::optional<FileFingerprint>& expectedSource = std::nullopt, const RunLimits& limits = {},
                  const std::optional<PreviewRegion>& preview = std::nullopt);
    // How the next job's progress maps to its work, and how long it is expected
    // to take, for the time left it shows; before startJob.
    void setForecast(const ProgressWork& work, std::optional<double> expectedSeconds);
    // Asks the running job to stop; once it has, the view says "Cancelled".
    void cancelJob();

    void setImage(const QImage& image);
    // Redraws the image at the document's magnification.
    void showScaledImage();
    // Refreshes the magnification text, the zoom buttons' limits and the scroll position.
    void updateZoomControls();
    // Adopts the document's shared scroll position.
    void restoreScrollPosition();
    // One step of the shared magnification, within its limits.
    void zoomIn();
    void zoomOut();
    // The shared magnification that shows the whole image in the view, as large
    // as it fits (for a run, the size its result will have); then 100 %.
    void fitToView();
    void showActualSize();

    bool isRunning() const { return running; }
    // Compare: the input left of a divider, the result right of it, once both are there.
    bool canCompare() const;
    bool isComparing() const;
    void setComparing(bool comparing);
    // The region a preview makes; none for the input and for whole runs.
    const std::optional<PreviewRegion>& preview() const { return m_preview; }
    // The part of the picture the viewport shows, in fractions of the whole
    // picture's width and height (for a preview, of the whole result it is part
    // of); null when the view shows no picture.
    QRectF visiblePart() const;
    // The room the viewport has for the image, in device pixels: a screenful of image pixels at 100 %.
    QSize screenful() const;
    // Seconds the finished job took.
    float runningTime() const { return m_runningTime; }
    // The picture shown, unscaled; for a run, null until its result is there.
    const QImage& shownImage() const { return displayImage; }
    // The finished job's image as the job made it (8 or 16 bits, BGR or BGRA),
    // with the metadata of the file it read; empty for the input and for a
    // running, failed or cancelled job.
    const Image& result() const { return m_result; }
    const cv::Mat& resultImage() const { return m_result.pixels; }
    // The parameters of the run; those of the form for the input.
    const RunParameters& parameters() const { return m_parameters; }
    // A finished result that has not been written to a file.
    bool holdsUnsavedResult() const { return !m_result.empty() && !m_saved; }
    void markResultSaved() { m_saved = true; }
    // The file name Save suggests for this result, once one has been chosen for it.
    const QString& saveName() const { return m_saveName; }
    void reserveSaveName(const QString& name) { m_saveName = name; }

    // Progress bar value (0 to 1000) for a job's progress record.
    static int progressBarValue(const JobProgress& progress);

signals:
    // The job has ended, with a result, an error or cancelled.
    void jobFinished();
    // The part of the picture in view, or the viewport's size, may have changed.
    void visiblePartChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btn_zoomIn_clicked();
    void on_btn_zoomOut_clicked();
    void on_btn_fit_clicked();
    void on_btn_actualSize_clicked();
    void on_btn_cancel_clicked();
    void on_btn_compare_toggled(bool checked);
    // The wheel zooms like the buttons, but not while the job runs.
    void on_sca_imgArea_zoomInRequested();
    void on_sca_imgArea_zoomOutRequested();
    void updateProgess();

private:
    void showProgress();
    void finishJob();
    void hideProgress();
    void setScale(float scale);
    // The size of the image shown, or of the result a run will show; empty when neither is known.
    QSize imageSize() const;
    QString parameterText() const;
    // "Preview of 812 x 640 px at (1200, 800) of 8064 x 6048 px".
    QString previewText() const;

    std::unique_ptr<Ui::ImageWidget> ui;
    DisplayState& m_display;
    QTimer* timer = nullptr;
    Image m_result;
    RunParameters m_parameters;
    std::optional<PreviewRegion> m_preview;
    float m_runningTime = 0.0f;
    std::shared_ptr<JobProgress> m_progress;
    std::unique_ptr<WorkingThread> workingThread;
    bool running = false;
    bool m_saved = false;
    QString m_saveName;
    QImage displayImage;
    QSize m_expectedSize; // of the result a run will show
    QElapsedTimer m_clock;
    TimeLeftEstimator m_timeLeft;
};
