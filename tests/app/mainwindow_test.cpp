// The main window with its documents: start-up warnings, resources, Load and
// Save, the Save-enabling rule, whole runs, failed runs and closing running ones.
#include <memory>

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "appdriver.h"
#include "cuda_probe.h"
#include "damaged_files.h"
#include "heif_files.h"
#include "imagewidget.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "photo_files.h"
#include "test_images.h"
#include "testimages.h"
#include "testsettings.h"
#include "working_thread.h"

namespace {

// Upper bound, in milliseconds, for each wait on a run to finish: one minute. The closing and
// Escape tests use a shorter 10000 ms bound where cancelled jobs must end sooner.
constexpr int kJobTimeoutMs = 60000;

// Sees each job that a closed view hands to the application object while the
// watcher lives and, as the job is deleted once it has ended, records whether
// it ended cancelled. All on the GUI thread: the done flag orders the job's
// writes before the reads.
class DetachedJobWatcher : public QObject {
public:
    // The filter is installed on the application object, so it sees events sent to every object:
    // ChildAdded on qApp itself and DeferredDelete on any job. The destructor removes it, so
    // nothing is counted after the watcher is gone.
    DetachedJobWatcher() { qApp->installEventFilter(this); }
    ~DetachedJobWatcher() override { qApp->removeEventFilter(this); }

    // Counts jobs that were already done when their deferred deletion arrived. Cancelled counts
    // the subset of those that also report wasCancelled.
    int ended = 0;
    int cancelled = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A job handed to the application object is reparented to qApp, which raises ChildAdded
        // there. The dynamic_cast keeps only WorkingThread objects, so other children of qApp are
        // never recorded.
        if (watched == qApp && event->type() == QEvent::ChildAdded) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (dynamic_cast<WorkingThread*>(child))
                detached.insert(child);
        } else if (event->type() == QEvent::DeferredDelete && detached.remove(watched)) {
            // Only objects that passed the dynamic_cast are in the set, so the static_cast matches
            // the real type. The event arrives before the object is destroyed, so reading its
            // state here still works.
            const auto* job = static_cast<const WorkingThread*>(watched);
            // A job deleted before it is done adds to neither counter. The closing test therefore
            // needs every closed job to end before its deletion to reach the expected count.
            if (job->isDone()) {
                ++ended;
                if (job->wasCancelled())
                    ++cancelled;
            }
        }
        // Returning false passes every event on to its receiver, so the filter only watches and
        // never changes delivery.
        return false;
    }

private:
    // Pointers serve only as keys. They are dereferenced only at a DeferredDelete event, while the
    // object still exists.
    QSet<const QObject*> detached;
};

} // namespace

// Each private slot is a QtTest test function. A slot ending in _data supplies the rows that the
// test function of the same name fetches with QFETCH.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, and cleanup after it. Every
    // row therefore starts with fresh settings, an empty box record and an empty folder.
    void init();
    void cleanup();
    void startupWarnings_data();
    void startupWarnings();
    void resourcesAreEmbedded_data();
    void resourcesAreEmbedded();
    void loadFailures_data();
    void loadFailures();
    void phonePhotoOpens();
    void openingWarnsOfDamagedMetadata();
    void droppedFilesOpen_data();
    void droppedFilesOpen();
    void runEndsInShownResult();
    void saveFollowsTheVisibleTab();
    void saveWritesTheChosenFormat_data();
    void saveWritesTheChosenFormat();
    void saveKeepsWhatCameWithThePhoto_data();
    void saveKeepsWhatCameWithThePhoto();
    void saveReportsFailures_data();
    void saveReportsFailures();
    void saveSaysWhatWasLeftOut();
    void saveAsksBeforeReplacingAWriteProtectedFile();
    void runRefusesAChangedOrVanishedFile_data();
    void runRefusesAChangedOrVanishedFile();
    void closingRunningJobsCancelsThem_data();
    void closingRunningJobsCancelsThem();
    void aboutDialog();
    void zoomAndQuitKeys();
    void runCancelFitAndActualSizeKeys();
    void saveSuggestsANameBesideTheInput();

private:
    // A shown main window without a GPU, with `fileName` open as its document.
    std::unique_ptr<MainWindow> openWindow(const QString& fileName);

    // Created anew in init and released in cleanup, so settings one test leaves behind are not
    // seen by the next.
    std::unique_ptr<TestSettings> m_settings;
    // Holds what the tests read back. boxes gets each box as "Title: text", details gets its
    // informative text, and answer is the button given to a box that asks a question.
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    // Each test writes its images here. Releasing it in cleanup removes the folder and everything
    // in it.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void MainWindowTest::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

void MainWindowTest::cleanup()
{
    // All three are released after every test, before the next init builds new ones.
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

std::unique_ptr<MainWindow> MainWindowTest::openWindow(const QString& fileName)
{
    // The first argument is the gpu flag, as in startupWarnings. Passed false, the constructor
    // shows the no-CUDA warning.
    auto window = std::make_unique<MainWindow>(false, false);
    window->show();
    // Clearing after show removes the start-up warning's box and detail. The lists then hold only
    // boxes raised by the test itself.
    m_boxes->boxes.clear(); // the start-up warning
    m_boxes->details.clear();
    // Returns null if the window is never exposed or the document fails to open. Callers check
    // with QVERIFY(window) before using it.
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->openDocument(fileName))
        return nullptr;
    return window;
}

