// The result view: progress arithmetic, zoom steps and limits, wheel zoom, the
// scroll position shared by the views of one document, and a run seen from
// the view: its progress and time left, its running time and size, Cancel,
// failures and Compare; Fit, 100 % and dragging to pan.
#include <algorithm>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "displaystate.h"
#include "imagelabel.h"
#include "imagescrollarea.h"
#include "imagewidget.h"
#include "testimages.h"

namespace {

// Every wait on a job gives up after two minutes, so a stalled run fails the test instead of
// hanging it.
constexpr int kJobTimeoutMs = 120000;

// A one-colour picture: only its size matters, both as a view's image and as the picture shown
// alongside a job.
QImage solidImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    return image;
}

// Sends one vertical wheel event to the centre of the scroll area's viewport, with no pixel delta;
// `angle` is in eighths of a degree, so 120 is one notch of a common mouse wheel and a negative
// value turns it the other way.
void turnWheel(ImageWidget& view, int angle)
{
    QWidget* viewport = view.findChild<ImageScrollArea*>("sca_imgArea")->viewport();
    const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// The magnification label's text, such as "1.2x" after one zoom step in.
QString zoomText(const ImageWidget& view)
{
    return view.findChild<QLabel*>("lbl_zoom")->text();
}

// Returns the scroll area's bar for the given orientation; both bars exist whether or not they are
// shown.
QScrollBar* bar(const ImageWidget& view, Qt::Orientation orientation)
{
    auto* area = view.findChild<ImageScrollArea*>("sca_imgArea");
    return orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
}

// Parameters whose run on a size x size picture takes a while: 4x, 20 iterations.
RunParameters slowParameters()
{
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = 4.0f;
    parameters.nIteration = 20;
    return parameters;
}

// Finds a child by object name; Qt's findChild gives null when there is none, which
// fitAndActualSize checks before clicking.
template <typename T>
T* child(const ImageWidget& view, const char* name)
{
    return view.findChild<T*>(name);
}

// A mouse event at `at` in `widget`, sent as the window system would: the
// widget ignores it and it goes on to the scroll area's viewport.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // A release reports no buttons held, as a real one does; a press or move reports the button
    // itself.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// One press, a single move and a release: the pan is the whole distance from `from` to `to` in one
// step, in `widget`'s coordinates.
void drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to)
{
    sendMouse(widget, QEvent::MouseButtonPress, button, from);
    sendMouse(widget, QEvent::MouseMove, button, to);
    sendMouse(widget, QEvent::MouseButtonRelease, button, to);
}

// Runs a quick job whose result is `zoom` times the size of `input` and waits for it.
bool runQuickJob(ImageWidget& view, const QTemporaryDir& folder, QSize input, float zoom)
{
    // One iteration keeps the run short. The job reads the file written here, while the solid
    // picture of the same size stands for what was opened.
    RunParameters parameters;
    parameters.processor = kProcessorCpu;
    parameters.zoomFactor = zoom;
    parameters.nIteration = 1;
    const QString path = writeTestImage(folder.filePath("quick.png"), input.width(), input.height());
    view.startJob(QFile::encodeName(path), parameters, solidImage(input.width(), input.height()));
    // qWaitFor keeps processing events while it polls, so the job's signals reach the view; it
    // returns false if the run is still going at the timeout.
    return QTest::qWaitFor([&view] { return !view.isRunning(); }, kJobTimeoutMs);
}

} // namespace

class ImageWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void progressBarValue_data();
    void progressBarValue();
    void zoomStepsAndLimits_data();
    void zoomStepsAndLimits();
    void zoomRedrawsAtTheSharedScale();
    void wheelZoomsIdleViewsOnly();
    void scrollPositionIsShared();
    void smallerViewLowersSharedPosition();
    void scrollBarsOnlyWhenNeeded_data();
    void scrollBarsOnlyWhenNeeded();
    void fitAndActualSize_data();
    void fitAndActualSize();
    void dragPansTheImage();
    void runShowsProgressTimeLeftAndRunningTime();
    void cancelEndsTheRunAsCancelled();
    void failedRunShowsItsReason_data();
    void failedRunShowsItsReason();
    void compareStartsInTheMiddleOfWhatIsVisible();
};

