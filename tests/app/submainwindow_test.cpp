// The document window: slider rules, processor choice, image information, tab
// numbering and the name and format suggested for a result.
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/imgcodecs.hpp>

#include "imagewidget.h"
#include "modalboxwatcher.h"
#include "photo_files.h"
#include "resultname.h"
#include "submainwindow.h"
#include "testimages.h"

namespace {

// The helper returns null when no slider has that object name; the tests use the result directly.
QSlider* slider(const SubMainWindow& window, const char* name)
{
    return window.findChild<QSlider*>(name);
}

QString labelText(const SubMainWindow& window, const char* name)
{
    return window.findChild<QLabel*>(name)->text();
}

QStringList tabTexts(const SubMainWindow& window)
{
    // The document's tabs are looked up by the object name "tabs". The input tab and each result
    // tab appear as one entry in the returned list.
    const auto* tabs = window.findChild<QTabWidget*>("tabs");
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

} // namespace

class SubMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void zoomDerivesSigmaAndWeight_data();
    void zoomDerivesSigmaAndWeight();
    void derivedValuesHoldForEveryZoom();
    void userSigmaHoldsUntilZoomMoves();
    void processorFollowsGpuAvailability();
    void informationTable_data();
    void informationTable();
    void resultTabsAreNumberedOnce();
    void openingNeedsMemoryForTheLargestRun_data();
    void openingNeedsMemoryForTheLargestRun();
    void runNeedingMoreMemoryThanAvailableIsRefused();
    void sixteenBitInputWithAlphaIsShown();
    void suggestedResultName_data();
    void suggestedResultName();
    void suggestedResultFormat_data();
    void suggestedResultFormat();
};

// The zoom slider counts hundredths, sigma counts tenths and the weight counts thousandths. Sigma
// is (2 * zoom + 900) / 100 in integer division: 137 gives 1174 / 100 = 11, shown as "1.1". The
// weight is zoom / 10: 137 gives 13, shown as "0.013".
void SubMainWindowTest::zoomDerivesSigmaAndWeight_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("zoomText");
    QTest::addColumn<int>("sigma");
    QTest::addColumn<QString>("sigmaText");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("weightText");
    QTest::newRow("1.00") << 100 << "1.00" << 11 << "1.1" << 10 << "0.010";
    QTest::newRow("1.37") << 137 << "1.37" << 11 << "1.1" << 13 << "0.013";
    QTest::newRow("3.50") << 350 << "3.50" << 16 << "1.6" << 35 << "0.035";
    QTest::newRow("4.00") << 400 << "4.00" << 17 << "1.7" << 40 << "0.040";
}

void SubMainWindowTest::zoomDerivesSigmaAndWeight()
{
    QFETCH(int, zoom);
    QFETCH(QString, zoomText);
    QFETCH(int, sigma);
    QFETCH(QString, sigmaText);
    QFETCH(int, weight);
    QFETCH(QString, weightText);
    SubMainWindow window(false);
    slider(window, "hsl_zoomFactor")->setValue(zoom);

    QCOMPARE(labelText(window, "lbl_zoomFactorValue"), zoomText);
    QCOMPARE(slider(window, "hsl_sigma")->value(), sigma);
    QCOMPARE(labelText(window, "lbl_sigmaValue"), sigmaText);
    QCOMPARE(slider(window, "hsl_wtDeconv")->value(), weight);
    QCOMPARE(labelText(window, "lbl_wtDeconvValue"), weightText);
    const RunParameters& parameters = window.runParameters();
    // Run parameters are compared with the same float conversion of the slider values, so 137 must
    // yield exactly static_cast<float>(1.37).
    QCOMPARE(parameters.zoomFactor, static_cast<float>(zoom / 100.0));
    QCOMPARE(parameters.sigma, static_cast<float>(sigma / 10.0));
    QCOMPARE(parameters.wtDeconv, static_cast<float>(weight / 1000.0));
}

