/*
 * Runs an enlargement of many photos from one dialog. A table backed by BatchModel lists the
 * photos, the form's choices are loaded from and stored to QSettings, and a BatchThread does the
 * work. start checks the choices and the planned outputs, asks about results that already exist,
 * then starts the thread and a 100 ms timer. poll copies the thread's progress into the model, the
 * bar and the status line, and calls finish once the thread reports done. updateControls locks the
 * form while a batch runs. Closing during a run either cancels the batch or hides the dialog;
 * destroying the dialog hands a live thread to the application object.
 */
#include "batchdialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "atomic_write.h"
#include "batchmodel.h"
#include "batchthread.h"
#include "droppedfiles.h"
#include "imagefiledialogs.h"
#include "output_checks.h"
#include "progressdelegate.h"
#include "run_time_estimate.h"

namespace {

// The bar, the table and the time left refresh ten times a second.
constexpr int kPollIntervalMs = 100;
// The bar counts in tenths of a percent: 37.25% gives 372.5, which is truncated to 372.
constexpr int kBarMaximum = 1000;
// The existing results a question names before it says how many more there are.
constexpr int kNamedFiles = 8;
// Stored apart from the batch choices, as soon as photos are added, whether or not a batch runs.
const char* const kPhotoFolderKey = "batch/photoFolder";

// encodeName gives the bytes the file system uses, so the std::string paths handed to checkOutputs
// name the same files as the QString paths.
std::string localPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// documentParameters is called only when a batch starts; runTimes may be null, in which case the
// model gets a rate of 0.
BatchDialog::BatchDialog(DocumentParameters documentParameters, bool gpuUsable,
                         std::shared_ptr<const RunTimeEstimator> runTimes, QWidget* parent)
    : QDialog(parent), m_documentParameters(std::move(documentParameters)), m_gpuUsable(gpuUsable),
      m_runTimes(std::move(runTimes)), m_model(new BatchModel(this)), m_timer(new QTimer(this))
{
    setObjectName("BatchDialog");
    setWindowTitle(tr("Enlarge Several Photos"));
    setAcceptDrops(true);
    buildForm();
    const QSettings settings;
    // The form must exist before showChoices fills it.
    showChoices(loadBatchChoices(settings));
    m_photoFolder = settings.value(QLatin1String(kPhotoFolderKey)).toString();
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &BatchDialog::poll);
    // This wires the on_<objectName>_<signal> slots to the widgets named in buildForm, so it must
    // follow buildForm.
    QMetaObject::connectSlotsByName(this);
    updateControls();
}

BatchDialog::~BatchDialog()
{
    // With no batch held there is nothing to hand over.
    if (!m_thread)
        return;
    // Hand the batch to the application object, then cancel it: it is deleted
    // when it ends, or awaited when the program exits first.
    BatchThread* orphan = m_thread.release();
    orphan->setParent(QCoreApplication::instance());
    connect(orphan, &QThread::finished, orphan, &QObject::deleteLater);
    orphan->cancel();
    if (orphan->isDone()) // its finished() may have come before the connection
        orphan->deleteLater();
}