// The rows fit this rule: overall percent = passStart + (passEnd - passStart) x passProgress /
// 100, in tenths of a percent and held at 1000. For the second of three passes: 33.33 + 33.33 x
// 0.30 = 43.33, which gives 433. A negative passProgress gives 0.
void ImageWidgetTest::progressBarValue_data()
{
    QTest::addColumn<float>("passStart");
    QTest::addColumn<float>("passEnd");
    QTest::addColumn<float>("passProgress");
    QTest::addColumn<int>("expected");
    QTest::newRow("before the first write") << 0.0f << 100.0f << -1.0f << 0;
    QTest::newRow("single pass") << 0.0f << 100.0f << 36.9f << 369;
    QTest::newRow("second of three passes") << 100.0f / 3.0f << 200.0f / 3.0f << 30.0f << 433;
    QTest::newRow("beyond 100 is 100") << 0.0f << 100.0f << 120.0f << 1000;
    QTest::newRow("last of three at its end") << 200.0f / 3.0f << 100.0f << 100.0f << 1000;
}

void ImageWidgetTest::progressBarValue()
{
    QFETCH(float, passStart);
    QFETCH(float, passEnd);
    QFETCH(float, passProgress);
    QFETCH(int, expected);
    // Only the three pass fields are set; every other field of JobProgress keeps its default.
    JobProgress progress;
    progress.passStart = passStart;
    progress.passEnd = passEnd;
    progress.passProgress = passProgress;
    QCOMPARE(ImageWidget::progressBarValue(progress), expected);
}

// Each step multiplies or divides the scale by about 1.2, so 1.2^3 = 1.728 shows as "1.7x" and
// 1.2^9 = 5.16 as "5.2x". Going out, 1/1.2 = 0.833 shows as "0.83x", with two decimals below 1.
// There are nine steps each way from 1.0.
void ImageWidgetTest::zoomStepsAndLimits_data()
{
    QTest::addColumn<bool>("zoomIn");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("in") << true
                        << QStringList{"1.2x", "1.4x", "1.7x", "2.1x", "2.5x", "3.0x", "3.6x", "4.3x", "5.2x"};
    QTest::newRow("out") << false
                         << QStringList{"0.83x", "0.69x", "0.58x", "0.48x", "0.40x", "0.33x", "0.28x", "0.23x", "0.19x"};
}

void ImageWidgetTest::zoomStepsAndLimits()
{
    QFETCH(bool, zoomIn);
    QFETCH(QStringList, texts);
    DisplayState display;
    ImageWidget view(display);
    view.setImage(solidImage(40, 30));
    auto* button = view.findChild<QPushButton*>(zoomIn ? "btn_zoomIn" : "btn_zoomOut");

    QStringList shown;
    // The button has to be enabled before every click, the ninth included, and disabled only after
    // it.
    for (int step = 0; step < texts.size(); ++step) {
        QVERIFY2(button->isEnabled(), qPrintable(QString("step %1").arg(step)));
        button->click();
        shown << zoomText(view);
    }
    QCOMPARE(shown, texts);
    QVERIFY(!button->isEnabled());

    // At the limit the slot itself refuses another step.
    const float limit = display.displayScale;
    QMetaObject::invokeMethod(&view, zoomIn ? "on_btn_zoomIn_clicked" : "on_btn_zoomOut_clicked");
    QCOMPARE(display.displayScale, limit);
}