void MainWindowTest::startupWarnings_data()
{
    // gpu and cufftMissing are the constructor's first two arguments, and problem is the reason it
    // is given. boxes lists the expected box texts, and gpuOffered says whether the GPU choice
    // ends up enabled and checked.
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<bool>("cufftMissing");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("gpuName"); // the OpenCL or CUDA GPU picked, if any
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("gpuOffered");
    const QString noCuda = "CUDA Not Found: Your graphic card does not support CUDA.\n\nCannot run algorithm on GPU.";
    // Without a CUDA device and without an OpenCL GPU name, one warning box is shown and the GPU
    // choice is not offered.
    QTest::newRow("no CUDA device") << false << false << "No CUDA device was found." << QString()
                                    << QStringList{noCuda} << false;
    const QString oldDriver = "The NVIDIA driver is older than this program needs: it supports CUDA 12.4, and the "
                              "GPU needs CUDA 13.0 (NVIDIA driver 580 or newer).";
    QTest::newRow("old driver") << false << false << oldDriver << QString() << QStringList{noCuda} << false;
    // The warning stays, and the GPU choice runs on the OpenCL GPU.
    QTest::newRow("no CUDA, an OpenCL GPU") << false << false << "No CUDA device was found."
                                            << "Intel(R) UHD Graphics 620" << QStringList{noCuda} << true;
    const QString missing = QString("%1 was found neither by the dynamic loader nor in /usr/local/cuda/lib64.")
                                .arg(cufftLibraryName());
    // The CUDA device is found but the FFT library is missing. The box names the library, and the
    // GPU choice is still not offered.
    QTest::newRow("no FFT library")
        << true << true << missing << QString()
        << QStringList{QString("DLL Not Found: Your graphic card supports CUDA, but %1 not found.\n\n"
                               "Cannot run algorithm on GPU, please install CUDA Toolkit.")
                           .arg(cufftLibraryName())}
        << false;
    // With a usable GPU and no problem, no box appears and the GPU choice is offered. The name is
    // empty, so no GPU label is shown.
    QTest::newRow("GPU usable") << true << false << QString() << QString() << QStringList{} << true;
    QTest::newRow("CUDA GPU named") << true << false << QString() << "NVIDIA GeForce RTX 3060" << QStringList{}
                                    << true;
}

void MainWindowTest::startupWarnings()
{
    QFETCH(bool, gpu);
    QFETCH(bool, cufftMissing);
    QFETCH(QString, problem);
    QFETCH(QString, gpuName);
    QFETCH(QStringList, boxes);
    QFETCH(bool, gpuOffered);
    // The window is built but not shown, so the recorded boxes come from the constructor alone.
    MainWindow window(gpu, cufftMissing, problem, gpuName);
    QCOMPARE(m_boxes->boxes, boxes);
    // The reason is the box's informative text, with the GPU that serves instead.
    const QString detail = gpuOffered ? problem + "\n\nThe GPU choice runs on " + gpuName + " through OpenCL."
                                      : problem;
    // No boxes means no details. Otherwise exactly one detail matches the one box.
    QCOMPARE(m_boxes->details, boxes.isEmpty() ? QStringList{} : QStringList{detail});
    // With no document open, Save is disabled.
    QVERIFY(!saveEnabled(window));

    window.show();
    // writeTestImage returns the path it wrote, so that path is passed straight to openDocument.
    QVERIFY(window.openDocument(writeTestImage(m_folder->filePath("a.png"), 40, 30)));
    auto* gpuButton = activeDocument(window)->findChild<QRadioButton*>("rdb_gpu");
    // Enabled and checked both equal gpuOffered, so an offered GPU is also the preselected choice.
    QCOMPARE(gpuButton->isEnabled(), gpuOffered);
    QCOMPARE(gpuButton->isChecked(), gpuOffered);
    // The GPU choice names its device, to the eye and to a screen reader.
    auto* gpuLabel = activeDocument(window)->findChild<QLabel*>("lbl_gpuName");
    // The label is shown only when a GPU is offered and named. In the "GPU usable" row the GPU is
    // offered with an empty name, so the label stays hidden and the button keeps its plain
    // accessible name.
    QCOMPARE(gpuLabel->isVisible(), gpuOffered && !gpuName.isEmpty());
    if (gpuLabel->isVisible()) {
        QCOMPARE(gpuLabel->text(), "GPU: " + gpuName);
        QCOMPARE(gpuLabel->accessibleName(), QString("GPU device"));
        QCOMPARE(gpuLabel->accessibleDescription(), gpuLabel->text());
        QCOMPARE(gpuButton->accessibleName(), "Run on the GPU, " + gpuName);
    } else {
        QCOMPARE(gpuButton->accessibleName(), QString("Run on the GPU"));
    }
}

void MainWindowTest::resourcesAreEmbedded_data()
{
    // Each row pairs a resource path with its expected pixel size. The logo is the only one that
    // is not square.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("open") << ":/File/open_icon.png" << QSize(128, 128);
    QTest::newRow("save") << ":/File/save_icon.png" << QSize(256, 256);
    QTest::newRow("about") << ":/About/about_logo.png" << QSize(256, 256);
    QTest::newRow("logo") << ":/Window Logo/logo.png" << QSize(128, 108);
    QTest::newRow("zoom in") << ":/Zoom/zoom_in.png" << QSize(256, 256);
    QTest::newRow("zoom out") << ":/Zoom/zoom_out.png" << QSize(256, 256);
}

void MainWindowTest::resourcesAreEmbedded()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // A ":/" path is read from the resources compiled into the program. A path that is not there
    // gives a null image, whose size fails the compare below.
    const QImage image(path);
    QCOMPARE(image.size(), size);
    // Every icon and logo must carry an alpha channel.
    QVERIFY(image.hasAlphaChannel());
}

void MainWindowTest::loadFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("boxes");
    // detail is filled with the shown path by arg(). An empty detail goes with an empty box list.
    QTest::addColumn<QString>("detail"); // %1 is the file's path
    const QString error = "Error: Error while opening image file.";
    QTest::newRow("missing") << "missing.png" << QStringList{error} << "%1: No such file.";
    QTest::newRow("not an image") << "notes.png" << QStringList{error} << "%1: Cannot read the file as an image.";
    // Photos open whatever their size when memory holds them.
    QTest::newRow("2048 x 2049 opens") << "tall.png" << QStringList{} << QString();
    QTest::newRow("truncated") << "cut.jpg" << QStringList{"Damaged Image: The image file is damaged."}
                               << "%1: The file is truncated: its JPEG data ends early.";
}