// Each button is given the objectName that its on_..._clicked slot expects; renaming one silently
// breaks that connection.
void BatchDialog::buildForm()
{
    auto* photos = new QGroupBox(tr("Photos"), this);
    tbl_photos = new QTableView(photos);
    tbl_photos->setObjectName("tbl_photos");
    tbl_photos->setModel(m_model);
    // The progress column is drawn from kPercentRole by the delegate instead of as text.
    tbl_photos->setItemDelegateForColumn(BatchModel::ProgressColumn,
                                         new ProgressDelegate(BatchModel::kPercentRole, tbl_photos));
    // Whole rows are selected, so selectedRows gives each photo once for Remove.
    tbl_photos->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbl_photos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbl_photos->setTabKeyNavigation(false);
    tbl_photos->verticalHeader()->hide();
    tbl_photos->horizontalHeader()->setStretchLastSection(true);
    tbl_photos->setColumnWidth(BatchModel::PhotoColumn, 180);
    tbl_photos->setColumnWidth(BatchModel::ProgressColumn, 140);
    tbl_photos->setColumnWidth(BatchModel::TimeLeftColumn, 110);
    btn_add = new QPushButton(tr("Add Photos..."), photos);
    btn_add->setObjectName("btn_add");
    btn_remove = new QPushButton(tr("Remove"), photos);
    btn_remove->setObjectName("btn_remove");
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(btn_add);
    photoButtons->addWidget(btn_remove);
    photoButtons->addStretch();
    auto* photosLayout = new QVBoxLayout(photos);
    photosLayout->addWidget(tbl_photos);
    photosLayout->addLayout(photoButtons);

    auto* enlargement = new QGroupBox(tr("Enlargement"), this);
    cmb_parameters = new QComboBox(enlargement);
    cmb_parameters->setObjectName("cmb_parameters");
    cmb_parameters->addItem(tr("The active document's"), static_cast<int>(BatchParameters::Document));
    cmb_parameters->addItem(tr("The zoom's own"), static_cast<int>(BatchParameters::ZoomDefaults));
    cmb_parameters->addItem(tr("Auto, fitted to each photo"), static_cast<int>(BatchParameters::Auto));
    rdb_zoom = new QRadioButton(tr("Zoom"), enlargement);
    rdb_zoom->setObjectName("rdb_zoom");
    spn_zoom = new QDoubleSpinBox(enlargement);
    spn_zoom->setObjectName("spn_zoom");
    spn_zoom->setRange(1.0, 8.0);
    spn_zoom->setSingleStep(0.25);
    spn_zoom->setDecimals(2);
    rdb_size = new QRadioButton(tr("Size"), enlargement);
    rdb_size->setObjectName("rdb_size");
    spn_width = new QSpinBox(enlargement);
    spn_width->setObjectName("spn_width");
    spn_height = new QSpinBox(enlargement);
    spn_height->setObjectName("spn_height");
    // 0 shows as "any", matching the 0 that BatchChoices uses for a side not given.
    for (QSpinBox* side : {spn_width, spn_height}) {
        side->setRange(0, 100000);
        side->setSpecialValueText(tr("any"));
        side->setSuffix(tr(" px"));
    }
    auto* size = new QHBoxLayout;
    size->addWidget(rdb_zoom);
    size->addWidget(spn_zoom);
    size->addSpacing(12);
    size->addWidget(rdb_size);
    size->addWidget(spn_width);
    size->addWidget(new QLabel(tr("x"), enlargement));
    size->addWidget(spn_height);
    size->addStretch();
    cmb_processor = new QComboBox(enlargement);
    cmb_processor->setObjectName("cmb_processor");
    // The item data is the gpu flag. Without a usable GPU only CPU is listed, and showChoices then
    // falls back to the first item.
    cmb_processor->addItem(tr("CPU"), false);
    if (m_gpuUsable)
        cmb_processor->addItem(tr("GPU"), true);
    auto* enlargementLayout = new QFormLayout(enlargement);
    enlargementLayout->addRow(tr("&Parameters:"), cmb_parameters);
    auto* resultLabel = new QLabel(tr("Result:"), enlargement);
    resultLabel->setBuddy(rdb_zoom);
    enlargementLayout->addRow(resultLabel, size);
    enlargementLayout->addRow(tr("P&rocessor:"), cmb_processor);

    auto* output = new QGroupBox(tr("Output"), this);
    edt_folder = new QLineEdit(output);
    edt_folder->setObjectName("edt_folder");
    btn_browse = new QPushButton(tr("Browse..."), output);
    btn_browse->setObjectName("btn_browse");
    auto* folder = new QHBoxLayout;
    folder->addWidget(edt_folder);
    folder->addWidget(btn_browse);
    cmb_format = new QComboBox(output);
    cmb_format->setObjectName("cmb_format");
    // Empty data stands for each photo's own format, as BatchChoices.format expects.
    cmb_format->addItem(tr("Each photo's own"), QString());
    cmb_format->setToolTip(tr("Each photo's own format where results can be written in it; JPEG for phone photos "
                              "(HEIC, AVIF) and the like"));
    for (const char* format : kBatchFormats) {
        const QString extension = QString::fromLatin1(format);
        const QString name = extension == "jpg" ? QStringLiteral("JPEG")
                             : extension == "tif" ? QStringLiteral("TIFF")
                             : extension == "webp" ? QStringLiteral("WebP")
                                                  : extension.toUpper();
        cmb_format->addItem(name, extension);
    }
    spn_quality = new QSpinBox(output);
    spn_quality->setObjectName("spn_quality");
    spn_quality->setRange(1, 100);
    auto* format = new QHBoxLayout;
    format->addWidget(cmb_format);
    auto* qualityLabel = new QLabel(tr("&Quality:"), output);
    qualityLabel->setBuddy(spn_quality);
    format->addSpacing(12);
    format->addWidget(qualityLabel);
    format->addWidget(spn_quality);
    format->addStretch();
    auto* outputLayout = new QFormLayout(output);
    auto* folderLabel = new QLabel(tr("&Folder:"), output);
    folderLabel->setBuddy(edt_folder);
    outputLayout->addRow(folderLabel, folder);
    auto* formatLabel = new QLabel(tr("F&ormat:"), output);
    formatLabel->setBuddy(cmb_format);
    outputLayout->addRow(formatLabel, format);

    pgb_batch = new QProgressBar(this);
    pgb_batch->setObjectName("pgb_batch");
    pgb_batch->setRange(0, kBarMaximum);
    pgb_batch->setValue(0);
    lbl_batch = new QLabel(this);
    lbl_batch->setObjectName("lbl_batch");
    lbl_batch->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole buttons do not close the dialog; only Close emits rejected, which goes to reject
    // below.
    btn_start = buttons->addButton(tr("Enlarge"), QDialogButtonBox::ActionRole);
    btn_start->setObjectName("btn_start");
    btn_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::ActionRole);
    btn_cancel->setObjectName("btn_cancel");
    btn_close = buttons->addButton(QDialogButtonBox::Close);
    btn_close->setObjectName("btn_close");
    connect(buttons, &QDialogButtonBox::rejected, this, &BatchDialog::reject);
    // Without auto-default, Return in the folder field neither starts nor cancels a batch.
    for (QPushButton* button : {btn_start, btn_cancel, btn_close})
        button->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(photos, 1);
    layout->addWidget(enlargement);
    layout->addWidget(output);
    layout->addWidget(pgb_batch);
    layout->addWidget(lbl_batch);
    layout->addWidget(buttons);

    tbl_photos->setAccessibleName(tr("Photos to enlarge"));
    tbl_photos->horizontalHeader()->setAccessibleName(tr("Photo, progress, time left and outcome"));
    btn_add->setAccessibleName(tr("Add photos"));
    btn_remove->setAccessibleName(tr("Remove the selected photos"));
    cmb_parameters->setAccessibleName(tr("Parameters"));
    cmb_parameters->setToolTip(tr("Where sigma, weight and iterations come from: the document active when the batch "
                                  "starts, the values the zoom suggests, or values fitted to each photo as Auto "
                                  "fits them"));
    rdb_zoom->setAccessibleName(tr("Enlarge by a zoom factor"));
    spn_zoom->setAccessibleName(tr("Zoom factor"));
    rdb_size->setAccessibleName(tr("Enlarge to a size in pixels"));
    rdb_size->setToolTip(tr("Each photo's zoom makes its result exactly this wide, or this high; with both, it "
                            "fits inside them"));
    spn_width->setAccessibleName(tr("Result width in pixels"));
    spn_height->setAccessibleName(tr("Result height in pixels"));
    cmb_processor->setAccessibleName(tr("Processor"));
    edt_folder->setAccessibleName(tr("Output folder"));
    btn_browse->setAccessibleName(tr("Choose the output folder"));
    cmb_format->setAccessibleName(tr("Output format"));
    spn_quality->setAccessibleName(tr("JPEG and WebP quality"));
    spn_quality->setToolTip(tr("Quality of JPEG and WebP results, 1 to 100"));
    pgb_batch->setAccessibleName(tr("Progress of the whole batch"));
    lbl_batch->setAccessibleName(tr("Batch status"));
    btn_start->setAccessibleName(tr("Enlarge the photos"));
    btn_cancel->setAccessibleName(tr("Cancel the batch"));
    btn_close->setAccessibleName(tr("Close"));

    // Every change that can alter an enabled state runs updateControls again.
    for (QRadioButton* button : {rdb_zoom, rdb_size})
        connect(button, &QRadioButton::toggled, this, &BatchDialog::updateControls);
    connect(cmb_format, &QComboBox::currentIndexChanged, this, &BatchDialog::updateControls);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &BatchDialog::updateControls);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &BatchDialog::updateControls);
    connect(tbl_photos->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BatchDialog::updateControls);
    resize(760, 600);
}

