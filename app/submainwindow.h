#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMessageBox>
#include <QWidget>
#include <opencv2/core.hpp>

#include "available_memory.h"
#include "discardquestion.h"
#include "displaystate.h"
#include "image_file.h"
#include "parameter_fit.h"
#include "previewregion.h"
#include "run_limits.h"
#include "run_parameters.h"
#include "run_plan.h"

class ImageWidget;
class ParameterFitter;
class RunTimeEstimator;
class QCloseEvent;
class QTimer;
namespace Ui {
class SubMainWindow;
}

// The document window of one opened image: the parameter panel, the Run
// button, the image information and a tab per view ("Input" and one per run).
class SubMainWindow : public QWidget {
    Q_OBJECT

public:
    // Without a usable GPU the CPU is chosen and the GPU cannot be; with one,
    // the GPU choice names `gpuName`, the device it runs on, when given.
    explicit SubMainWindow(bool gpuAvailable, const QString& gpuName = QString(), QWidget* parent = nullptr);
    ~SubMainWindow() override;

    // Reads the image and shows it in the "Input" tab. On failure it has told
    // the user why and returns false; the caller then discards the window.
    bool loadImage(const QString& fileName);
    // Reads the file again and shows what it holds now in the "Input" tab;
    // results already made stay. On failure it has told the user why, and the
    // document keeps the picture it had.
    bool reopenImage();

    // The finished result in the current tab with the metadata of the file it
    // was made from; empty when the current tab is the input, a running job or a failed one.
    Image currentResult() const;
    // The file the document was opened from, as chosen.
    const QString& sourcePath() const { return fileName; }
    // Where the current result is suggested to be saved: in `folder` (beside
    // the input when empty), named after the input and the zoom, in the
    // input's format where it holds the result, under a name of its own among
    // the document's results and the folder's files. Empty without a result.
    QString suggestedSavePath(const QString& folder = QString());
    // The current tab's result has been written to a file: closing it loses nothing.
    void markCurrentResultSaved();
    // The finished results not saved and the runs still going, in every tab, named by their tabs.
    PendingResults pendingResults() const;
    // Writes every unsaved result beside the input under its suggested name
    // (another when a file has it), JPEG and WebP at the quality Save last
    // used; false, after telling the user, when one cannot be written.
    bool saveUnsavedResults();
    // The name of the opened file without its folder, as the information table shows it.
    QString documentName() const;
    const RunParameters& runParameters() const { return parameters; }
    // Where opening and Run learn how much memory is available; tests put in their own figure.
    void setAvailableMemorySource(std::function<std::uint64_t()> source)
    {
        availableMemory = std::move(source);
    }

    // Tiles of the size tests choose, for runs, previews and the figures; else the machine's.
    void setRunLimits(const RunLimits& limits);
    // Where the time a run will take is estimated and what finished runs teach is kept;
    // shared with the other documents.
    void shareRunTimes(std::shared_ptr<RunTimeEstimator> estimator);

    // Chooses the CPU and no longer offers the GPU (it was turned off).
    void offerCpuOnly();
    // How long after the photo opens, or the zoom or Auto's goal changes,
    // Auto starts fitting in the background; tests shorten it.
    void setAutoSuggestionDelay(int milliseconds);

