// Enlarge Several Photos: photos written one after the other, a broken one
// reported without stopping the others or leaving anything behind, Cancel,
// no file replaced without asking, the checks before any work, and the whole
// batch's progress weighed by each photo's work.
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <opencv2/imgcodecs.hpp>

#include "batchdialog.h"
#include "batchmodel.h"
#include "modalboxwatcher.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

constexpr int kBatchTimeoutMs = 120000;

QString outcome(const BatchDialog& dialog, int row)
{
    const QAbstractItemModel* model = dialog.findChild<QTableView*>("tbl_photos")->model();
    return model->index(row, BatchModel::OutcomeColumn).data().toString();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

cv::Size sizeOf(const QString& path)
{
    return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED).size();
}

// A PNG cut off after `keep` of its bytes.
QString writeTruncatedImage(const QString& path, double keep)
{
    writeTestImage(path, 40, 30);
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.resize(static_cast<qint64>(file.size() * keep));
    return path;
}

} // namespace

class BatchTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesEveryPhotoAndReportsTheBrokenOne();
    void cancelStopsTheBatch();
    void closingWhileRunningAsks_data();
    void closingWhileRunningAsks();
    void existingResultsAreReplacedOnlyWhenAsked_data();
    void existingResultsAreReplacedOnlyWhenAsked();
    void refusedBeforeAnyWork_data();
    void refusedBeforeAnyWork();
    void batchProgressWeighsEachPhotosWork_data();
    void batchProgressWeighsEachPhotosWork();
    void timeLeftStartsFromTheMachinesRate();

private:
    // A dialog holding `photos`, writing into `out`, at zoom 2 on the CPU.
    std::unique_ptr<BatchDialog> makeDialog(const QStringList& photos);
    bool waitUntilEnded(const BatchDialog& dialog);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_out;
};

void BatchTest::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
    m_out = m_folder->filePath("out");
    QDir().mkdir(m_out);
}

void BatchTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

std::unique_ptr<BatchDialog> BatchTest::makeDialog(const QStringList& photos)
{
    auto dialog = std::make_unique<BatchDialog>([] { return std::optional<RunParameters>(); }, false);
    dialog->addPhotos(photos);
    dialog->findChild<QLineEdit*>("edt_folder")->setText(m_out);
    dialog->findChild<QRadioButton*>("rdb_zoom")->setChecked(true);
    dialog->findChild<QDoubleSpinBox*>("spn_zoom")->setValue(2.0);
    dialog->show();
    return dialog;
}

bool BatchTest::waitUntilEnded(const BatchDialog& dialog)
{
    return QTest::qWaitFor([&dialog] { return !dialog.isRunning(); }, kBatchTimeoutMs);
}

// Three photos, the middle one broken: the other two are written at twice
// their size, the broken one is named with the reason, and the output folder
// holds the two results and nothing else, no partial file among them. The
// documents stay usable meanwhile: the dialog is not modal.
void BatchTest::writesEveryPhotoAndReportsTheBrokenOne()
{
    const QStringList photos{writeTestImage(m_folder->filePath("first.png"), 40, 30),
                             writeTruncatedImage(m_folder->filePath("broken.png"), 0.6),
                             writeTestImage(m_folder->filePath("third.jpg"), 30, 40)};
    const auto dialog = makeDialog(photos);
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->start());
    QVERIFY(dialog->isRunning());
    QVERIFY(waitUntilEnded(*dialog));

    QCOMPARE(filesIn(m_out), (QStringList{"first.png", "third.jpg"}));
    QCOMPARE(sizeOf(m_out + "/first.png"), cv::Size(80, 60));
    QCOMPARE(sizeOf(m_out + "/third.jpg"), cv::Size(60, 80));
    QVERIFY2(outcome(*dialog, 0).startsWith("Written to first.png in "), qPrintable(outcome(*dialog, 0)));
    QVERIFY2(outcome(*dialog, 1).startsWith("broken.png: ") && outcome(*dialog, 1).contains("truncated"),
             qPrintable(outcome(*dialog, 1)));
    QVERIFY(outcome(*dialog, 2).startsWith("Written to third.jpg in "));
    QCOMPARE(dialog->findChild<QLabel*>("lbl_batch")->text(), QString("Done: 2 written, 1 failed."));
    QVERIFY(m_boxes->boxes.isEmpty());
}

