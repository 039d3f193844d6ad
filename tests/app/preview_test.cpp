// Preview (the visible part of the result, made alone) and the figures shown
// before Run: the result size, the memory and the time a run will take.
#include <memory>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "appdriver.h"
#include "imagelabel.h"
#include "imagewidget.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "run_time_estimate.h"
#include "runtimesettings.h"
#include "submainwindow.h"
#include "testimages.h"

namespace {

constexpr int kJobTimeoutMs = 120000;

ImageWidget* currentView(const QWidget& document)
{
    return qobject_cast<ImageWidget*>(document.findChild<QTabWidget*>("tabs")->currentWidget());
}

QString currentTabText(const QWidget& document)
{
    const auto* tabs = document.findChild<QTabWidget*>("tabs");
    return tabs->tabText(tabs->currentIndex());
}

bool waitUntilFinished(ImageWidget* view)
{
    return QTest::qWaitFor([view] { return !view->isRunning(); }, kJobTimeoutMs);
}

QString figures(const QWidget& document)
{
    return document.findChild<QLabel*>("lbl_figures")->text();
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void previewIsTheRunsVisibleRegion_data();
    void previewIsTheRunsVisibleRegion();
    void previewTabSavesAndComparesItsRegion();
    void previewIsAtMostAScreenful_data();
    void previewIsAtMostAScreenful();
    void newPreviewReplacesARunningOne();
    void figuresFollowTheSliders_data();
    void figuresFollowTheSliders();
    void figuresWarnWhenTheRunDoesNotFit();
    void finishedRunsTeachTheTimeEstimate_data();
    void finishedRunsTeachTheTimeEstimate();
    void learntRatesAreKept();

private:
    QTemporaryDir m_folder;
};

void PreviewTest::initTestCase()
{
    // What runs teach goes to a test location, never to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folder.isValid());
}

void PreviewTest::previewIsTheRunsVisibleRegion_data()
{
    QTest::addColumn<bool>("fromInput");
    QTest::addColumn<int>("resultPixelsPerShown"); // result pixels per pixel of the picture the tab shows
    QTest::newRow("from the result tab") << false << 1;
    QTest::newRow("from the input tab") << true << 2;
}

// The preview's pixels are those of the whole run in the region visible in
// the current tab, within a level, also where the run is cut into tiles.
void PreviewTest::previewIsTheRunsVisibleRegion()
{
    QFETCH(bool, fromInput);
    QFETCH(int, resultPixelsPerShown);
    const QString path = writeTestImage(m_folder.filePath("region.png"), 120, 90);
    SubMainWindow document(false);
    RunLimits smallTiles;
    smallTiles.tileSize = 32;
    document.setRunLimits(smallTiles);
    QVERIFY(document.loadImage(path));
    document.resize(560, 420);
    document.show();
    QVERIFY(QTest::qWaitForWindowExposed(&document));

    document.run();
    ImageWidget* full = currentView(document);
    QVERIFY(waitUntilFinished(full));
    QCOMPARE(full->resultImage().size(), cv::Size(240, 180));

    if (fromInput)
        document.findChild<QTabWidget*>("tabs")->setCurrentIndex(0);
    ImageWidget* shown = currentView(document);
    for (int step = 0; step < 7; ++step) // 3.6 times: even the input is larger than the view
        document.zoomCurrentTab(SubMainWindow::ZoomStep::In);
    auto* area = shown->findChild<QScrollArea*>("sca_imgArea");
    QVERIFY(area->horizontalScrollBar()->maximum() > 0 && area->verticalScrollBar()->maximum() > 0);
    const int scrollX = area->horizontalScrollBar()->maximum() / 2;
    const int scrollY = area->verticalScrollBar()->maximum();
    area->horizontalScrollBar()->setValue(scrollX);
    area->verticalScrollBar()->setValue(scrollY);
    const QSize viewport = area->viewport()->size();
    const double scale = static_cast<double>(area->widget()->findChild<QLabel*>("lbl_img")->width()) /
                         shown->shownImage().width();

    document.preview();
    QCOMPARE(currentTabText(document), QString("Preview1 - CPU"));
    ImageWidget* preview = currentView(document);
    QVERIFY(waitUntilFinished(preview));
    QVERIFY(preview->preview().has_value());
    const cv::Rect region = preview->preview()->region;
    QCOMPARE(preview->preview()->resultSize, cv::Size(240, 180));
    QCOMPARE(preview->resultImage().size(), region.size());

    // The region is what the viewport showed: its size and place in the
    // picture, in result pixels, within the image's margin in the viewport.
    const double slack = 12.0 * resultPixelsPerShown / scale + 2.0;
    QVERIFY2(std::abs(region.width - viewport.width() * resultPixelsPerShown / scale) <= slack,
             qPrintable(QString::number(region.width)));
    QVERIFY2(std::abs(region.x - scrollX * resultPixelsPerShown / scale) <= slack,
             qPrintable(QString::number(region.x)));
    QCOMPARE(region.y + region.height, 180); // scrolled to the bottom
    QVERIFY(region.width < 240 && region.height < 180);

    const cv::Mat expected = full->resultImage()(region);
    QVERIFY2(cv::norm(preview->resultImage(), expected, cv::NORM_INF) <= 1.0,
             qPrintable(QString::number(cv::norm(preview->resultImage(), expected, cv::NORM_INF))));
}

// A preview is a result tab of its own numbering; Save writes its region and
// suggests a preview's name, and Compare shows the same region of the input.
void PreviewTest::previewTabSavesAndComparesItsRegion()
{
    ModalBoxWatcher boxes; // the start-up warning
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openDocument(writeTestImage(m_folder.filePath("photo.png"), 160, 120)));
    auto* document = qobject_cast<SubMainWindow*>(activeDocument(window));
    document->run();
    QVERIFY(waitUntilFinished(currentView(*document)));
    QCOMPARE(currentTabText(*document), QString("Result1 - CPU"));