// Both views share one DisplayState. Zooming in on the first scales its 40 x 30 to 48 x 36, but
// the second keeps its old size until it is redrawn, and only then shows 100 x 50 as 120 x 60.
void ImageWidgetTest::zoomRedrawsAtTheSharedScale()
{
    DisplayState display;
    ImageWidget first(display);
    ImageWidget second(display);
    first.setImage(solidImage(40, 30));
    second.setImage(solidImage(100, 50));

    first.findChild<QPushButton*>("btn_zoomIn")->click();
    QCOMPARE(first.findChild<QLabel*>("lbl_img")->size(), QSize(48, 36));
    // The other view follows the shared scale when it is redrawn.
    QCOMPARE(second.findChild<QLabel*>("lbl_img")->size(), QSize(100, 50));
    second.showScaledImage();
    QCOMPARE(second.findChild<QLabel*>("lbl_img")->size(), QSize(120, 60));
}

void ImageWidgetTest::wheelZoomsIdleViewsOnly()
{
    DisplayState display;
    ImageWidget idle(display);
    idle.setImage(solidImage(40, 30));
    idle.show();
    // Eight notches up make 1.2^8 = 4.30, shown as "4.3x"; the ninth reaches the largest step and
    // the tenth leaves the scale unchanged.
    for (int step = 0; step < 8; ++step)
        turnWheel(idle, 120);
    QCOMPARE(zoomText(idle), QString("4.3x"));
    turnWheel(idle, 120);
    QCOMPARE(zoomText(idle), QString("5.2x"));
    const float largest = display.displayScale;
    turnWheel(idle, 120);
    QCOMPARE(display.displayScale, largest);
    turnWheel(idle, -120);
    QCOMPARE(zoomText(idle), QString("4.3x"));

    // A view whose job runs ignores the wheel, but its zoom buttons still change the shared scale.
    QTemporaryDir folder;
    // A DisplayState of its own, so the idle view's 4.3x does not carry over and the scale starts
    // at 1.0.
    DisplayState runningDisplay;
    ImageWidget running(runningDisplay);
    running.show();
    RunParameters slow;
    slow.zoomFactor = 4.0f;
    slow.nIteration = 20;
    running.startJob(QFile::encodeName(writeTestImage(folder.filePath("slow.png"), 300, 300)), slow);
    QVERIFY(running.isRunning());
    turnWheel(running, 120);
    QCOMPARE(runningDisplay.displayScale, 1.0f);
    // The button changes the shared scale even during the run, yet the image label keeps its
    // placeholder text, because there is no result yet to scale.
    running.findChild<QPushButton*>("btn_zoomIn")->click();
    QCOMPARE(zoomText(running), QString("1.2x"));
    QCOMPARE(running.findChild<QLabel*>("lbl_img")->text(), QString("Generating..."));
}

// Setting the input view's bars writes the shared position at once; the result view picks it up
// only when updateZoomControls runs.
void ImageWidgetTest::scrollPositionIsShared()
{
    DisplayState display;
    ImageWidget input(display);
    ImageWidget result(display);
    input.setImage(solidImage(2000, 1600));
    result.setImage(solidImage(700, 500));
    input.show();
    result.show();
    QVERIFY(QTest::qWaitForWindowExposed(&result));
    QCOMPARE(display.scrollPosX, 0);

    bar(input, Qt::Horizontal)->setValue(120);
    bar(input, Qt::Vertical)->setValue(40);
    QCOMPARE(display.scrollPosX, 120);
    QCOMPARE(display.scrollPosY, 40);
    result.updateZoomControls();
    QCOMPARE(bar(result, Qt::Horizontal)->value(), 120);
    QCOMPARE(bar(result, Qt::Vertical)->value(), 40);

    // Zoomed and scrolled in one view beyond what the other could show at the
    // old scale: redrawn at the new scale, the other reaches the same position.
    for (int step = 0; step < 4; ++step)
        input.findChild<QPushButton*>("btn_zoomIn")->click();
    bar(input, Qt::Horizontal)->setValue(600);
    QVERIFY(bar(result, Qt::Horizontal)->maximum() < 600);
    result.showScaledImage();
    result.updateZoomControls();
    QCOMPARE(bar(result, Qt::Horizontal)->value(), 600);
    QCOMPARE(display.scrollPosX, 600);
}