void SubMainWindowTest::derivedValuesHoldForEveryZoom()
{
    SubMainWindow window(false);
    // Start below the form's 2.00 so that every value, 2.00 included, is a change.
    slider(window, "hsl_zoomFactor")->setValue(100);
    // All 300 slider steps are checked against the same integer formulas. For example, 250 gives
    // sigma (500 + 900) / 100 = 14 and weight 25.
    for (int zoom = 101; zoom <= 400; ++zoom) {
        slider(window, "hsl_zoomFactor")->setValue(zoom);
        QCOMPARE(slider(window, "hsl_sigma")->value(), (2 * zoom + 900) / 100);
        QCOMPARE(slider(window, "hsl_wtDeconv")->value(), zoom / 10);
    }
}

void SubMainWindowTest::userSigmaHoldsUntilZoomMoves()
{
    SubMainWindow window(false);
    // The default zoom of 2.00 gives (400 + 900) / 100 = 13, shown as "1.3".
    QCOMPARE(labelText(window, "lbl_sigmaValue"), QString("1.3"));
    slider(window, "hsl_sigma")->setValue(25);
    slider(window, "hsl_nIteration")->setValue(7);
    // A sigma set by hand is used as it stands while the zoom is untouched.
    QCOMPARE(window.runParameters().sigma, 2.5f);
    QCOMPARE(window.runParameters().nIteration, 7);
    QCOMPARE(labelText(window, "lbl_nIterationValue"), QString("7"));

    // Moving the zoom replaces the hand-set sigma with the derived (600 + 900) / 100 = 15. The
    // iteration count is not derived from the zoom and keeps 7.
    slider(window, "hsl_zoomFactor")->setValue(300);
    QCOMPARE(window.runParameters().sigma, 1.5f);
    QCOMPARE(window.runParameters().nIteration, 7);
}

// Without a GPU the CPU is chosen and the GPU choice is disabled. With one, the GPU is chosen
// first, and clicks switch the run parameter both ways.
void SubMainWindowTest::processorFollowsGpuAvailability()
{
    SubMainWindow withoutGpu(false);
    QVERIFY(withoutGpu.findChild<QRadioButton*>("rdb_cpu")->isChecked());
    QVERIFY(!withoutGpu.findChild<QRadioButton*>("rdb_gpu")->isEnabled());
    QCOMPARE(withoutGpu.runParameters().processor, kProcessorCpu);

    SubMainWindow withGpu(true);
    QVERIFY(withGpu.findChild<QRadioButton*>("rdb_gpu")->isChecked());
    QCOMPARE(withGpu.runParameters().processor, kProcessorGpu);
    withGpu.findChild<QRadioButton*>("rdb_cpu")->click();
    QCOMPARE(withGpu.runParameters().processor, kProcessorCpu);
    withGpu.findChild<QRadioButton*>("rdb_gpu")->click();
    QCOMPARE(withGpu.runParameters().processor, kProcessorGpu);
}

void SubMainWindowTest::informationTable_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("upper-case extension") << "pics/Photo.JPG" << "Photo.JPG" << "jpg";
    // The expected type is the text after the path's last dot, even when that dot belongs to a
    // folder name.
    QTest::newRow("dot in a folder name") << "my.dir/photo" << "photo" << "dir/photo";
    // A path without "/" is split at its last "\"; on Linux that is one file name.
    QTest::newRow("backslashes, no dot") << "D:\\pics\\photo" << "photo" << "unknown";
}