    // The bottom right of the result at twice its size.
    for (int step = 0; step < 4; ++step)
        document->zoomCurrentTab(SubMainWindow::ZoomStep::In);
    auto* area = currentView(*document)->findChild<QScrollArea*>("sca_imgArea");
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(currentTabText(*document), QString("Preview1 - CPU"));
    ImageWidget* preview = currentView(*document);
    QVERIFY(waitUntilFinished(preview));
    const cv::Rect region = preview->preview()->region;
    QVERIFY(region.x > 0 && region.y > 0);
    // Finished in view, it is shown at 100 %, as the screenful it is at most.
    QCOMPARE(preview->findChild<QLabel*>("lbl_zoom")->text(), QString("1.0x"));
    QCOMPARE(region.br(), cv::Point(320, 240));
    QVERIFY(preview->findChild<QLabel*>("lbl_param")->text().contains(
        QString("Preview of %1 x %2 px at (%3, %4) of 320 x 240 px")
            .arg(region.width)
            .arg(region.height)
            .arg(region.x)
            .arg(region.y)));

    QVERIFY(saveEnabled(window));
    QCOMPARE(document->suggestedSavePath(), m_folder.filePath("photo-x2-preview.png"));
    const QString saved = m_folder.filePath("preview.png");
    QVERIFY(window.saveCurrentResult(saved));
    QCOMPARE(cv::imread(QFile::encodeName(saved).toStdString()).size(), region.size());

    auto* compare = preview->findChild<QPushButton*>("btn_compare");
    QVERIFY(compare->isVisible());
    compare->click();
    auto* label = preview->findChild<ImageLabel*>("lbl_img");
    QVERIFY(label->isComparing());
    // Left of the divider: the input under the region, stretched as for a whole result.
    const QImage before = label->beforeImage();
    QCOMPARE(before.size(), QSize(region.width, region.height));
    const QImage input = document->findChild<QTabWidget*>("tabs")->findChild<ImageWidget*>()->shownImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(region.width - 1, region.height - 1)}) {
        const QColor expected = input.pixelColor((region.x + at.x()) / 2, (region.y + at.y()) / 2);
        const QColor shown = before.pixelColor(at);
        QVERIFY2(std::abs(shown.red() - expected.red()) <= 8 && std::abs(shown.green() - expected.green()) <= 8,
                 qPrintable(QString("%1 %2").arg(shown.name(), expected.name())));
    }

    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(currentTabText(*document), QString("Preview2 - CPU"));
    QVERIFY(waitUntilFinished(currentView(*document)));
    document->run();
    QCOMPARE(currentTabText(*document), QString("Result2 - CPU"));
    QVERIFY(waitUntilFinished(currentView(*document)));
}