// The input view's 1000 x 800 image lets the shared position reach 120; the small view cannot, and
// restoring it clamps to its own reach.
void ImageWidgetTest::smallerViewLowersSharedPosition()
{
    DisplayState display;
    ImageWidget input(display);
    ImageWidget small(display);
    input.setImage(solidImage(1000, 800));
    input.show();
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    // Just wider than the viewport, so the horizontal bar reaches a few pixels only.
    const int viewportWidth = small.findChild<ImageScrollArea*>("sca_imgArea")->viewport()->width();
    small.setImage(solidImage(viewportWidth + 40, 100));

    bar(input, Qt::Horizontal)->setValue(120);
    small.restoreScrollPosition();
    const int reach = bar(small, Qt::Horizontal)->maximum();
    QVERIFY2(reach > 0 && reach < 120, qPrintable(QString::number(reach)));
    QCOMPARE(bar(small, Qt::Horizontal)->value(), reach);
    // The clamped value is written back, so the shared position drops from 120 to the small view's
    // reach.
    QCOMPARE(display.scrollPosX, reach);
}

// The view is 600 x 460. A 2000 x 30 image needs only the horizontal bar, because 30 pixels plus
// that bar still fit the height.
void ImageWidgetTest::scrollBarsOnlyWhenNeeded_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("fits") << QSize(40, 30) << false << false;
    QTest::newRow("too wide") << QSize(2000, 30) << true << false;
    QTest::newRow("too large") << QSize(2000, 1500) << true << true;
}

void ImageWidgetTest::scrollBarsOnlyWhenNeeded()
{
    QFETCH(QSize, image);
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);
    DisplayState display;
    ImageWidget view(display);
    view.resize(600, 460);
    view.setImage(solidImage(image.width(), image.height()));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(bar(view, Qt::Horizontal)->isVisible(), horizontal);
    QCOMPARE(bar(view, Qt::Vertical)->isVisible(), vertical);
}

void ImageWidgetTest::fitAndActualSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("larger"); // than the view
    QTest::newRow("wide, larger than the view") << QSize(2000, 1500) << true;
    QTest::newRow("tall and narrow") << QSize(300, 3000) << true;
    QTest::newRow("smaller than the view") << QSize(40, 30) << false;
}

// Fit shows the whole image as large as the view allows, up to the largest
// zoom step; 100 % shows it pixel for pixel. Both set the document's scale.
void ImageWidgetTest::fitAndActualSize()
{
    QFETCH(QSize, image);
    QFETCH(bool, larger);
    DisplayState display;
    ImageWidget view(display);
    // A second view on the same DisplayState, used below to check that Fit's scale applies to it
    // once it is redrawn.
    ImageWidget other(display);
    view.setImage(solidImage(image.width(), image.height()));
    other.setImage(solidImage(100, 50));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* fit = child<QPushButton>(view, "btn_fit");
    QVERIFY(fit);
    fit->click();

    auto* label = child<QLabel>(view, "lbl_img");
    // All of it in sight: nothing left to scroll.
    QTRY_COMPARE(bar(view, Qt::Horizontal)->maximum(), 0);
    QTRY_COMPARE(bar(view, Qt::Vertical)->maximum(), 0);
    // Fit sets the shared scale; the checks below depend on it being the same however the scale
    // was reached before.
    const float fitted = display.displayScale;
    if (larger) {
        // And as large as fits: one zoom step more, and there is something to scroll.
        QVERIFY(fitted < 1.0f);
        // One step in from the fitted scale must overflow, and Fit from there must give the same
        // scale again, so Fit does not depend on the current zoom.
        view.zoomIn();
        QTRY_VERIFY(bar(view, Qt::Horizontal)->maximum() > 0 || bar(view, Qt::Vertical)->maximum() > 0);
        view.fitToView();
        QCOMPARE(display.displayScale, fitted);
    } else {
        QCOMPARE(zoomText(view), QString("5.2x")); // the largest zoom step
        QVERIFY(!child<QPushButton>(view, "btn_zoomIn")->isEnabled());
    }
    other.showScaledImage();
    const float scale = display.displayScale;
    // The expected size is 100 x 50 times the shared scale, truncated to whole pixels, with the
    // aspect ratio kept.
    QCOMPARE(child<QLabel>(other, "lbl_img")->size(),
             QSize(100, 50).scaled(static_cast<int>(100.0f * scale), static_cast<int>(50.0f * scale),
                                   Qt::KeepAspectRatio));

    child<QPushButton>(view, "btn_actualSize")->click();
    QCOMPARE(display.displayScale, 1.0f);
    QCOMPARE(zoomText(view), QString("1.0x"));
    // At 100 % the label is exactly the image's size.
    QCOMPARE(label->size(), image);
}