void SubMainWindowTest::informationTable()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QTemporaryDir folder;
    // The relative path's parent folders are made inside the temporary folder before the image is
    // moved there.
    QVERIFY(QDir(folder.path()).mkpath(QFileInfo(folder.filePath(relativePath)).path()));
    // PNG content behind any name: the reader goes by the content.
    const QString png = writeTestImage(folder.filePath("content.png"), 64, 48);
    QVERIFY(QFile::rename(png, folder.filePath(relativePath)));

    // The working folder is switched so the relative path resolves. It is restored before QVERIFY,
    // which returns on failure and would otherwise leave the folder changed for later tests.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    SubMainWindow window(false);
    const bool loaded = window.loadImage(relativePath);
    QDir::setCurrent(previous);
    QVERIFY(loaded);

    const auto* table = window.findChild<QTableWidget*>("tbl_info");
    // Column 1 holds the values, rows 0 to 3 being name, type, width and height; column 0 holds
    // the labels.
    QCOMPARE(table->item(0, 1)->text(), name);
    QCOMPARE(table->item(1, 1)->text(), type);
    QCOMPARE(table->item(2, 1)->text(), QString("64px"));
    QCOMPARE(table->item(3, 1)->text(), QString("48px"));
    QCOMPARE(table->item(0, 0)->text(), QString("Name"));
    // The window title is the path exactly as given to loadImage, not made absolute.
    QCOMPARE(window.windowTitle(), relativePath);
    QCOMPARE(tabTexts(window), QStringList{"Input"});
}

void SubMainWindowTest::resultTabsAreNumberedOnce()
{
    QTemporaryDir folder;
    SubMainWindow window(false);
    QVERIFY(window.loadImage(writeTestImage(folder.filePath("tiny.png"), 40, 30)));
    auto* tabs = window.findChild<QTabWidget*>("tabs");
    auto* run = window.findChild<QPushButton*>("btn_run");
    for (int i = 0; i < 3; ++i)
        run->click();
    QCOMPARE(tabTexts(window), (QStringList{"Input", "Result1 - CPU", "Result2 - CPU", "Result3 - CPU"}));
    // Each run makes its new result tab the current one, here index 3.
    QCOMPARE(tabs->currentIndex(), 3);

    ModalBoxWatcher watcher; // closing a running tab asks first
    watcher.answer = QMessageBox::Discard;
    // The close request is emitted directly, as the tab bar's close button would. With Discard
    // answered, "Result2 - CPU" is removed.
    emit tabs->tabCloseRequested(2);
    run->click();
    // Result numbers are not reused: the run after closing tab 2 is numbered 4.
    QCOMPARE(tabTexts(window), (QStringList{"Input", "Result1 - CPU", "Result3 - CPU", "Result4 - CPU"}));

    // The input tab cannot be closed, wherever it has been moved to.
    tabs->tabBar()->moveTab(0, 2);
    // After the move, index 2 holds the input tab, so this request must leave all four tabs in
    // place.
    emit tabs->tabCloseRequested(2);
    QCOMPARE(tabTexts(window), (QStringList{"Result1 - CPU", "Result3 - CPU", "Input", "Result4 - CPU"}));
}