    enum class ZoomStep { In, Out, Fit, ActualSize };
    // Changes the magnification from the current tab, as its buttons do.
    void zoomCurrentTab(ZoomStep step);
    // Presses Run.
    void run();
    // Presses Preview.
    void preview();
    // Presses Auto.
    void autoFit();
    // Compare in the current tab: whether it can, whether it does, and turning it on or off.
    bool currentTabCanCompare() const;
    bool currentTabComparing() const;
    void setComparingInCurrentTab(bool comparing);
    // The current tab's run: whether it is going, and stopping it.
    bool currentTabRunning() const;
    void cancelCurrentRun();

signals:
    // The current tab changed or a job ended, so whether Save applies may have changed.
    void currentResultChanged();
    // A run of this document ended, with a result, an error or cancelled.
    void runEnded();

protected:
    // Asks before unsaved results or running jobs are thrown away.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void on_hsl_zoomFactor_valueChanged(int value);
    void on_hsl_nIteration_valueChanged(int value);
    void on_hsl_sigma_valueChanged(int value);
    void on_hsl_wtDeconv_valueChanged(int value);
    void on_rdb_cpu_clicked();
    void on_rdb_gpu_clicked();
    void on_btn_run_clicked();
    void on_btn_preview_clicked();
    void on_btn_auto_clicked();
    void on_btn_applyAuto_clicked();
    void on_chk_autoBest_toggled(bool checked);
    void on_tabs_currentChanged(int index);
    void on_tabs_tabCloseRequested(int index);

private:
    ImageWidget* viewAt(int index) const;
    // Shows the result size, memory and time of a run with the current
    // parameters, and those of a preview.
    void updateFigures();
    // Shows the size and time of a preview of what the current tab shows.
    void updatePreviewFigures();
    // What Preview would make now: what the current tab shows, at most a screenful.
    PreviewRegion previewRegion() const;
    bool hasAlpha() const;
    enum class RunExtent { Whole, Region };
    // The plan of the run the parameters ask for; none, after telling the user
    // why, when the file, or for a whole run the memory, cannot serve it.
    std::optional<RunPlan> readyToRun(RunExtent extent);
    // The part of the picture the current tab shows, in fractions of its size;
    // the input's when the current tab shows no picture.
    QRectF visiblePicturePart() const;
    // Adds a tab and makes it current.
    void addTab(ImageWidget* view, const QString& title);
    PendingResults pendingResultsOf(const ImageWidget* view) const;
    // Where `view`'s result is suggested to be saved, in `folder`, else beside the input: the name it was given
    // first, which no other result of the document has and no file in the folder had.
    QString savePathFor(ImageWidget* view, const QString& folder);
    // Beside the input, under a name no file has now.
    QString freeSavePathFor(ImageWidget* view);
    bool saveResults(const QList<ImageWidget*>& views);
    // "Save writes photo-x2.png beside photo.png."
    QString saveNote(const QList<ImageWidget*>& views);
    QList<ImageWidget*> unsavedViews() const;
    // Marks a tab whose result is not saved with a dot, which its tool tip and screen readers name.
    void showSavedState(ImageWidget* view);
    // Reads the file, or tells the user why it cannot be opened and returns none.
    std::optional<ImageReading> readInput(const QString& fileName);
    // Makes a successful reading the document's input.
    void adoptInput(ImageReading input);
    // True when the file still holds the picture opened; otherwise tells the
    // user and, for a changed file, offers to reopen it.
    bool sourceUnchanged();
    void fillInformation(const QString& fileName, const cv::Mat& image);
    // What the user should know about the file (metadata that was damaged), under its information; none hides it.
    void showFileNotice(const QString& notice);
    // Why an image of `size` and `pixelType` cannot open: its largest run does not fit.
    static QString largestRunProblem(const QString& shownName, cv::Size size, int pixelType,
                                     std::uint64_t available);
    // Moves the sliders to what Auto found, widening their ranges where they do not reach it.
    void showFittedParameters(const LatticePoint& chosen);
    // Auto turns into a Cancel button with a progress bar while it fits.
    void showFitting(bool fitting);
    // What Auto aims at: the quickest run near the best values, or the best.
    FitGoal autoGoal() const;
    // Whether Auto's suggestion is there for the current zoom and goal.
    bool suggestionIsCurrent() const;
    // Whether the sigma, weight and iterations sliders stand at `point`.
    bool slidersHold(const LatticePoint& point) const;
    // Fits for the current zoom and goal, in the background or on request.
    void startFit(bool inBackground);
    // Stops a fit in the background and one about to start, so that a run has the cores.
    void stopBackgroundFit();
    // Auto fits in the background, after a pause, unless its suggestion for the
    // current zoom and goal is there, a fit runs, or a run of this document does.
    void scheduleSuggestion();
    void startSuggestion();
    // Shows Auto's suggestion for the current zoom and goal beside the
    // figures, or that it is fitting in the background, or nothing.
    void showSuggestion();
    void fitEnded(const FitOutcome& outcome);
    // A box whose informative text names the file and the reason.
    void reportLoadProblem(const QString& title, const QString& text, const QString& detail,
                           QMessageBox::Icon icon = QMessageBox::Information);

    std::unique_ptr<Ui::SubMainWindow> ui;
    RunParameters parameters;
    QString fileName; // as chosen, for the title, the information and the messages
    QByteArray imagePath;
    cv::Size imageSize;
    int imageType = CV_8UC3;
    FileFingerprint openedSource; // the bytes the input was read from; each run enlarges only these
    QDateTime openedModified;     // the file's modification time when it was read
    std::function<std::uint64_t()> availableMemory = [] { return availableMemoryBytes(); };
    ImageWidget* inputView = nullptr; // the "Input" tab, which cannot be closed
    QImage inputPicture;              // the input as shown, for Compare
    DisplayState display;
    int resultCount = 0;
    int previewCount = 0; // previews are numbered apart from results
    RunLimits runLimits;
    std::optional<RunPlan> figuresPlan; // of the run the figures describe
    std::shared_ptr<RunTimeEstimator> runTimes;
    ParameterFitter* fitter;
    // What Auto found for the photo, for a zoom and goal; the sliders keep
    // their values until the user applies it.
    struct AutoSuggestion {
        float zoomFactor;
        FitGoal goal;
        FitOutcome outcome;
    };
    std::optional<AutoSuggestion> suggestion;
    float fittingZoom = 0.0f;             // the running fit's zoom and goal
    FitGoal fittingGoal = FitGoal::QuickNearBest;
    bool applyWhenFitted = false;         // the running fit was asked for by Auto: its values are set
    QTimer* suggestionTimer;
};