// Dragging the image scrolls it, as the scroll bars do; the shared position follows.
void ImageWidgetTest::dragPansTheImage()
{
    DisplayState display;
    ImageWidget view(display);
    view.setImage(solidImage(2000, 1600));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QWidget* label = child<QLabel>(view, "lbl_img");
    // Moving the mouse by (-50, -30) scrolls the bars to (50, 30): the view scrolls against the
    // motion, so the image follows the hand.
    drag(label, Qt::LeftButton, QPoint(300, 300), QPoint(250, 270));
    QCOMPARE(bar(view, Qt::Horizontal)->value(), 50);
    QCOMPARE(bar(view, Qt::Vertical)->value(), 30);
    QCOMPARE(display.scrollPosX, 50);
    QCOMPARE(display.scrollPosY, 30);
    // The middle button pans too: (+10, +20) takes (50, 30) to (40, 10).
    drag(label, Qt::MiddleButton, QPoint(300, 300), QPoint(310, 320));
    QCOMPARE(bar(view, Qt::Horizontal)->value(), 40);
    QCOMPARE(bar(view, Qt::Vertical)->value(), 10);
    // Back where it cannot go further: held at the edge.
    drag(label, Qt::LeftButton, QPoint(300, 300), QPoint(400, 400));
    QCOMPARE(bar(view, Qt::Horizontal)->value(), 0);
    QCOMPARE(bar(view, Qt::Vertical)->value(), 0);
    // Whatever cursor panning sets, none is left after the release.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void ImageWidgetTest::runShowsProgressTimeLeftAndRunningTime()
{
    QTemporaryDir folder;
    DisplayState display;
    ImageWidget view(display);
    view.show();
    auto* bar = child<QProgressBar>(view, "pgb_progress");
    const QByteArray path = QFile::encodeName(writeTestImage(folder.filePath("photo.png"), 200, 200));
    QElapsedTimer clock;
    // The clock starts before startJob, so the elapsed time bounds the running time the view
    // reports from above.
    clock.start();
    view.startJob(path, slowParameters(), solidImage(200, 200));
    QVERIFY(bar->isVisible());
    QVERIFY(child<QPushButton>(view, "btn_cancel")->isVisible());
    QVERIFY(!child<QPushButton>(view, "btn_compare")->isVisible());

    QList<int> values;
    QStringList texts;
    // Samples the bar every 20 ms until the run ends, or until the timeout, which the next check
    // then fails.
    while (view.isRunning() && clock.elapsed() < kJobTimeoutMs) {
        QTest::qWait(20);
        values << bar->value();
        texts << bar->text();
    }
    const qint64 elapsedMs = clock.elapsed();
    QVERIFY(!view.isRunning());

    // After the form's initial 1, the bar only rises, and shows the steps between.
    while (!values.isEmpty() && values.first() == 1)
        values.removeFirst();
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // A value strictly between 300 and 1000 shows that the bar passed through the steps between,
    // rather than jumping from the start to the end.
    QVERIFY2(std::any_of(values.begin(), values.end(), [](int v) { return v > 300 && v < 1000; }),
             qPrintable(texts.join(" | ")));
    // Once progress has moved twice, the text adds the time left.
    const QRegularExpression timeLeft("^\\d+% - about \\d+ (s|min)( \\d+ s)? left$");
    QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return timeLeft.match(t).hasMatch(); }),
             qPrintable(texts.join(" | ")));
    // The first sample has only a percentage, because no time left can be estimated yet.
    QVERIFY(texts.first().endsWith('%'));

    // The finished view: parameters, then the running time to the millisecond, then the result's size.
    const QRegularExpression finishedText("^Zoom Factor = 4.00, Sigma = 1.3, Deconvolution Weight = 0.020, "
                                          "Iterations = 20<br />Running time (\\d+\\.\\d{3})s<br />800 x 800 px$");
    const QRegularExpressionMatch match = finishedText.match(child<QLabel>(view, "lbl_param")->text());
    QVERIFY2(match.hasMatch(), qPrintable(child<QLabel>(view, "lbl_param")->text()));
    const double seconds = match.captured(1).toDouble();
    QVERIFY(seconds > 0.0);
    // The time is shown rounded to the millisecond, so it may exceed the measured elapsed time by
    // up to 1 ms.
    QVERIFY2(seconds * 1000.0 <= static_cast<double>(elapsedMs) + 1.0, qPrintable(match.captured(1)));

    QVERIFY(bar->isHidden());
    QVERIFY(child<QPushButton>(view, "btn_cancel")->isHidden());
    QVERIFY(child<QPushButton>(view, "btn_compare")->isVisible());
    // 200 x 200 at zoom 4 gives 800 x 800, and at scale 1.0 the label is the same size.
    QCOMPARE(view.resultImage().size(), cv::Size(800, 800));
    QCOMPARE(child<QLabel>(view, "lbl_img")->size(), QSize(800, 800));
    // A finished result counts as unsaved until markResultSaved is called.
    QVERIFY(view.holdsUnsavedResult());
    view.markResultSaved();
    QVERIFY(!view.holdsUnsavedResult());
}