void SubMainWindowTest::openingNeedsMemoryForTheLargestRun_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qulonglong>("available");
    QTest::addColumn<QString>("refusal"); // the start and the end of the box's detail; none when it opens
    // The refusal text is split at "|" into the start and the end of the expected detail, with the
    // path filled in for %1. Its empty value marks a row that opens.
    QTest::newRow("a photo opens") << "2048 x 2049" << qulonglong{1'000'000'000} << QString();
    // 24 megapixels enlarged 4 times are 1.1 GiB: refused from the header, never decoded.
    QTest::newRow("refused from its header")
        << "claims 6000 x 4000" << qulonglong{1'000'000'000}
        << "%1 is 6000 x 4000 pixels, too large to enlarge 4 times: Not enough memory for this run: it needs "
           "about |; 954 MiB available.";
    // Its 16-bit RGBA result alone is 122 MiB, more than the header's 8 bits suggest.
    QTest::newRow("refused once read") << "16-bit RGBA 1000 x 1000" << qulonglong{100'000'000}
                                       << "%1 is 1000 x 1000 pixels, too large to enlarge 4 times: Not enough "
                                          "memory for this run: it needs about |; 95 MiB available.";
}

// An image opens when it can be read and enlarged by the largest zoom the
// slider offers in the memory available; else "Insufficient memory" says
// what that run needs.
void SubMainWindowTest::openingNeedsMemoryForTheLargestRun()
{
    QFETCH(QString, kind);
    QFETCH(qulonglong, available);
    QFETCH(QString, refusal);
    QTemporaryDir folder;
    const QString path = folder.filePath("photo.png");
    if (kind == "2048 x 2049")
        writeTestImage(path, 2048, 2049);
    else if (kind == "claims 6000 x 4000")
        writePngClaimingSize(QFile::encodeName(path).toStdString(), 6000, 4000);
    else
        QVERIFY(cv::imwrite(QFile::encodeName(path).toStdString(), cv::Mat(1000, 1000, CV_16UC4, cv::Scalar::all(30000))));

    SubMainWindow window(false);
    // The window reads available memory from this function instead of the system, so each row's
    // limit is fixed.
    window.setAvailableMemorySource([available] { return std::uint64_t{available}; });
    ModalBoxWatcher watcher;
    const bool opened = window.loadImage(path);
    // The image must open exactly when the row expects no refusal.
    QCOMPARE(opened, refusal.isEmpty());
    if (opened) {
        QCOMPARE(watcher.boxes, QStringList{});
        return;
    }
    QCOMPARE(watcher.boxes, QStringList{"Insufficient memory: Sorry, the image is too large."});
    const QStringList ends = refusal.arg(QDir::toNativeSeparators(path)).split('|');
    // QStringList::value gives an empty string when no detail was recorded, so a missing detail
    // fails the check instead of crashing.
    QVERIFY2(watcher.details.value(0).startsWith(ends[0]) && watcher.details.value(0).endsWith(ends[1]),
             qPrintable(watcher.details.value(0)));
}

void SubMainWindowTest::runNeedingMoreMemoryThanAvailableIsRefused()
{
    QTemporaryDir folder;
    SubMainWindow window(false);
    QVERIFY(window.loadImage(writeTestImage(folder.filePath("tiny.png"), 40, 30)));
    // 100,000 bytes divided by 1,024 is about 97.7, reported as "98 KiB".
    window.setAvailableMemorySource([] { return std::uint64_t{100'000}; }); // the run needs about 508 KiB
    ModalBoxWatcher watcher;
    window.findChild<QPushButton*>("btn_run")->click();
    QCOMPARE(watcher.boxes.size(), 1);
    QVERIFY2(watcher.boxes[0].startsWith("Insufficient memory: Not enough memory for this run: it needs about "),
             qPrintable(watcher.boxes[0]));
    QVERIFY2(watcher.boxes[0].endsWith("; 98 KiB available"), qPrintable(watcher.boxes[0]));
    // A refused run adds no result tab.
    QCOMPARE(tabTexts(window), QStringList{"Input"});
}

void SubMainWindowTest::sixteenBitInputWithAlphaIsShown()
{
    // Left half transparent, right half opaque orange, at 16 bits per channel.
    cv::Mat pixels(30, 40, CV_16UC4, cv::Scalar(0, 0, 0, 0));
    // OpenCV stores channels as blue, green, red, alpha. This sets green to 128 * 257 = 32896 and
    // red and alpha to 65535, which scale down to 8-bit 128, 255 and 255. Pixel (30, 5) therefore
    // reads as RGB (255, 128, 0), while (5, 5) stays fully transparent.
    pixels(cv::Rect(20, 0, 20, 30)).setTo(cv::Scalar(0, 128 * 257, 65535, 65535));
    QTemporaryDir folder;
    const QString path = folder.filePath("rgba16.png");
    QVERIFY(cv::imwrite(QFile::encodeName(path).toStdString(), pixels));

    SubMainWindow window(false);
    QVERIFY(window.loadImage(path));
    // The input image is shown by the widget in tab 0.
    const auto* input = qobject_cast<ImageWidget*>(window.findChild<QTabWidget*>("tabs")->widget(0));
    const QImage shown = input->shownImage();
    QCOMPARE(shown.size(), QSize(40, 30));
    QVERIFY(shown.hasAlphaChannel());
    QCOMPARE(shown.pixelColor(5, 5).alpha(), 0);
    QCOMPARE(shown.pixelColor(30, 5), QColor(255, 128, 0));
}

void SubMainWindowTest::suggestedResultName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("whole zoom") << "/pics/photo.jpg" << 2.0f << false << 1 << "photo-x2.jpg";
    QTest::newRow("half") << "/pics/photo.jpg" << 2.5f << false << 1 << "photo-x2.5.jpg";
    // 137 / 100.0 as a float is not exactly 1.37, yet the name must still show "1.37". The tenths
    // row checks that a trailing zero is dropped, so 3.10 becomes "3.1".
    QTest::newRow("hundredths, as the slider sets them")
        << "/pics/photo.jpg" << static_cast<float>(137 / 100.0) << false << 1 << "photo-x1.37.jpg";
    QTest::newRow("tenths") << "/pics/photo.jpg" << static_cast<float>(310 / 100.0) << false << 1 << "photo-x3.1.jpg";
    // Only the last extension is replaced, and the suffix passed in is used as given, so ".JPG"
    // becomes ".jpg".
    QTest::newRow("dots in the name") << "/pics/my.photo.JPG" << 4.0f << false << 1 << "my.photo-x4.jpg";
    QTest::newRow("no extension") << "/pics/photo" << 1.0f << false << 1 << "photo-x1.jpg";
    // Number 1 adds nothing to the name; later numbers add "-n" after the zoom or after
    // "-preview".
    QTest::newRow("the second of that name") << "/pics/photo.jpg" << 2.0f << false << 2 << "photo-x2-2.jpg";
    QTest::newRow("a preview") << "/pics/photo.jpg" << 2.0f << true << 1 << "photo-x2-preview.jpg";
    QTest::newRow("the third preview") << "/pics/photo.jpg" << 2.0f << true << 3 << "photo-x2-preview-3.jpg";
}

void SubMainWindowTest::suggestedResultName()
{
    QFETCH(QString, input);
    QFETCH(float, zoom);
    QFETCH(bool, preview);
    QFETCH(int, number);
    QFETCH(QString, suggested);
    // The scope operator calls the free function, because this test slot has the same name.
    QCOMPARE(::suggestedResultName(input, zoom, preview, "jpg", number), suggested);
}

void SubMainWindowTest::suggestedResultFormat_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("sixteenBits");
    QTest::addColumn<QSize>("result");
    QTest::addColumn<QString>("suffix");
    const QSize photo(4000, 3000);
    QTest::newRow("JPEG") << "a.jpg" << false << photo << "jpg";
    QTest::newRow("JPEG, another spelling") << "a.JPEG" << false << photo << "jpg";
    QTest::newRow("JPEG, wider than JPEG holds") << "a.jpg" << false << QSize(65504, 400) << "png";
    QTest::newRow("PNG") << "a.png" << false << photo << "png";
    QTest::newRow("16-bit PNG") << "a.png" << true << photo << "png";
    QTest::newRow("TIFF") << "a.tiff" << false << photo << "tif";
    QTest::newRow("WebP") << "a.webp" << false << photo << "png";
    QTest::newRow("HEIC") << "a.heic" << false << photo << "png";
    QTest::newRow("10-bit HEIC, now 16") << "a.heic" << true << photo << "tif";
    QTest::newRow("AVIF") << "a.avif" << false << photo << "png";
    QTest::newRow("BMP") << "a.bmp" << false << photo << "png";
    QTest::newRow("no extension") << "scan" << false << photo << "png";
}

// A result keeps its input's format where that holds it; otherwise PNG, or TIFF at 16 bits.
void SubMainWindowTest::suggestedResultFormat()
{
    QFETCH(QString, input);
    QFETCH(bool, sixteenBits);
    QFETCH(QSize, result);
    QFETCH(QString, suffix);
    // The result size is passed as cv::Size, width first and then height. That is how a result too
    // wide for JPEG falls back to PNG.
    QCOMPARE(::suggestedResultSuffix(input, sixteenBits, cv::Size(result.width(), result.height())), suffix);
}

QTEST_MAIN(SubMainWindowTest)
#include "submainwindow_test.moc"