void MainWindowTest::loadFailures()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, boxes);
    QFETCH(QString, detail);
    // notes.png is written for every row but opened only by its own row. Its contents are plain
    // text, so its .png name does not make it readable.
    QFile notes(m_folder->filePath("notes.png"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
    notes.close();
    // The tall image is written only for its own row. missing.png is never written, so that row
    // finds no file.
    if (fileName == "tall.png")
        writeTestImage(m_folder->filePath(fileName), 2048, 2049);
    // The path is encoded with the local file-name encoding for the std::string byte helpers.
    const std::string path = QFile::encodeName(m_folder->filePath(fileName)).toStdString();
    if (fileName == "cut.jpg") {
        writeTestImage(m_folder->filePath("whole.jpg"), 64, 48);
        // The damaged JPEG is made from a whole 64 x 48 JPEG, read as bytes and cut short by the
        // truncated helper.
        writeBytes(path, truncated(readBytes(QFile::encodeName(m_folder->filePath("whole.jpg")).toStdString()), 0.6));
    }

    // Arguments true and false mean a GPU and the FFT library are present with no problem. As the
    // "GPU usable" row shows, that raises no start-up box, so the lists start empty.
    MainWindow window(true, false);
    window.show();
    // The box shows the path with native separators, so the expected detail must use them as well.
    const QString shownPath = QDir::toNativeSeparators(m_folder->filePath(fileName));
    const bool opened = window.openDocument(m_folder->filePath(fileName));
    QCOMPARE(m_boxes->boxes, boxes);
    // The informative text names the file and the reason, so that boxes for several files differ.
    QCOMPARE(m_boxes->details, boxes.isEmpty() ? QStringList{} : QStringList{detail.arg(shownPath)});
    // The document opens exactly when no box appears. One sub-window is added on success, none on
    // failure.
    QCOMPARE(opened, boxes.isEmpty());
    QCOMPARE(mdiArea(window)->subWindowList().size(), opened ? 1 : 0);
}

// A phone's photo opens upright; the table names its type.
void MainWindowTest::phonePhotoOpens()
{
    const QString fileName = m_folder->filePath("IMG_0001.HEIC");
    HeifContents turned;
    // The rotation is stored as metadata, and the table below is expected to show the picture as
    // opened.
    turned.rotation = 6; // a quarter turn clockwise
    writeHeifFile(QFile::encodeName(fileName).toStdString(), samplePhotoRegion(30, 40), turned);
    MainWindow window(true, false);
    window.show();
    QVERIFY(window.openDocument(fileName));
    QCOMPARE(m_boxes->boxes, QStringList{});
    const auto* table = activeDocument(window)->findChild<QTableWidget*>("tbl_info");
    // Column 1 holds the values. Row 1 holds the type, row 2 the width and row 3 the height, the
    // same width row that runRefusesAChangedOrVanishedFile reads.
    QCOMPARE(table->item(1, 1)->text(), QString("heic"));
    QCOMPARE(table->item(2, 1)->text(), QString("30px"));
    QCOMPARE(table->item(3, 1)->text(), QString("40px"));
}

// Damaged metadata is left out, the photo opens, and the user is told once,
// in the document, without a box to dismiss.
void MainWindowTest::openingWarnsOfDamagedMetadata()
{
    const QString fileName = m_folder->filePath("damaged.jpg");
    const std::string path = QFile::encodeName(fileName).toStdString();
    // The third argument is the orientation value, 1 here, as saveKeepsWhatCameWithThePhoto uses 6
    // for a quarter turn.
    writeTaggedFile(path, samplePhotoRegion(24, 36), 1, "");
    FileBytes bytes = readBytes(path);
    // The six-byte Exif marker is followed by the TIFF header's two-byte byte order and two-byte
    // magic number. Adding 6 and then 4 lands on the four-byte offset of the first directory.
    const std::size_t firstDirectory = offsetOf(bytes, std::string("Exif\0\0", 6)) + 6 + 4;
    // copy_n writes exactly four bytes; the literal's closing null is not copied.
    std::copy_n("\xf0\xff\xff\x7f", 4, bytes.begin() + static_cast<std::ptrdiff_t>(firstDirectory)); // far beyond the data
    writeBytes(path, bytes);

    MainWindow window(true, false);
    window.show();
    QVERIFY(window.openDocument(fileName));
    QCOMPARE(m_boxes->boxes, QStringList{});
    const auto* notice = activeDocument(window)->findChild<QLabel*>("lbl_notice");
    // The notice is a visible label in the document, and no box is recorded.
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().startsWith("Damaged metadata was left out: "), qPrintable(notice->text()));
    // The accessible description repeats the text, so a screen reader reads the same warning.
    QCOMPARE(notice->accessibleDescription(), notice->text());

    // A run reads the file again, and says nothing more.
    QWidget* view = run(window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    QCOMPARE(m_boxes->boxes, QStringList{});
    // A photo without damage shows no notice.
    QVERIFY(window.openDocument(writeTestImage(m_folder->filePath("sound.png"), 20, 20)));
    QVERIFY(!activeDocument(window)->findChild<QLabel*>("lbl_notice")->isVisible());
}

void MainWindowTest::droppedFilesOpen_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("answer"); // to the question several files ask
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("batchPhotos"); // -1: no batch dialog
    // With one file, no question is asked, so the answer is never read.
    QTest::newRow("one photo opens") << 1 << int(QMessageBox::Cancel) << 1 << -1;
    QTest::newRow("two, opened as documents") << 2 << int(QMessageBox::Open) << 2 << -1;
    // Choosing Yes opens no document and shows the batch dialog with both photos.
    QTest::newRow("two, enlarged together") << 2 << int(QMessageBox::Yes) << 0 << 2;
    QTest::newRow("two, cancelled") << 2 << int(QMessageBox::Cancel) << 0 << -1;
}

