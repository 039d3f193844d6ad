// On a screen the desktop scales by 2 (QT_SCALE_FACTOR=2): 100 % shows one
// image pixel on one device pixel, Fit and the magnification count device
// pixels, and the first window fits the screen.
#include <cmath>
#include <memory>

#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include "displaystate.h"
#include "imagelabel.h"
#include "imagescrollarea.h"
#include "imagewidget.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testsettings.h"

namespace {

// Pixels that show any scaling: a one-pixel checkerboard with a colour ramp,
// of odd sides, so that no half pixel hides.
QImage patternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(x * 6 % 256, 255 - y * 8 % 256, 40) : qRgb(250, 250, 250));
    }
    return image;
}

} // namespace

class HighDpiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void actualSizeShowsOneImagePixelPerDevicePixel();
    void magnificationSaysWhatIsShown_data();
    void magnificationSaysWhatIsShown();
    void fitCountsDevicePixels();
    void firstWindowFitsTheScreen();
};

void HighDpiTest::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void HighDpiTest::actualSizeShowsOneImagePixelPerDevicePixel()
{
    DisplayState display;
    ImageWidget view(display);
    const QImage image = patternImage(41, 31);
    view.setImage(image);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.showActualSize();
    QCOMPARE(view.findChild<QLabel*>("lbl_zoom")->text(), QString("1.0x"));

    auto* label = view.findChild<ImageLabel*>("lbl_img");
    QCOMPARE(label->pictureSize(), QSizeF(20.5, 15.5)); // in logical pixels: 41 x 31 device pixels
    const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    QVERIFY(shown.width() >= 41 && shown.height() >= 31);
    int different = 0;
    for (int y = 0; y < 31; ++y) {
        for (int x = 0; x < 41; ++x)
            different += shown.pixel(x, y) != image.pixel(x, y);
    }
    QCOMPARE(different, 0);
}

void HighDpiTest::magnificationSaysWhatIsShown_data()
{
    QTest::addColumn<int>("steps"); // of the zoom buttons: in when positive
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    const QString rule = " (100 % is one image pixel on one screen pixel)";
    QTest::newRow("100 %") << 0 << "1.0x" << "1.0x: one image pixel on 1 x 1 screen pixels" + rule;
    QTest::newRow("in") << 1 << "1.2x" << "1.2x: one image pixel on 1.2 x 1.2 screen pixels" + rule;
    QTest::newRow("out") << -2 << "0.69x" << "0.69x: 1.4 x 1.4 image pixels on one screen pixel" + rule;
}

void HighDpiTest::magnificationSaysWhatIsShown()
{
    QFETCH(int, steps);
    QFETCH(QString, text);
    QFETCH(QString, description);
    DisplayState display;
    ImageWidget view(display);
    view.setImage(patternImage(41, 31));
    for (int step = 0; step < std::abs(steps); ++step)
        steps > 0 ? view.zoomIn() : view.zoomOut();
    view.updateZoomControls();
    const auto* magnification = view.findChild<QLabel*>("lbl_zoom");
    QCOMPARE(magnification->text(), text);
    QCOMPARE(magnification->toolTip(), description);
}

// Fit fills the view's device pixels, and the image then needs no scroll bars.
void HighDpiTest::fitCountsDevicePixels()
{
    DisplayState display;
    ImageWidget view(display);
    view.setImage(patternImage(1601, 1201));
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.findChild<ImageScrollArea*>("sca_imgArea")->horizontalScrollBar()->isVisible());
    view.fitToView();
    QCoreApplication::processEvents();
    auto* area = view.findChild<ImageScrollArea*>("sca_imgArea");
    const QSize room = area->viewport()->size();
    const QSizeF picture = view.findChild<ImageLabel*>("lbl_img")->pictureSize();
    QVERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
    // Inside the room, and as large as the side that binds allows, less the layout's margins.
    const QString sizes = QString("%1 x %2 in %3 x %4").arg(picture.width()).arg(picture.height()).arg(room.width()).arg(room.height());
    QVERIFY2(picture.width() <= room.width() && picture.height() <= room.height(), qPrintable(sizes));
    QVERIFY2(picture.width() > room.width() - 30 || picture.height() > room.height() - 30, qPrintable(sizes));
    // The scale is in device pixels: the image's width times it is the picture's device width, within a pixel or two.
    QVERIFY(std::abs(display.displayScale * 1601.0 - picture.width() * 2.0) <= 2.0);
}

void HighDpiTest::firstWindowFitsTheScreen()
{
    TestSettings settings;
    ModalBoxWatcher boxes;
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(screen.contains(window.geometry()), qPrintable(QString("%1 x %2 on a screen of %3 x %4")
                                                                 .arg(window.width())
                                                                 .arg(window.height())
                                                                 .arg(screen.width())
                                                                 .arg(screen.height())));
}

QTEST_MAIN(HighDpiTest)
#include "highdpi_test.moc"