BatchChoices BatchDialog::choices() const
{
    BatchChoices chosen;
    // The parameters combo stores the enum as an int, which is cast back here.
    chosen.parameters = static_cast<BatchParameters>(cmb_parameters->currentData().toInt());
    chosen.bySize = rdb_size->isChecked();
    chosen.zoom = spn_zoom->value();
    chosen.width = spn_width->value();
    chosen.height = spn_height->value();
    // Trimmed, so a folder made only of spaces counts as none chosen.
    chosen.folder = edt_folder->text().trimmed();
    chosen.format = cmb_format->currentData().toString();
    chosen.quality = spn_quality->value();
    chosen.gpu = cmb_processor->currentData().toBool();
    return chosen;
}

void BatchDialog::showChoices(const BatchChoices& chosen)
{
    // All three BatchParameters values have an item, so findData finds the stored one.
    cmb_parameters->setCurrentIndex(cmb_parameters->findData(static_cast<int>(chosen.parameters)));
    (chosen.bySize ? rdb_size : rdb_zoom)->setChecked(true);
    spn_zoom->setValue(chosen.zoom);
    spn_width->setValue(chosen.width);
    spn_height->setValue(chosen.height);
    edt_folder->setText(QDir::toNativeSeparators(chosen.folder));
    // A format or processor with no item, such as gpu when no GPU is listed, falls back to the
    // first item.
    cmb_format->setCurrentIndex(std::max(0, cmb_format->findData(chosen.format)));
    spn_quality->setValue(chosen.quality);
    cmb_processor->setCurrentIndex(std::max(0, cmb_processor->findData(chosen.gpu)));
}