// Cancel stops the photo under way, which writes nothing, and starts no other.
void BatchTest::cancelStopsTheBatch()
{
    QStringList photos;
    for (const char* name : {"one.png", "two.png", "three.png"})
        photos << writeTestImage(m_folder->filePath(name), 500, 500);
    const auto dialog = makeDialog(photos);
    dialog->findChild<QDoubleSpinBox*>("spn_zoom")->setValue(4.0);
    QVERIFY(dialog->start());
    QTRY_COMPARE_WITH_TIMEOUT(outcome(*dialog, 0), QString("Enlarging"), 30000);
    auto* cancel = dialog->findChild<QPushButton*>("btn_cancel");
    QVERIFY(cancel->isVisible());
    cancel->click();
    QVERIFY(QTest::qWaitFor([&dialog] { return !dialog->isRunning(); }, 20000));

    QCOMPARE(filesIn(m_out), QStringList{});
    QCOMPARE(outcome(*dialog, 0), QString("Cancelled; nothing written"));
    QCOMPARE(outcome(*dialog, 1), QString("Not started"));
    QCOMPARE(outcome(*dialog, 2), QString("Not started"));
    QCOMPARE(dialog->findChild<QLabel*>("lbl_batch")->text(), QString("Cancelled: 0 written, 3 not enlarged."));
    QVERIFY(!cancel->isVisible());
}

void BatchTest::closingWhileRunningAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("written"); // the photos, once the batch has ended
    QTest::newRow("stop") << int(QMessageBox::Yes) << true << false;
    QTest::newRow("go on in the background") << int(QMessageBox::No) << true << true;
    QTest::newRow("stay") << int(QMessageBox::Cancel) << false << true;
}

// Closing the dialog while its batch runs stops the batch, or lets it go on
// hidden, or stays; a dialog destroyed meanwhile leaves its batch to end on
// its own, cancelled.
void BatchTest::closingWhileRunningAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, hidden);
    QFETCH(bool, written);
    const QStringList photos{writeTestImage(m_folder->filePath("one.png"), 200, 200),
                             writeTestImage(m_folder->filePath("two.png"), 40, 30)};
    auto dialog = makeDialog(photos);
    QVERIFY(dialog->start());
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);
    dialog->reject();
    QCOMPARE(m_boxes->boxes, QStringList{"Enlarge Several Photos: The batch is still running."});
    QCOMPARE(dialog->isHidden(), hidden);
    QVERIFY(waitUntilEnded(*dialog));
    const QStringList expected = written ? QStringList{"one.png", "two.png"} : QStringList{};
    QCOMPARE(filesIn(m_out), expected);

    // Destroyed while a batch runs: nothing waits for the batch, which is cancelled and ends on its own.
    for (const QString& name : expected)
        QVERIFY(QFile::remove(m_out + "/" + name));
    QVERIFY(dialog->start());
    dialog.reset();
    QTRY_COMPARE_WITH_TIMEOUT(qApp->findChildren<QThread*>(Qt::FindDirectChildrenOnly).size(), 0, 20000);
}

void BatchTest::existingResultsAreReplacedOnlyWhenAsked_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("writeProtected");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replace") << int(QMessageBox::Yes) << false << true << true;
    QTest::newRow("skip") << int(QMessageBox::No) << false << true << false;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << false;
    QTest::newRow("write-protected, replace") << int(QMessageBox::Yes) << true << true << true;
    QTest::newRow("write-protected, skip") << int(QMessageBox::No) << true << true << false;
}

// A result that exists already is named in a question before the batch
// starts: replaced, skipped (the others are still written), or nothing starts.
void BatchTest::existingResultsAreReplacedOnlyWhenAsked()
{
    QFETCH(int, answer);
    QFETCH(bool, writeProtected);
    QFETCH(bool, starts);
    QFETCH(bool, replaced);
    writeTestImage(m_out + "/old.png", 4, 4);
    if (writeProtected)
        QVERIFY(QFile::setPermissions(m_out + "/old.png", QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QStringList photos{writeTestImage(m_folder->filePath("old.png"), 40, 30),
                             writeTestImage(m_folder->filePath("new.png"), 40, 30)};
    const auto dialog = makeDialog(photos);
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);
    QCOMPARE(dialog->start(), starts);
    QVERIFY(waitUntilEnded(*dialog));
    QCOMPARE(m_boxes->boxes, QStringList{"Replace Files?: 1 of the results exist already in " +
                                         QDir::toNativeSeparators(m_out) + "."});
    QCOMPARE(m_boxes->details, QStringList{writeProtected ? "old.png (write-protected)" : "old.png"});
    QCOMPARE(sizeOf(m_out + "/old.png"), replaced ? cv::Size(80, 60) : cv::Size(4, 4));
    QCOMPARE(QFileInfo::exists(m_out + "/new.png"), starts);
    if (answer == QMessageBox::No)
        QCOMPARE(outcome(*dialog, 0), QString("Skipped: old.png exists"));
}

void BatchTest::refusedBeforeAnyWork_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("detail"); // its start; {photos} and {out} stand for the folders
    QTest::newRow("an output would replace its photo")
        << "same folder" << "Enlarge Several Photos: The photos cannot be enlarged into {photos}."
        << "{photos}/small.png: It would replace the input file {photos}/small.png";
    QTest::newRow("a photo cannot make the size asked for")
        << "width" << "Enlarge Several Photos: The batch was refused before any work."
        << "{photos}/wide.png: a width of 200 px from 300 px would shrink the image";
    QTest::newRow("the folder is a file")
        << "folder is a file" << "Enlarge Several Photos: The photos cannot be enlarged into {out}."
        << "{out}/small.png: The file could not be written";
}