// One dropped photo opens; several ask whether to open them or to enlarge them together.
void MainWindowTest::droppedFilesOpen()
{
    QFETCH(int, files);
    QFETCH(int, answer);
    QFETCH(int, documents);
    QFETCH(int, batchPhotos);
    MainWindow window(true, false);
    window.show();
    QMimeData mime;
    const QList<QUrl> photos{QUrl::fromLocalFile(writeTestImage(m_folder->filePath("a.png"), 40, 30)),
                             QUrl::fromLocalFile(writeTestImage(m_folder->filePath("b.jpg"), 30, 40))};
    // mid(0, files) keeps the first one or two URLs.
    mime.setUrls(photos.mid(0, files));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // The window must accept a drag that carries local file URLs.
    QVERIFY(enter.isAccepted());
    // The answer is set before the drop, because the question for several files is asked while the
    // drop is handled.
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // A box appears only when more than one file is dropped; it is the question.
    QCOMPARE(m_boxes->boxes.size(), files > 1 ? 1 : 0);
    QCOMPARE(mdiArea(window)->subWindowList().size(), documents);
    auto* batch = window.findChild<QDialog*>("BatchDialog");
    // The batch dialog is looked up by object name among the window's children. It exists only in
    // the Yes row, and its table has one row per photo.
    QCOMPARE(batch != nullptr, batchPhotos >= 0);
    if (batch) {
        QVERIFY(batch->isVisible());
        QCOMPARE(batch->findChild<QTableView*>("tbl_photos")->model()->rowCount(), batchPhotos);
    }
}

void MainWindowTest::runEndsInShownResult()
{
    const auto window = openWindow(writeTestImage(m_folder->filePath("tiny.png"), 40, 30));
    QVERIFY(window);
    QWidget* view = run(*window);
    // Read right after run, before the job can end, the label still shows the placeholder text.
    QCOMPARE(view->findChild<QLabel*>("lbl_img")->text(), QString("Generating..."));
    QVERIFY(!finished(view));

    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    const auto* image = view->findChild<QLabel*>("lbl_img");
    // The 40 x 30 input at the default zoom factor 2.00 becomes 80 x 60.
    QCOMPARE(image->size(), QSize(80, 60));
    const QString parameters = view->findChild<QLabel*>("lbl_param")->text();
    QVERIFY2(parameters.startsWith("Zoom Factor = 2.00, Sigma = 1.3, Deconvolution Weight = 0.020, "
                                   "Iterations = 10<br />Running time "),
             qPrintable(parameters));
    QVERIFY(saveEnabled(*window));
    // A job that finishes in a tab that stays open is never handed off, so no detached job
    // remains.
    QCOMPARE(detachedJobs(), 0);

    // The magnification is the document's: the input follows when it becomes current.
    view->findChild<QPushButton*>("btn_zoomIn")->click();
    // One zoom step scales the display by 1.2: 80 x 60 becomes 96 x 72.
    QCOMPARE(image->size(), QSize(96, 72));
    QTabWidget* tabs = tabsOf(activeDocument(*window));
    tabs->setCurrentIndex(0);
    // The input tab takes the same 1.2 scale when it becomes current: 40 x 30 becomes 48 x 36.
    QCOMPARE(tabs->currentWidget()->findChild<QLabel*>("lbl_img")->size(), QSize(48, 36));
    QCOMPARE(tabs->currentWidget()->findChild<QLabel*>("lbl_zoom")->text(), QString("1.2x"));
}

void MainWindowTest::saveFollowsTheVisibleTab()
{
    const QString image = writeTestImage(m_folder->filePath("tiny.png"), 40, 30);
    const auto window = openWindow(image);
    QVERIFY(window);
    // With only the input tab, there is nothing to save.
    QVERIFY(!saveEnabled(*window));

    QWidget* first = activeDocument(*window);
    QTabWidget* tabs = tabsOf(first);
    QWidget* view = run(*window);
    // The new result tab is current, but its job has not ended, so Save stays off.
    QVERIFY(!saveEnabled(*window)); // its job runs
    tabs->setCurrentIndex(0);
    // Finishing while the input is visible leaves Save disabled.
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    // The job ended while the input tab was visible, so Save stays off until the result tab is
    // shown again.
    QVERIFY(!saveEnabled(*window));
    tabs->setCurrentWidget(view);
    QVERIFY(saveEnabled(*window));

    // A job that ends in a document that is not the active one leaves Save alone.
    QWidget* second = run(*window);
    QVERIFY(window->openDocument(image));
    QVERIFY(activeDocument(*window) != first);
    QVERIFY(!saveEnabled(*window));
    QTRY_VERIFY_WITH_TIMEOUT(finished(second), kJobTimeoutMs);
    QVERIFY(!saveEnabled(*window));

    // Back in the first document, its finished result is visible again.
    mdiArea(*window)->setActiveSubWindow(mdiArea(*window)->subWindowList().first());
    QVERIFY(saveEnabled(*window));
    // Closing documents with unsaved results asks a question, and Discard lets them close. With no
    // document left, Save is off.
    m_boxes->answer = QMessageBox::Discard; // the unsaved results
    mdiArea(*window)->closeAllSubWindows();
    QVERIFY(!saveEnabled(*window));
}