void ImageWidgetTest::cancelEndsTheRunAsCancelled()
{
    QTemporaryDir folder;
    DisplayState display;
    ImageWidget view(display);
    view.show();
    // Uncancelled, this run takes far longer than the wait below.
    const QByteArray path = QFile::encodeName(writeTestImage(folder.filePath("large.png"), 500, 500));
    view.startJob(path, slowParameters(), solidImage(500, 500));
    // The wait lets the job get under way before Cancel.
    QTest::qWait(300); // under way
    auto* cancel = child<QPushButton>(view, "btn_cancel");
    cancel->click();
    // The button is disabled and the label says so at once, before the job has actually stopped.
    QVERIFY(!cancel->isEnabled());
    QCOMPARE(child<QLabel>(view, "lbl_img")->text(), QString("Cancelling..."));

    QTRY_VERIFY_WITH_TIMEOUT(!view.isRunning(), 10000);
    // A cancelled run leaves only the parameters in the text, with no running time or size, and no
    // result to save or compare.
    QCOMPARE(child<QLabel>(view, "lbl_img")->text(), QString("Cancelled"));
    QCOMPARE(child<QLabel>(view, "lbl_param")->text(),
             QString("Zoom Factor = 4.00, Sigma = 1.3, Deconvolution Weight = 0.020, Iterations = 20"));
    QVERIFY(view.resultImage().empty());
    QVERIFY(!view.holdsUnsavedResult());
    QVERIFY(child<QProgressBar>(view, "pgb_progress")->isHidden());
    QVERIFY(cancel->isHidden());
    QVERIFY(child<QPushButton>(view, "btn_compare")->isHidden());
}

void ImageWidgetTest::failedRunShowsItsReason_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("vanished") << "missing" << "No such file";
    // Changed after Run checked it: the job refuses bytes that are not those of the picture shown.
    QTest::newRow("changed after the check")
        << "changed" << "The file changed since it was opened; reopen it to enlarge the picture it now holds";
}