void BatchDialog::addPhotos(const QStringList& photos)
{
    // Ignored while a batch runs, because the model's rows are tied to the running plans through
    // m_rows.
    if (isRunning() || photos.isEmpty())
        return;
    m_model->addPhotos(photos);
    // Until a folder is chosen, the results go beside the first photo, in a folder of their own.
    if (edt_folder->text().trimmed().isEmpty())
        edt_folder->setText(QDir::toNativeSeparators(QFileInfo(photos.first()).absoluteDir().filePath("enlarged")));
}

QString BatchDialog::runningName() const
{
    // The total is m_rows, the photos actually run, so skipped photos are not counted.
    return tr("Enlarge Several Photos (%1 of %2 photos left)").arg(m_model->photosLeft()).arg(m_rows.size());
}

void BatchDialog::updateControls()
{
    const bool idle = !isRunning();
    // Everything that shapes the batch is locked while it runs.
    for (QWidget* control : std::initializer_list<QWidget*>{btn_add, cmb_parameters, rdb_zoom, rdb_size,
                                                            cmb_processor, edt_folder, btn_browse, cmb_format})
        control->setEnabled(idle);
    spn_zoom->setEnabled(idle && rdb_zoom->isChecked());
    spn_width->setEnabled(idle && rdb_size->isChecked());
    spn_height->setEnabled(idle && rdb_size->isChecked());
    // Quality is for JPEG and WebP; "each photo's own" may be either.
    const QString format = cmb_format->currentData().toString();
    // The quality box is enabled only for JPEG, WebP, or the photo's own format, which may be
    // either.
    spn_quality->setEnabled(idle && (format.isEmpty() || format == "jpg" || format == "webp"));
    btn_remove->setEnabled(idle && tbl_photos->selectionModel()->hasSelection());
    // Enlarge needs at least one photo; start still checks the rest.
    btn_start->setEnabled(idle && m_model->rowCount() > 0);
    // Cancel appears only during a run; finish enables it again for the next run.
    btn_cancel->setVisible(!idle);
}

