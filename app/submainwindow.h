#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QMessageBox>
#include <QWidget>
#include <opencv2/core.hpp>

#include "available_memory.h"
#include "discardquestion.h"
#include "displaystate.h"
#include "image_file.h"
#include "run_parameters.h"

class ImageWidget;
class QCloseEvent;
namespace Ui {
class SubMainWindow;
}

// The document window of one opened image: the parameter panel, the Run
// button, the image information and a tab per view ("Input" and one per run).
class SubMainWindow : public QWidget {
    Q_OBJECT

public:
    // Without a usable GPU the CPU is chosen and the GPU cannot be.
    explicit SubMainWindow(bool gpuAvailable, QWidget* parent = nullptr);
    ~SubMainWindow() override;

    // Reads the image and shows it in the "Input" tab. On failure it has told
    // the user why and returns false; the caller then discards the window.
    bool loadImage(const QString& fileName);

    // The finished result in the current tab with the input file's metadata;
    // empty when the current tab is the input, a running job or a failed one.
    Image currentResult() const;
    // The current tab's result has been written to a file: closing it loses nothing.
    void markCurrentResultSaved();
    // The finished results not saved and the runs still going, in every tab.
    PendingResults pendingResults() const;
    const RunParameters& runParameters() const { return parameters; }
    // Where Run learns how much memory is available; tests put in their own figure.
    void setAvailableMemorySource(std::function<std::uint64_t()> source)
    {
        availableMemory = std::move(source);
    }

    // Chooses the CPU and no longer offers the GPU (it was turned off).
    void offerCpuOnly();

    enum class ZoomStep { In, Out };
    // One zoom step on the current tab, as its zoom buttons do.
    void zoomCurrentTab(ZoomStep step);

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
    void on_tabs_currentChanged(int index);
    void on_tabs_tabCloseRequested(int index);

private:
    ImageWidget* viewAt(int index) const;
    // Adds a tab and makes it current.
    void addTab(ImageWidget* view, const QString& title);
    static PendingResults pendingResultsOf(const ImageWidget* view);
    void fillInformation(const QString& fileName, const cv::Mat& image);
    // A box whose informative text names the file and the reason.
    void reportLoadProblem(const QString& title, const QString& text, const QString& detail,
                           QMessageBox::Icon icon = QMessageBox::Information);

    std::unique_ptr<Ui::SubMainWindow> ui;
    RunParameters parameters;
    QByteArray imagePath;
    cv::Size imageSize;
    std::function<std::uint64_t()> availableMemory = [] { return availableMemoryBytes(); };
    ImageMetadata inputMetadata; // written with every result, so Save keeps the photo's profile and tags
    QImage inputPicture;         // the input as shown, for Compare
    DisplayState display;
    int resultCount = 0;
};
