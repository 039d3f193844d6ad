#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QElapsedTimer>

#include "batchchoices.h"
#include "run_parameters.h"

class BatchModel;
class BatchThread;
class RunTimeEstimator;
class QComboBox;
class QDoubleSpinBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTimer;

// File > Enlarge Several Photos: picks photos, the parameters (the active
// document's, the zoom's own, or Auto for each photo), a zoom or a size in
// pixels, an output folder, format and quality; then enlarges the photos one
// after the other in the background (see BatchThread) while the documents
// stay free to use, showing each photo's progress, time left and outcome and
// the whole batch's time left. Nothing is overwritten without asking first.
// Its choices are kept between sessions.
class BatchDialog : public QDialog {
    Q_OBJECT

public:
    // The parameters of the document active when a batch starts; none without one.
    using DocumentParameters = std::function<std::optional<RunParameters>()>;

    // `runTimes`, when given, holds the rates runs have shown on this machine,
    // which each photo's time left starts from.
    BatchDialog(DocumentParameters documentParameters, bool gpuUsable,
                std::shared_ptr<const RunTimeEstimator> runTimes = nullptr, QWidget* parent = nullptr);
    // A batch still running is cancelled and left to end on its own.
    ~BatchDialog() override;

    // Adds photos not yet in the list.
    void addPhotos(const QStringList& photos);
    bool isRunning() const { return m_thread != nullptr; }
    // What a running batch is called where closing would stop it: "Enlarge Several Photos (3 of 5 photos left)".
    QString runningName() const;
    // Presses Enlarge: checks every output, asks before replacing files, and
    // starts; false when it did not start (after saying why, or when the user chose not to).
    bool start();
    void cancel();

signals:
    // A batch ended: every photo written, failed or not enlarged.
    void batchFinished();

public slots:
    // Closing (Esc, Close, the title bar) while a batch runs asks whether to
    // stop it or to let it go on in the background, the dialog hidden.
    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_btn_add_clicked();
    void on_btn_remove_clicked();
    void on_btn_browse_clicked();
    void on_btn_start_clicked();
    void on_btn_cancel_clicked();
    void poll();
    // Enables what applies to the choices and to whether a batch runs.
    void updateControls();

private:
    void buildForm();
    BatchChoices choices() const;
    void showChoices(const BatchChoices& choices);
    // Makes the folder when it does not exist and the user agrees; false otherwise.
    bool folderReady(const QString& folder);
    void finish();

    DocumentParameters m_documentParameters;
    bool m_gpuUsable;
    std::shared_ptr<const RunTimeEstimator> m_runTimes;
    BatchModel* m_model;
    std::unique_ptr<BatchThread> m_thread;
    std::vector<int> m_rows; // the model's row of each photo the thread enlarges
    QElapsedTimer m_clock;
    QTimer* m_timer;
    QString m_photoFolder; // where Add Photos opens
    bool m_cancelled = false;

    QTableView* tbl_photos = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_remove = nullptr;
    QComboBox* cmb_parameters = nullptr;
    QRadioButton* rdb_zoom = nullptr;
    QDoubleSpinBox* spn_zoom = nullptr;
    QRadioButton* rdb_size = nullptr;
    QSpinBox* spn_width = nullptr;
    QSpinBox* spn_height = nullptr;
    QComboBox* cmb_processor = nullptr;
    QLineEdit* edt_folder = nullptr;
    QPushButton* btn_browse = nullptr;
    QComboBox* cmb_format = nullptr;
    QSpinBox* spn_quality = nullptr;
    QProgressBar* pgb_batch = nullptr;
    QLabel* lbl_batch = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_cancel = nullptr;
    QPushButton* btn_close = nullptr;
};