void MainWindowTest::saveWritesTheChosenFormat_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("signature");
    // The first eight bytes of every PNG file; the other rows check their own formats' leading
    // bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("png") << "out.png" << "out.png" << png;
    QTest::newRow("bmp") << "out.bmp" << "out.bmp" << QByteArray("BM");
    QTest::newRow("jpg") << "out.jpg" << "out.jpg" << QByteArray("\xff\xd8\xff", 3);
    // A 7 x 7 old.png exists beforehand. Reading 80 x 60 back shows that it was replaced.
    QTest::newRow("replaces an existing file") << "old.png" << "old.png" << png;
    // A name with no extension is written as PNG with .png appended.
    QTest::newRow("no extension gets .png") << "out" << "out.png" << png;
}

void MainWindowTest::saveWritesTheChosenFormat()
{
    QFETCH(QString, fileName);
    QFETCH(QString, written);
    QFETCH(QByteArray, signature);
    if (fileName == "old.png")
        writeTestImage(m_folder->filePath(fileName), 7, 7);
    // The input is a BMP, so the output format can only come from the name given.
    const auto window = openWindow(writeTestImage(m_folder->filePath("tiny.bmp"), 40, 30));
    QVERIFY(window);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);

    QVERIFY(window->saveCurrentResult(m_folder->filePath(fileName)));
    QVERIFY(m_boxes->boxes.isEmpty());
    // The format is the one the name asks for, not just any image the reader accepts.
    QFile file(m_folder->filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Only as many bytes as the signature are read and compared.
    QCOMPARE(file.read(signature.size()), signature);
    const cv::Mat image = cv::imread(QFile::encodeName(file.fileName()).toStdString(), cv::IMREAD_UNCHANGED);
    // 40 x 30 doubled at the default zoom factor gives 80 x 60. Three channels are expected in
    // every row.
    QCOMPARE(image.cols, 80);
    QCOMPARE(image.rows, 60);
    QCOMPARE(image.channels(), 3);
    // Nothing but the input and the result is left in the folder.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void MainWindowTest::saveKeepsWhatCameWithThePhoto_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // The OpenCV type the saved file must read back as. CV_8UC3 is 8-bit colour, and CV_16UC4 is
    // 16-bit colour with alpha.
    QTest::addColumn<int>("type");
    QTest::newRow("camera JPEG to JPEG") << "camera.jpg" << "big.jpg" << CV_8UC3;
    QTest::newRow("16-bit PNG with alpha to PNG") << "deep.png" << "big.png" << CV_16UC4;
}

// The job reads the photo upright at its own depth and with its alpha; Save
// writes the full depth, the alpha, the profile byte for byte and the tags,
// saying Orientation 1 and the result's size.
void MainWindowTest::saveKeepsWhatCameWithThePhoto()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, type);
    const std::string inputPath = QFile::encodeName(m_folder->filePath(input)).toStdString();
    const std::string outputPath = QFile::encodeName(m_folder->filePath(output)).toStdString();
    const std::string profile = testIccProfile();
    const cv::Mat stored = samplePhotoRegion(24, 36);
    if (type == CV_8UC3) {
        // Orientation 6 turns the stored picture upright when it is read.
        writeTaggedFile(inputPath, stored, 6, profile); // upright 24 wide, 36 high
    } else {
        cv::Mat deep;
        cv::cvtColor(stored, deep, cv::COLOR_BGR2BGRA);
        // Scaling by 257 maps the 8-bit range onto the full 16-bit range: 255 × 257 = 65535.
        deep.convertTo(deep, CV_16U, 257.0);
        // Transposing swaps width and height, giving the PNG the same upright shape the
        // orientation tag gives the JPEG.
        cv::imwrite(inputPath, deep.t()); // 24 wide, 36 high
    }
    const auto window = openWindow(QString::fromStdString(inputPath));
    QVERIFY(window);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);

    QVERIFY(window->saveCurrentResult(QString::fromStdString(outputPath)));
    const cv::Mat written = cv::imread(outputPath, cv::IMREAD_UNCHANGED);
    // The 16UC4 row proves that depth and alpha survive the run and the save.
    QCOMPARE(written.type(), type);
    QCOMPARE(written.cols, 48);
    // The upright 24 x 36 input doubled is 48 x 72.
    QCOMPARE(written.rows, 72);
    // Tags and the profile are checked only for the JPEG row.
    if (type != CV_8UC3)
        return;
    const FileTags tags = readFileTags(outputPath);
    QVERIFY(tags.iccProfile == profile);
    // The helper returns an empty string when the tags match the photo's own, Orientation 1 and
    // the 48 x 72 size. Otherwise the failure shows the differences.
    QCOMPARE(differencesFromCarriedTags(tags, cv::Size(48, 72)), std::string());
}

void MainWindowTest::saveReportsFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("unknown extension") << "out.xyz";
    QTest::newRow("missing folder") << "nowhere/out.png";
}

void MainWindowTest::saveReportsFailures()
{
    QFETCH(QString, fileName);
    const auto window = openWindow(writeTestImage(m_folder->filePath("tiny.png"), 40, 30));
    QVERIFY(window);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);

    const QString target = m_folder->filePath(fileName);
    // A failed save returns false and shows one box. Its text is the title and "Cannot save", the
    // path, a colon and newline, then the reason.
    QVERIFY(!window->saveCurrentResult(target));
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY2(m_boxes->boxes.first().startsWith("Save Image: Cannot save " + target + ":\n"),
             qPrintable(m_boxes->boxes.first()));
    // Only the input remains, so a failed save leaves no partial file behind.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A colour profile larger than a JPEG holds is left out of the saved JPEG, and