void BatchDialog::on_btn_add_clicked()
{
    // Where photos were added last, else beside those in the list.
    QString start = m_photoFolder;
    // For example, with no remembered folder and photos in the list, the dialog opens where the
    // last listed photo is.
    if (start.isEmpty())
        start = m_model->photos().isEmpty() ? QDir::homePath() : QFileInfo(m_model->photos().last()).absolutePath();
    const QStringList photos = QFileDialog::getOpenFileNames(this, tr("Add Photos"), start,
                                                             openImageFilters().join(QLatin1String(";;")));
    if (photos.isEmpty())
        return;
    // The first chosen photo's folder is remembered at once, in the settings too, for the next
    // time.
    m_photoFolder = QFileInfo(photos.first()).absolutePath();
    QSettings().setValue(QLatin1String(kPhotoFolderKey), m_photoFolder);
    addPhotos(photos);
}

void BatchDialog::on_btn_remove_clicked()
{
    QList<int> rows;
    for (const QModelIndex& index : tbl_photos->selectionModel()->selectedRows())
        rows << index.row();
    m_model->removePhotos(rows);
}

void BatchDialog::on_btn_browse_clicked()
{
    // The dialog opens at the current folder text; cancelling returns an empty string, which
    // leaves the field unchanged.
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Output Folder"), edt_folder->text());
    if (!folder.isEmpty())
        edt_folder->setText(QDir::toNativeSeparators(folder));
}

void BatchDialog::on_btn_start_clicked()
{
    start();
}

void BatchDialog::on_btn_cancel_clicked()
{
    cancel();
}