// The command line's refusals, before any photo is enlarged: nothing is written, not even the photos that could be.
void BatchTest::refusedBeforeAnyWork()
{
    QFETCH(QString, refusal);
    QFETCH(QString, box);
    QFETCH(QString, detail);
    const QStringList photos{writeTestImage(m_folder->filePath("small.png"), 40, 30),
                             writeTestImage(m_folder->filePath("wide.png"), 300, 30)};
    const auto dialog = makeDialog(photos);
    if (refusal == "same folder") {
        dialog->findChild<QLineEdit*>("edt_folder")->setText(m_folder->path());
    } else if (refusal == "width") {
        dialog->findChild<QRadioButton*>("rdb_size")->setChecked(true);
        dialog->findChild<QSpinBox*>("spn_width")->setValue(200); // wider than small.png, narrower than wide.png
    } else {
        QVERIFY(QDir(m_out).removeRecursively());
        QVERIFY(QFile(m_out).open(QIODevice::WriteOnly));
    }
    const auto named = [this](QString text) {
        return text.replace("{photos}", m_folder->path()).replace("{out}", m_out);
    };
    QVERIFY(!dialog->start() || refusal == "width"); // that one is found on the batch's thread
    QVERIFY(waitUntilEnded(*dialog));
    QCOMPARE(m_boxes->boxes, QStringList{named(box)});
    QVERIFY2(m_boxes->details.value(0).startsWith(named(detail)), qPrintable(m_boxes->details.value(0)));
    if (QFileInfo(m_out).isDir())
        QCOMPARE(filesIn(m_out), QStringList{});
    QCOMPARE(QDir(m_folder->path()).entryList({"*-x*"}, QDir::Files), QStringList{});
}

void BatchTest::batchProgressWeighsEachPhotosWork_data()
{
    QTest::addColumn<QList<double>>("work"); // 0: the header did not say
    QTest::addColumn<float>("secondPercent");
    QTest::addColumn<float>("expected");
    QTest::newRow("by work") << QList<double>{1.0, 3.0} << 50.0f << 62.5f;
    QTest::newRow("unknown work weighs the mean") << QList<double>{2.0, 0.0} << 50.0f << 75.0f;
    QTest::newRow("none known: alike") << QList<double>{0.0, 0.0} << 0.0f << 50.0f;
}

// The first photo is written, the second is under way.
void BatchTest::batchProgressWeighsEachPhotosWork()
{
    QFETCH(QList<double>, work);
    QFETCH(float, secondPercent);
    QFETCH(float, expected);
    BatchModel model;
    model.addPhotos({"a.png", "b.png"});
    model.startBatch();
    BatchProgress progress;
    progress.reports = {{PhotoStep::Written, "Written", work[0]}, {PhotoStep::Enlarging, "", work[1]}};
    progress.current = 1;
    progress.photoPercent = secondPercent;
    model.update(10.0, progress, {0, 1});
    QCOMPARE(model.batchPercent(), expected);
    QCOMPARE(model.photosLeft(), 1);
}

// Before a photo's pace is measured, its time left is its work at the rate
// runs have shown on this machine, and so is that of the photos waiting;
// once photos are written, the waiting ones go at the pace they showed.
void BatchTest::timeLeftStartsFromTheMachinesRate()
{
    BatchModel model;
    model.addPhotos({"a.png", "b.png", "c.png"});
    model.startBatch(2.0); // seconds per unit of work
    BatchProgress progress;
    progress.reports = {{PhotoStep::Enlarging, "", 10.0, ProgressWork()},
                        {PhotoStep::Waiting, "", 30.0},
                        {PhotoStep::Waiting, "", 0.0}}; // its header did not say: the mean
    progress.current = 0;
    model.update(0.0, progress, {0, 1, 2});
    QCOMPARE(model.index(0, BatchModel::TimeLeftColumn).data().toString(), QString("about 20 s"));
    QCOMPARE(model.index(1, BatchModel::TimeLeftColumn).data().toString(), QString());
    QCOMPARE(model.batchSecondsLeft(), std::optional<double>(20.0 + 60.0 + 40.0));

    // Written in 5 s: half a second per unit of work for those waiting.
    progress.reports[0] = {PhotoStep::Written, "Written", 10.0};
    progress.reports[1].step = PhotoStep::Reading;
    progress.current = 1;
    model.update(5.0, progress, {0, 1, 2});
    QCOMPARE(model.batchSecondsLeft(), std::optional<double>(15.0 + 10.0));
}

QTEST_MAIN(BatchTest)
#include "batch_test.moc"