// one box says so once the file is written.
void MainWindowTest::saveSaysWhatWasLeftOut()
{
    const std::string inputPath = QFile::encodeName(m_folder->filePath("large.tif")).toStdString();
    // The profile is 20000000 bytes, which is about 19.07 MiB and is shown as 19 MiB in the box
    // below.
    writeTaggedFile(inputPath, samplePhotoRegion(24, 36), 1, testIccProfile(20000000));
    const auto window = openWindow(QString::fromStdString(inputPath));
    QVERIFY(window);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);

    const QString target = m_folder->filePath("big.jpg");
    // The save still succeeds; the box follows the writing of the file.
    QVERIFY(window->saveCurrentResult(target));
    QCOMPARE(m_boxes->boxes, QStringList{"Save Image: Saved " + target + ", but:\nThe colour profile (19 MiB) is "
                                         "larger than a JPEG file holds and was left out"});
    // The upright 36-wide input doubled is 72 wide.
    QCOMPARE(cv::imread(QFile::encodeName(target).toStdString()).cols, 72);
}

// A file without write permission is replaced only when the user says so
// again; it keeps its permissions.
void MainWindowTest::saveAsksBeforeReplacingAWriteProtectedFile()
{
    const QString image = writeTestImage(m_folder->filePath("tiny.png"), 40, 30);
    const auto window = openWindow(image);
    QVERIFY(window);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    const QString target = m_folder->filePath("protected.png");
    QFile protectedFile(target);
    QVERIFY(protectedFile.open(QIODevice::WriteOnly));
    protectedFile.write("kept");
    protectedFile.close();
    // Only the owner and the group may read, and nobody may write.
    QVERIFY(protectedFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString question = "Save Image: " + QDir::toNativeSeparators(target) + " is write-protected. Replace it anyway?";

    m_boxes->answer = QMessageBox::No;
    // Answering No returns false and leaves the old contents untouched.
    QVERIFY(!window->saveCurrentResult(target));
    QCOMPARE(m_boxes->boxes, QStringList{question});
    QVERIFY(protectedFile.open(QIODevice::ReadOnly));
    QCOMPARE(protectedFile.readAll(), QByteArray("kept"));
    protectedFile.close();

    // Cleared so that the second attempt's question is counted alone.
    m_boxes->boxes.clear();
    m_boxes->answer = QMessageBox::Yes;
    QVERIFY(window->saveCurrentResult(target));
    QCOMPARE(m_boxes->boxes, QStringList{question});
    // Answering Yes writes the 80-wide result. The file stays without owner write permission
    // afterwards.
    QCOMPARE(cv::imread(QFile::encodeName(target).toStdString()).cols, 80);
    QVERIFY(!(protectedFile.permissions() & QFileDevice::WriteOwner));
}

void MainWindowTest::runRefusesAChangedOrVanishedFile_data()
{
    QTest::addColumn<QString>("change"); // what happens to the file once it is open
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("box"); // empty: none, and the run starts
    QTest::addColumn<QSize>("input"); // the picture the Input tab shows afterwards
    const QString changed = "File Changed: The image file changed since it was opened.";
    // A deleted file is reported, and the input tab keeps the picture it showed: 40 x 30.
    QTest::newRow("deleted") << "delete" << int(QMessageBox::Ok)
                             << "File Not Found: The image file can no longer be read." << QSize(40, 30);
    // Cancel leaves the old picture shown and starts no run.
    QTest::newRow("other pixels, same length, cancel") << "repaint" << int(QMessageBox::Cancel) << changed
                                                       << QSize(40, 30);
    // Open reopens the file, and the input tab shows the new 50 x 20 picture.
    QTest::newRow("other picture, reopen") << "replace" << int(QMessageBox::Open) << changed << QSize(50, 20);
    // The same bytes are the same picture, whatever their time says.
    QTest::newRow("touched only") << "touch" << int(QMessageBox::Cancel) << QString() << QSize(40, 30);
}

// Each run reads the file again; Run refuses a file that no longer holds the
// picture shown, and offers to reopen a changed one.
void MainWindowTest::runRefusesAChangedOrVanishedFile()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(QString, box);
    QFETCH(QSize, input);
    const QString image = writeTestImage(m_folder->filePath("photo.bmp"), 40, 30);
    const auto window = openWindow(image);
    QVERIFY(window);
    if (change == "delete") {
        QVERIFY(QFile::remove(image));
    } else if (change == "repaint") { // a BMP of the same size has the same length
        // The time at opening is kept so the rewritten file can be dated one second after it.
        const QDateTime opened = QFileInfo(image).lastModified();
        QVERIFY(cv::imwrite(QFile::encodeName(image).toStdString(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(9, 99, 199))));
        // Written within the millisecond of opening, the time alone would not tell.
        QFile file(image);
        // setFileTime works on an open file, hence the ReadWrite open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(opened.addSecs(1), QFileDevice::FileModificationTime));
    } else if (change == "replace") {
        writeTestImage(image, 50, 20);
    } else {
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Only the modification time moves, by 60 seconds; the bytes stay the same.
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(60),
                                 QFileDevice::FileModificationTime));
    }
    // Set before Run, because the box appears while Run is handled.
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);
    QTabWidget* tabs = tabsOf(activeDocument(*window));
    run(*window);

    QCOMPARE(m_boxes->boxes, box.isEmpty() ? QStringList{} : QStringList{box});
    if (!box.isEmpty()) // naming the file
        QVERIFY2(m_boxes->details.first().startsWith(QDir::toNativeSeparators(image)),
                 qPrintable(m_boxes->details.first()));
    // A started run adds a result tab beside the input, giving 2 tabs. A refused run leaves 1.
    QCOMPARE(tabs->count(), box.isEmpty() ? 2 : 1);
    const auto* inputView = qobject_cast<ImageWidget*>(tabs->widget(0));
    QCOMPARE(inputView->shownImage().size(), input);
    const auto* table = activeDocument(*window)->findChild<QTableWidget*>("tbl_info");
    // Row 2 of the table shows the width, for example "50px" after reopening and "40px" otherwise.
    QCOMPARE(table->item(2, 1)->text(), QString("%1px").arg(input.width()));
    if (change != "replace")
        return;
    // Reopened, the document shows what the file holds now, and Run enlarges that.
    QCOMPARE(tabs->currentWidget(), inputView);
    m_boxes->boxes.clear();
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    QCOMPARE(m_boxes->boxes, QStringList{});
    // The reopened 50 x 20 picture doubled is 100 x 40; cv::Size takes width first.
    QCOMPARE(qobject_cast<ImageWidget*>(view)->resultImage().size(), cv::Size(100, 40));
}