bool BatchDialog::folderReady(const QString& folder)
{
    // Returns true when the folder exists, or when something else already has that path, which
    // checkOutputs then reports. Otherwise it offers to create the folder, and mkpath also creates
    // any missing parents.
    if (QFileInfo(folder).isDir())
        return true;
    if (QFileInfo::exists(folder)) // checkOutputs says what it is
        return true;
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, tr("Create Folder?"),
                              tr("The folder %1 does not exist. Create it?").arg(QDir::toNativeSeparators(folder)),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return false;
    if (QDir().mkpath(folder))
        return true;
    QMessageBox::warning(this, windowTitle(), tr("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder)));
    return false;
}

// Returns whether a batch started. Every refusal shows a message and returns false without
// changing the model.
bool BatchDialog::start()
{
    if (isRunning())
        return false;
    const QStringList photos = m_model->photos();
    const BatchChoices chosen = choices();
    // The lambda returns false so that each check can return its result directly.
    const auto refuse = [this](const QString& text, const QString& detail = QString()) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.setInformativeText(detail);
        box.exec();
        return false;
    };
    if (photos.isEmpty())
        return refuse(tr("Add the photos to enlarge first."));
    if (chosen.bySize && chosen.width == 0 && chosen.height == 0)
        return refuse(tr("Give the width, the height or both that the results should have."));
    if (chosen.folder.isEmpty())
        return refuse(tr("Choose the folder the results go to."));
    std::optional<RunParameters> document;
    if (chosen.parameters == BatchParameters::Document) {
        // The document is read now, so the one active when the batch starts is used; having no
        // callback counts as having no document.
        document = m_documentParameters ? m_documentParameters() : std::nullopt;
        if (!document)
            return refuse(tr("No document is open to take the parameters from."),
                          tr("Open a photo, or choose the zoom's own parameters or Auto."));
    }
    // Runs before checkOutputs so that there is a folder for it to test.
    if (!folderReady(chosen.folder))
        return false;

    std::vector<OutputPlan> plans;
    QStringList outputs;
    // outputs and plans stay parallel to the model: index i names the same photo in all three.
    for (const QString& photo : photos) {
        outputs << batchOutputFor(photo, chosen);
        plans.push_back({localPath(photo), localPath(outputs.last())});
    }
    // The command line's checks, before any work: a folder that can be
    // written, a format that can, no input replaced, no two photos to one
    // file. A write-protected result is asked about below, with the others that exist.
    const std::string problem = checkOutputs(plans, true);
    if (!problem.empty())
        return refuse(tr("The photos cannot be enlarged into %1.").arg(QDir::toNativeSeparators(chosen.folder)),
                      QString::fromStdString(problem));

    QList<int> existing;
    for (int row = 0; row < outputs.size(); ++row) {
        if (QFileInfo::exists(outputs[row]))
            existing << row;
    }
    bool skipExisting = false;
    if (!existing.isEmpty()) {
        QStringList names;
        // Only the first kNamedFiles are named: 11 existing results give 8 names and "and 3 more".
        for (const int row : existing.mid(0, kNamedFiles)) {
            WriteTarget target;
            // Only the target's writeProtected flag is read, to mark that file in the list.
            findWriteTarget(plans[static_cast<std::size_t>(row)].output, target);
            const QString name = QFileInfo(outputs[row]).fileName();
            names << (target.writeProtected ? tr("%1 (write-protected)").arg(name) : name);
        }
        if (existing.size() > kNamedFiles)
            names << tr("and %1 more").arg(existing.size() - kNamedFiles);
        QMessageBox box(QMessageBox::Question, tr("Replace Files?"),
                        tr("%n of the results exist already in %1.", nullptr, static_cast<int>(existing.size()))
                            .arg(QDir::toNativeSeparators(chosen.folder)),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setInformativeText(names.join(QStringLiteral(", ")));
        box.button(QMessageBox::Yes)->setText(tr("Replace Them"));
        box.button(QMessageBox::No)->setText(tr("Skip Those Photos"));
        box.setDefaultButton(QMessageBox::Cancel);
        const int answer = box.exec();
        // Cancel, Escape or closing the box starts nothing.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return false;
        skipExisting = answer == QMessageBox::No;
    }

    // Choices are stored only once the batch is agreed to, just before the thread starts.
    QSettings kept;
    storeBatchChoices(chosen, kept);
    EnlargementSettings settings = enlargementSettings(chosen, document);
    // What the user agreed to replace, write-protected or not; the rest exists no more than it did.
    settings.writeOptions.replaceWriteProtected = !existing.isEmpty() && !skipExisting;
    // The model is reset for a new batch with the estimator's rate for the chosen processor, or 0
    // without an estimator.
    m_model->startBatch(m_runTimes ? m_runTimes->rate(settings.parameters.processor) : 0.0);
    std::vector<OutputPlan> toRun;
    m_rows.clear();
    // m_rows maps each run position to its model row. For rows 0 to 3 with row 1 skipped, plans 0,
    // 1 and 2 run for rows 0, 2 and 3, so progress for plan 1 lands on row 2.
    for (int row = 0; row < outputs.size(); ++row) {
        if (skipExisting && existing.contains(row)) {
            m_model->skipPhoto(row, tr("Skipped: %1 exists").arg(QFileInfo(outputs[row]).fileName()));
            continue;
        }
        toRun.push_back(plans[static_cast<std::size_t>(row)]);
        m_rows.push_back(row);
    }
    m_thread = std::make_unique<BatchThread>(std::move(toRun), settings);
    // Reset so that a previous batch's cancellation does not label this one.
    m_cancelled = false;
    m_clock.start();
    m_thread->start();
    m_timer->start();
    pgb_batch->setValue(0);
    lbl_batch->setText(tr("Checking the photos..."));
    updateControls();
    return true;
}

void BatchDialog::cancel()
{
    if (!m_thread)
        return;
    // This only asks the thread to stop; finish runs later, from poll, once the thread reports
    // done.
    m_thread->cancel();
    m_cancelled = true;
    // A disabled Cancel also tells poll to keep "Cancelling..." as the status text.
    btn_cancel->setEnabled(false);
    lbl_batch->setText(tr("Cancelling..."));
}

void BatchDialog::poll()
{
    // done is read before progress, so when done is true the progress read after it is not older
    // than the end.
    const double elapsed = static_cast<double>(m_clock.elapsed()) / 1000.0;
    const bool done = m_thread->isDone();
    const BatchProgress progress = m_thread->progress();
    const int current = progress.current;
    m_model->update(elapsed, progress, m_rows);
    // For example, batchPercent 50 puts the bar at 500 of 1000.
    pgb_batch->setValue(static_cast<int>(m_model->batchPercent() * kBarMaximum / 100.0f));
    if (done) {
        finish();
        return;
    }
    if (!btn_cancel->isEnabled())
        return; // "Cancelling..." stays
    // A negative current means no photo is under way yet, while the thread checks the photos.
    if (current < 0) {
        lbl_batch->setText(tr("Checking the photos..."));
        return;
    }
    const std::optional<double> left = m_model->batchSecondsLeft();
    QString text = tr("%1 of %2 photos left").arg(m_model->photosLeft()).arg(m_rows.size());
    // With no estimate yet, only the count is shown.
    if (left)
        text += QStringLiteral(" - ") + QString::fromStdString(describeTimeLeft(*left));
    lbl_batch->setText(text);
}

void BatchDialog::finish()
{
    m_timer->stop();
    // The refusal is read before reset destroys the thread.
    const QString refusal = QString::fromStdString(m_thread->refusal());
    m_thread.reset(); // it has ended; this only joins it
    btn_cancel->setEnabled(true);
    updateControls();
    // A refusal means the thread stopped before any photo, so no summary is shown.
    if (!refusal.isEmpty()) {
        lbl_batch->setText(tr("Refused before any photo was enlarged: %1").arg(refusal));
        QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The batch was refused before any work."),
                        QMessageBox::Ok, this);
        box.setInformativeText(refusal);
        box.exec();
    } else {
        // Only a finished run fills the bar; a cancelled one stays where it stopped.
        if (!m_cancelled)
            pgb_batch->setValue(kBarMaximum);
        lbl_batch->setText((m_cancelled ? tr("Cancelled: %1.") : tr("Done: %1.")).arg(m_model->summary()));
    }
    // Emitted for every outcome, whether or not the dialog is visible.
    emit batchFinished();
}

void BatchDialog::reject()
{
    // Close, Escape and the title bar's close button all end up here.
    if (isRunning()) {
        QMessageBox box(QMessageBox::Question, windowTitle(), tr("The batch is still running."),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setInformativeText(tr("Stop it (the photo under way is not written), or let it go on in the background? "
                                  "File > Enlarge Several Photos shows it again."));
        box.button(QMessageBox::Yes)->setText(tr("Stop the Batch"));
        box.button(QMessageBox::No)->setText(tr("Go On in the Background"));
        box.setDefaultButton(QMessageBox::Cancel);
        const int answer = box.exec();
        // "Go on" hides without rejecting: the thread is kept, and the timer goes on polling.
        if (answer == QMessageBox::No) {
            hide();
            return;
        }
        if (answer != QMessageBox::Yes)
            return;
        // Stop cancels and closes without waiting. The thread stays held until poll finishes it,
        // or until the destructor hands it over.
        cancel();
    }
    // Chosen, if not yet used, they are what the next batch starts from.
    QSettings settings;
    storeBatchChoices(choices(), settings);
    QDialog::reject();
}

void BatchDialog::dragEnterEvent(QDragEnterEvent* event)
{
    // Only local files are accepted, and only while idle; the drop itself goes through addPhotos,
    // which also ignores drops during a run.
    if (!isRunning() && !localFilesIn(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void BatchDialog::dropEvent(QDropEvent* event)
{
    addPhotos(localFilesIn(event->mimeData()));
    // The drop is accepted even when addPhotos ignores it.
    event->acceptProposedAction();
}