void PreviewTest::previewIsAtMostAScreenful_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("zoomSteps"); // of the input tab, from Fit; negative: out
    QTest::addColumn<bool>("capped");
    // At Fit the whole result is in view, 16 screenfuls: a screenful around the middle.
    QTest::newRow("zoom 4, the whole picture fitted") << 400 << 0 << true;
    // Zoomed in, but the view still shows more result pixels than it has.
    QTest::newRow("zoom 4, the input at 3.6x") << 400 << 7 << true;
    // Zoomed in past the result's own size: exactly what is in view.
    QTest::newRow("zoom 2, the input at 3.6x") << 200 << 7 << false;
}

// Preview makes at most one screenful of result pixels, what the view has
// room for at 100 %, and the figures give its size before it is pressed.
void PreviewTest::previewIsAtMostAScreenful()
{
    QFETCH(int, zoom);
    QFETCH(int, zoomSteps);
    QFETCH(bool, capped);
    SubMainWindow document(false);
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("screenful.png"), 400, 300)));
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(zoom);
    document.resize(700, 520);
    document.show();
    QVERIFY(QTest::qWaitForWindowExposed(&document));
    document.zoomCurrentTab(SubMainWindow::ZoomStep::Fit);
    for (int step = 0; step < zoomSteps; ++step)
        document.zoomCurrentTab(SubMainWindow::ZoomStep::In);
    ImageWidget* input = currentView(document);
    const QSize screenful = input->screenful();
    const cv::Size result(4 * zoom, 3 * zoom);
    QVERIFY(result.width > screenful.width() && result.height > screenful.height());
    // Whatever is in view at the moment the button is pressed.
    auto* area = input->findChild<QScrollArea*>("sca_imgArea");
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum() / 3);
    const QString figure = document.findChild<QLabel*>("lbl_previewFigures")->text();

    document.preview();
    ImageWidget* preview = currentView(document);
    QCOMPARE(currentTabText(document), QString("Preview1 - CPU"));
    const cv::Rect region = preview->preview()->region;
    QCOMPARE(preview->preview()->resultSize, result);
    QVERIFY2(figure.startsWith(QString("Preview: %1 x %2 px, about ").arg(region.width).arg(region.height)),
             qPrintable(figure));
    QVERIFY((cv::Rect(cv::Point(), result) & region) == region);
    if (capped) {
        QCOMPARE(region.size(), cv::Size(screenful.width(), screenful.height()));
        if (zoomSteps == 0) // around the middle of the picture
            QCOMPARE(region.x + region.width / 2, result.width / 2);
    } else {
        QVERIFY(region.width < screenful.width() && region.height < screenful.height());
    }
    preview->cancelJob();
    QVERIFY(waitUntilFinished(preview));
}

// A second Preview while one runs replaces it: the first tab goes, its job is
// cancelled and ends, and only the new one runs.
void PreviewTest::newPreviewReplacesARunningOne()
{
    SubMainWindow document(false);
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("twice.png"), 400, 300)));
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(400);
    document.findChild<QSlider*>("hsl_nIteration")->setValue(20);
    document.resize(700, 520);
    document.show();
    QVERIFY(QTest::qWaitForWindowExposed(&document));
    auto* tabs = document.findChild<QTabWidget*>("tabs");
    document.run(); // a whole run is never replaced
    ImageWidget* run = currentView(document);
    tabs->setCurrentIndex(0);

    document.preview();
    QPointer<ImageWidget> first = currentView(document);
    QVERIFY(first->isRunning());
    tabs->setCurrentIndex(0);
    document.preview();
    QVERIFY(first.isNull());
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(1), QString("Result1 - CPU"));
    QCOMPARE(tabs->tabText(2), QString("Preview2 - CPU"));
    QVERIFY(run->isRunning());
    // The replaced job stops at its next step and is deleted, its memory with it.
    QTRY_COMPARE_WITH_TIMEOUT(detachedJobs(), 0, 20000);

    run->cancelJob();
    ImageWidget* second = currentView(document);
    second->cancelJob();
    QVERIFY(waitUntilFinished(run) && waitUntilFinished(second));
}