void MainWindowTest::closingRunningJobsCancelsThem_data()
{
    QTest::addColumn<QString>("closed");
    QTest::newRow("tab") << "tab";
    QTest::newRow("document") << "document";
    QTest::newRow("main window") << "main window";
}

void MainWindowTest::closingRunningJobsCancelsThem()
{
    QFETCH(QString, closed);
    // Discard answers the question about unsaved results when a document or the window closes.
    m_boxes->answer = QMessageBox::Discard;
    // Declared before the window, the watcher is destroyed after it. It therefore sees jobs handed
    // off during the window's destruction.
    DetachedJobWatcher watcher;
    // 4x with 20 iterations of 500 x 500 pixels: uncancelled, each run takes
    // many times the bound below.
    auto window = openWindow(writeTestImage(m_folder->filePath("large.png"), 500, 500));
    QVERIFY(window);
    makeRunsSlow(*window);
    QWidget* view = run(*window);
    // Two runs give two result tabs; view is the first of them.
    run(*window);
    QTest::qWait(300); // let the jobs get under way
    QVERIFY(!finished(view));

    // The QPointer turns null once the closed view is deleted.
    QPointer<QWidget> closedView(view);
    QElapsedTimer sinceClose;
    sinceClose.start();
    if (closed == "tab") {
        QTabWidget* tabs = tabsOf(activeDocument(*window));
        // Emitting the signal acts like clicking the tab's close button. Three tabs (the input and
        // two results) become two.
        emit tabs->tabCloseRequested(tabs->indexOf(view));
        QCOMPARE(tabs->count(), 2);
    } else if (closed == "document") {
        mdiArea(*window)->closeAllSubWindows();
    } else {
        // Destroying the window closes everything in it.
        window.reset();
    }
    QTRY_VERIFY(closedView.isNull());
    // Closing one tab hands off one job; closing the document or the window hands off both.
    const int closedJobs = closed == "tab" ? 1 : 2;
    // Each handed-off job must end within 10 seconds. All of them must also report being
    // cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.ended, closedJobs, 10000);
    QCOMPARE(watcher.cancelled, closedJobs);
    // Logged for information only; nothing is asserted on the time.
    qInfo("detached jobs ended %lld ms after closing", static_cast<long long>(sinceClose.elapsed()));
    // Ended, they are deleted; only the job of a tab left open still runs.
    QTRY_COMPARE(detachedJobs(), 0);
}

void MainWindowTest::aboutDialog()
{
    MainWindow window(true, false);
    window.show();
    // Triggering the action opens the dialog, which is then found by object name.
    window.findChild<QAction*>("actionAbout")->trigger();
    auto* dialog = window.findChild<QDialog*>("AboutDialog");
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog->windowTitle(), QString("About Zentavo"));
    // The dialog has a fixed size, compared in pixels.
    QCOMPARE(dialog->size(), QSize(681, 259));

    const auto* about = dialog->findChild<QLabel*>("lbl_about");
    // Links in the text open in the system's browser.
    QVERIFY(about->openExternalLinks());
    QVERIFY(about->text().contains("Zentavo Ver. 1.0"));
    QVERIFY(about->text().contains("href=\"https://doi.org/10.1145/1409060.1409106\""));
    QVERIFY(about->text().contains("&quot;Fast Image/Video Upsampling&quot;"));
    // The logo has the same 128 x 108 size as the "logo" resource row.
    QCOMPARE(dialog->findChild<QLabel*>("lbl_logo")->pixmap().size(), QSize(128, 108));

    QPointer<QDialog> closedDialog(dialog);
    dialog->findChild<QPushButton*>("btn_ok")->click();
    // Clicking OK deletes the dialog, so the QPointer turns null; QTRY waits for the deferred
    // deletion.
    QTRY_VERIFY(closedDialog.isNull());
}

void MainWindowTest::zoomAndQuitKeys()
{
    const auto window = openWindow(writeTestImage(m_folder->filePath("tiny.png"), 40, 30));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget* view = tabsOf(activeDocument(*window))->currentWidget();
    const auto zoomText = [view] { return view->findChild<QLabel*>("lbl_zoom")->text(); };
    QCOMPARE(view->findChild<QPushButton*>("btn_zoomIn")->toolTip(), QString("Zoom in (Ctrl++)"));
    QCOMPARE(view->findChild<QPushButton*>("btn_zoomOut")->toolTip(), QString("Zoom out (Ctrl+-)"));

    // Each step adds 0.2 to the scale: 1.0 becomes 1.2, then Ctrl+= also zooms in to 1.4, and Zoom
    // out returns to 1.2.
    QTest::keySequence(window.get(), QKeySequence::ZoomIn);
    QCOMPARE(zoomText(), QString("1.2x"));
    QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(zoomText(), QString("1.4x"));
    QTest::keySequence(window.get(), QKeySequence::ZoomOut);
    QCOMPARE(zoomText(), QString("1.2x"));

    // The platform's Quit key, or Ctrl+Q where it has none; nothing to lose, so no question.
    auto* quit = window->findChild<QAction*>("actionQuit");
    // keyBindings returns an empty list on a platform with no standard Quit key.
    const QList<QKeySequence> platformQuit = QKeySequence::keyBindings(QKeySequence::Quit);
    QCOMPARE(quit->shortcuts(), platformQuit.isEmpty() ? QList<QKeySequence>{QKeySequence("Ctrl+Q")} : platformQuit);
    // shortcut() is the first of the action's shortcuts.
    QTest::keySequence(window.get(), quit->shortcut());
    // The window hides at once, and with no unsaved result there is no box.
    QVERIFY(!window->isVisible());
    QVERIFY(m_boxes->boxes.isEmpty());
}