void ImageWidgetTest::failedRunShowsItsReason()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = file == "missing" ? folder.filePath("missing.png")
                                           : writeTestImage(folder.filePath("photo.png"), 40, 30);
    // Neither file holds these bytes. In the "missing" row the file does not exist at all, and the
    // expected reason there is the missing file rather than a mismatch.
    const FileFingerprint shown = fingerprintOf("the bytes of the picture that was opened");
    DisplayState display;
    ImageWidget view(display);
    view.show();
    view.startJob(QFile::encodeName(path), RunParameters(), solidImage(40, 30), shown);
    QTRY_VERIFY_WITH_TIMEOUT(!view.isRunning(), kJobTimeoutMs);

    // Each reason is shown after the fixed prefix "The run failed: ".
    QCOMPARE(child<QLabel>(view, "lbl_img")->text(), "The run failed: " + reason);
    QVERIFY(view.result().empty());
    QVERIFY(!view.holdsUnsavedResult());
    QVERIFY(child<QProgressBar>(view, "pgb_progress")->isHidden());
    QVERIFY(child<QPushButton>(view, "btn_compare")->isHidden());
    QVERIFY(!child<QPushButton>(view, "btn_fit")->isEnabled()); // nothing to fit
}

// Compare's divider starts in the middle of the part of the result in sight,
// not of the whole result, and captions name the two sides.
void ImageWidgetTest::compareStartsInTheMiddleOfWhatIsVisible()
{
    QTemporaryDir folder;
    DisplayState display;
    ImageWidget view(display);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The 300 x 200 input at zoom 4 gives 1200 x 800, wider than twice the viewport, so the middle
    // of the whole result and the middle of the part in sight are far apart.
    QVERIFY(runQuickJob(view, folder, QSize(300, 200), 4.0f)); // 1200 x 800, wider than the view
    auto* compare = child<QPushButton>(view, "btn_compare");
    auto* label = view.findChild<ImageLabel*>("lbl_img");
    const QWidget* viewport = child<ImageScrollArea>(view, "sca_imgArea")->viewport();
    QVERIFY(label->width() > 2 * viewport->width());

    for (const int scrolled : {0, 400}) {
        bar(view, Qt::Horizontal)->setValue(scrolled);
        // Unchecking first makes setChecked(true) a real change each time round, so Compare places
        // its divider again at the new scroll position.
        compare->setChecked(false);
        compare->setChecked(true);
        // Processing events lets the divider and captions take their places before they are
        // measured.
        QCoreApplication::processEvents();
        // The part of the label in sight, in viewport coordinates: the label's rectangle
        // intersected with the viewport.
        const QRect visible = QRect(label->mapTo(viewport, QPoint(0, 0)), label->size()) & viewport->rect();
        const int divider = label->mapTo(viewport, QPoint(label->dividerX(), 0)).x();
        QVERIFY2(std::abs(divider - visible.center().x()) <= 1,
                 qPrintable(QString("divider at %1 of %2 to %3")
                                .arg(divider)
                                .arg(visible.left())
                                .arg(visible.right())));
        const auto* input = viewport->findChild<QLabel*>("lbl_compareInput");
        const auto* result = viewport->findChild<QLabel*>("lbl_compareResult");
        QVERIFY(input && result);
        QVERIFY(input->isVisible() && result->isVisible());
        QCOMPARE(input->text(), QString("Input"));
        QCOMPARE(result->text(), QString("Result"));
        // Each caption lies wholly inside the viewport, on its own side of the divider.
        QVERIFY(input->geometry().right() < divider && input->x() >= 0);
        QVERIFY(result->x() > divider && result->geometry().right() < viewport->width());
    }
    compare->setChecked(false);
    QVERIFY(viewport->findChild<QLabel*>("lbl_compareInput")->isHidden());
}

// QTEST_MAIN builds the application and runs each private slot, each _data row in turn; the moc
// include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ImageWidgetTest)
#include "imagewidget_test.moc"