void PreviewTest::figuresFollowTheSliders_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QString>("size");
    QTest::newRow("2.00, the start") << 200 << "2400 x 1600 px, 3.8 MP";
    QTest::newRow("1.00") << 100 << "1200 x 800 px, 1.0 MP";
    QTest::newRow("3.50") << 350 << "4200 x 2800 px, 11.8 MP";
    QTest::newRow("4.00") << 400 << "4800 x 3200 px, 15.4 MP";
}

// Before any run the panel shows what the run will make and take, and follows the zoom slider.
void PreviewTest::figuresFollowTheSliders()
{
    QFETCH(int, zoom);
    QFETCH(QString, size);
    SubMainWindow document(false);
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("figures.png"), 1200, 800)));
    const QString atStart = figures(document);
    QVERIFY(atStart.startsWith("2400 x 1600 px, 3.8 MP<br />"));
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(zoom);
    const QStringList lines = figures(document).split("<br />");
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], size);
    QVERIFY(lines[1].startsWith("about ") && lines[1].endsWith(" of memory"));
    QVERIFY(lines[2].startsWith("about ") && lines[2].endsWith(" to run"));
    // More iterations take longer.
    document.findChild<QSlider*>("hsl_nIteration")->setValue(5);
    const QString fewer = figures(document);
    document.findChild<QSlider*>("hsl_nIteration")->setValue(20);
    QVERIFY(figures(document) != fewer);
}

void PreviewTest::figuresWarnWhenTheRunDoesNotFit()
{
    ModalBoxWatcher boxes;
    SubMainWindow document(false);
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("large.png"), 1200, 800)));
    QVERIFY(!figures(document).contains("Not enough memory"));
    document.setAvailableMemorySource([] { return std::uint64_t{40'000'000}; });
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(400);
    QVERIFY2(figures(document).contains("Not enough memory for this run: it needs about"),
             qPrintable(figures(document)));
}

void PreviewTest::finishedRunsTeachTheTimeEstimate_data()
{
    QTest::addColumn<bool>("preview");
    QTest::newRow("a run") << false;
    QTest::newRow("a preview") << true;
}

// A finished run, or preview, moves the shared estimate towards the time it
// took, and the figures follow.
void PreviewTest::finishedRunsTeachTheTimeEstimate()
{
    QFETCH(bool, preview);
    SubMainWindow document(false);
    auto estimator = std::make_shared<RunTimeEstimator>();
    // Far too slow: one run is enough to see the estimate move.
    estimator->setRate(kProcessorCpu, 1000.0);
    document.shareRunTimes(estimator);
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("taught.png"), 400, 300)));
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(400);
    document.findChild<QSlider*>("hsl_nIteration")->setValue(20);
    const QString before = figures(document);
    document.show();
    if (preview)
        document.preview();
    else
        document.run();
    ImageWidget* view = currentView(document);
    QVERIFY(waitUntilFinished(view));
    if (view->runningTime() < RunTimeEstimator::kShortestRecordedSeconds)
        QSKIP("The run was too short to teach the estimate");
    QVERIFY(estimator->rate(kProcessorCpu) < 600.0);
    QVERIFY(figures(document) != before);
}

void PreviewTest::learntRatesAreKept()
{
    const QString file = m_folder.filePath("settings.ini");
    RunTimeEstimator learnt;
    learnt.setRate(kProcessorCpu, 0.5);
    learnt.setRate(kProcessorGpu, 0.01);
    {
        QSettings settings(file, QSettings::IniFormat);
        storeRunTimes(learnt, settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    RunTimeEstimator restored;
    loadRunTimes(restored, settings);
    QCOMPARE(restored.rate(kProcessorCpu), 0.5);
    QCOMPARE(restored.rate(kProcessorGpu), 0.01);

    // A damaged value leaves the measured rate.
    settings.setValue("runTime/cpuSecondsPerWork", "fast");
    RunTimeEstimator fresh;
    loadRunTimes(fresh, settings);
    QCOMPARE(fresh.rate(kProcessorCpu), RunTimeEstimator::kMeasuredCpuRate);
}

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