// Ctrl+R runs, Escape cancels the current tab's run, Ctrl+0 fits and Ctrl+1
// shows 100 %, for every tab of the document; the buttons' tool tips say so.
void MainWindowTest::runCancelFitAndActualSizeKeys()
{
    const auto window = openWindow(writeTestImage(m_folder->filePath("large.png"), 500, 500));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget* document = activeDocument(*window);
    QTabWidget* tabs = tabsOf(document);
    // The tool tips for Run, Load and Save end with their shortcuts.
    QVERIFY(document->findChild<QPushButton*>("btn_run")->toolTip().endsWith(" (Ctrl+R)"));
    QVERIFY(window->findChild<QAction*>("actionLoad_Image")->toolTip().endsWith(" (Ctrl+O)"));
    QVERIFY(window->findChild<QAction*>("actionSave_Image")->toolTip().endsWith(" (Ctrl+S)"));

    makeRunsSlow(*window);
    // Ctrl+R starts a run whose result tab becomes current.
    QTest::keySequence(window.get(), QKeySequence("Ctrl+R"));
    QCOMPARE(tabs->count(), 2);
    QWidget* view = tabs->currentWidget();
    QVERIFY(!finished(view));
    QVERIFY(view->findChild<QPushButton*>("btn_cancel")->toolTip().endsWith(" (Esc)"));
    // The wait lets the job get under way before Escape cancels it.
    QTest::qWait(200); // under way
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), 10000);
    QCOMPARE(view->findChild<QLabel*>("lbl_img")->text(), QString("Cancelled"));
    // Nothing runs in the current tab now: Escape is left to whoever else wants it.
    QVERIFY(!window->findChild<QAction*>("actionCancel_Run")->isEnabled());

    // The input is larger than its view, so fitting yields a scale other than 1.0x.
    tabs->setCurrentIndex(0); // the 500 x 500 input, larger than its view
    const auto zoomText = [tabs](int index) { return tabs->widget(index)->findChild<QLabel*>("lbl_zoom")->text(); };
    auto* fit = tabs->widget(0)->findChild<QPushButton*>("btn_fit");
    QVERIFY(fit->toolTip().endsWith(" (Ctrl+0)"));
    QVERIFY(tabs->widget(0)->findChild<QPushButton*>("btn_actualSize")->toolTip().endsWith(" (Ctrl+1)"));
    QTest::keySequence(window.get(), QKeySequence("Ctrl+0"));
    const QString fitted = zoomText(0);
    QVERIFY2(fitted != "1.0x", qPrintable(fitted));
    tabs->setCurrentIndex(1); // the shared scale: the other tab follows
    // The scale is shared by the document's tabs, so the result tab shows the same fitted zoom.
    QCOMPARE(zoomText(1), fitted);
    QTest::keySequence(window.get(), QKeySequence("Ctrl+1"));
    QCOMPARE(zoomText(1), QString("1.0x"));
    tabs->setCurrentIndex(0);
    QCOMPARE(zoomText(0), QString("1.0x"));
    // At 1.0x the input's label is exactly its 500 x 500 pixels.
    QCOMPARE(tabs->widget(0)->findChild<QLabel*>("lbl_img")->size(), QSize(500, 500));
}

// Save offers a name beside the input that says the zoom, in the input's
// format, and the formats it writes; choosing one changes the suffix added.
void MainWindowTest::saveSuggestsANameBesideTheInput()
{
    const QString input = writeTestImage(m_folder->filePath("tiny.jpg"), 40, 30);
    const auto window = openWindow(input);
    QVERIFY(window);
    // Slider value 250 gives the zoom 2.5 seen in the suggested name.
    activeDocument(*window)->findChild<QSlider*>("hsl_zoomFactor")->setValue(250);
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);

    QStringList selected;
    QStringList filters;
    QString tiffSuffix;
    // The file dialog is modal, so trigger() blocks until it closes. The timer polls every 10 ms
    // from inside the dialog's event loop to read and close it.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            selected = dialog->selectedFiles();
            filters = dialog->nameFilters();
            // Index 3 is "TIFF (*.tif *.tiff)". Emitting the filter makes the window set the
            // default suffix, which is read next. value() gives an empty string if the list is too
            // short.
            emit dialog->filterSelected(filters.value(3));
            tiffSuffix = dialog->defaultSuffix();
            // Rejecting closes the dialog, so trigger() returns and nothing is saved.
            dialog->reject();
        }
    });
    answer.start(10);
    window->findChild<QAction*>("actionSave_Image")->trigger();
    // The suggestion is the input's base name, then "-x2.5", then the input's .jpg suffix, all in
    // the input's folder.
    QCOMPARE(selected, QStringList{m_folder->filePath("tiny-x2.5.jpg")});
    QCOMPARE(filters, (QStringList{"Image Files (*.png *.jpg *.jpeg *.tif *.tiff *.webp *.bmp)", "PNG (*.png)",
                                   "JPEG (*.jpg *.jpeg)", "TIFF (*.tif *.tiff)", "WebP (*.webp)", "BMP (*.bmp)",
                                   "All files (*)"}));
    // The TIFF filter's first pattern, tif, becomes the suffix added.
    QCOMPARE(tiffSuffix, QString("tif"));
}

// QTEST_MAIN creates the application and runs every test slot. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
