// How a view turns image matrices into pictures and paints them: 16-bit and
// alpha images, nearest-neighbour scaling of only the exposed part, the
// checkerboard under transparent areas, and the Compare view's divider.
#include <QMouseEvent>
#include <QTest>
#include <opencv2/core.hpp>

#include "displayimage.h"
#include "imagelabel.h"

namespace {

// A picture whose every pixel has its own colour: red from x, green from y.
QImage gridImage(int width, int height, int blue)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, blue));
    }
    return image;
}

QImage painted(ImageLabel& label)
{
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void press(ImageLabel& label, QEvent::Type type, int x)
{
    const QPointF at(x, label.height() / 2.0);
    QMouseEvent event(type, at, label.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&label, &event);
}

// Nearest neighbour: each shown pixel has the colour of the image pixel under its centre.
void verifyNearestNeighbour(const QImage& shown, const QImage& image)
{
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const int sx = static_cast<int>((x + 0.5) * image.width() / shown.width());
            const int sy = static_cast<int>((y + 0.5) * image.height() / shown.height());
            QCOMPARE(shown.pixel(x, y), image.pixel(sx, sy));
        }
    }
}

// What a label paints for `image` alone at `scale`.
QImage paintedAlone(const QImage& image, float scale)
{
    ImageLabel label;
    label.showImage(image, scale);
    return painted(label);
}

// Left of the divider line `shown` matches `left`, right of it `right`.
void verifySides(const QImage& shown, const QImage& left, const QImage& right, int dividerX)
{
    QCOMPARE(left.size(), shown.size());
    QCOMPARE(right.size(), shown.size());
    const int lineLeft = dividerX - 2;
    const int lineRight = dividerX + 2;
    QCOMPARE(shown.copy(0, 0, lineLeft, shown.height()), left.copy(0, 0, lineLeft, shown.height()));
    const int rightWidth = shown.width() - lineRight;
    QCOMPARE(shown.copy(lineRight, 0, rightWidth, shown.height()),
             right.copy(lineRight, 0, rightWidth, shown.height()));
    // The line itself is drawn, light in the middle.
    QVERIFY(qGray(shown.pixel(dividerX, 0)) > 200);
}

} // namespace

Q_DECLARE_METATYPE(cv::Mat)

class ImageLabelTest : public QObject {
    Q_OBJECT

private slots:
    void displayImageOfEachDepth_data();
    void displayImageOfEachDepth();
    void paintsOnlyTheExposedPartAlike();
    void transparentAreasShowACheckerboard();
    void compareShowsInputLeftAndResultRight_data();
    void compareShowsInputLeftAndResultRight();
};

void ImageLabelTest::displayImageOfEachDepth_data()
{
    QTest::addColumn<cv::Mat>("image");
    QTest::addColumn<QColor>("expected"); // of the pixel at (0, 0); invalid means no picture
    const QColor orange(255, 128, 0);
    QTest::newRow("8-bit BGR") << cv::Mat(2, 3, CV_8UC3, cv::Scalar(0, 128, 255)) << orange;
    QTest::newRow("16-bit BGR") << cv::Mat(2, 3, CV_16UC3, cv::Scalar(0, 128 * 257, 65535)) << orange;
    QTest::newRow("8-bit BGRA") << cv::Mat(2, 3, CV_8UC4, cv::Scalar(0, 128, 255, 255)) << orange;
    QTest::newRow("16-bit BGRA, half transparent")
        << cv::Mat(2, 3, CV_16UC4, cv::Scalar(0, 128 * 257, 65535, 128 * 257)) << QColor(255, 128, 0, 128);
    QTest::newRow("16-bit BGRA, transparent") << cv::Mat(2, 3, CV_16UC4, cv::Scalar(0, 0, 0, 0))
                                              << QColor(0, 0, 0, 0);
    QTest::newRow("grey") << cv::Mat(2, 3, CV_8UC1, cv::Scalar(77)) << QColor(77, 77, 77);
    QTest::newRow("float is not shown") << cv::Mat(2, 3, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5)) << QColor();
    QTest::newRow("empty") << cv::Mat() << QColor();
}

void ImageLabelTest::displayImageOfEachDepth()
{
    QFETCH(cv::Mat, image);
    QFETCH(QColor, expected);
    const QImage shown = toDisplayImage(image);
    if (!expected.isValid()) {
        QVERIFY(shown.isNull());
        return;
    }
    QCOMPARE(shown.size(), QSize(3, 2));
    QCOMPARE(shown.hasAlphaChannel(), image.channels() == 4);
    const QColor pixel = shown.pixelColor(0, 0);
    QCOMPARE(pixel.alpha(), expected.alpha());
    if (expected.alpha() == 0)
        return; // a transparent pixel has no colour
    // Premultiplied storage may round a half-transparent colour by one step.
    QVERIFY2(qAbs(pixel.red() - expected.red()) <= 1 && qAbs(pixel.green() - expected.green()) <= 1 &&
                 qAbs(pixel.blue() - expected.blue()) <= 1,
             qPrintable(pixel.name(QColor::HexArgb)));
}

void ImageLabelTest::paintsOnlyTheExposedPartAlike()
{
    // A magnification that is no whole number, and a part that starts off the
    // pixel grid of the image: the part shows exactly what the whole shows there.
    ImageLabel label;
    const QImage image = gridImage(37, 23, 90);
    label.showImage(image, 1.7279999f);
    QCOMPARE(label.size(), QSize(62, 39)); // 63 x 39, then the aspect ratio kept
    const QImage whole = painted(label);
    verifyNearestNeighbour(whole, image);

    const QRect part(13, 7, 29, 17);
    const QImage partial = label.grab(part).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(partial, whole.copy(part));
}

void ImageLabelTest::transparentAreasShowACheckerboard()
{
    // Left half transparent, right half opaque green, at 16 bits.
    cv::Mat image(40, 40, CV_16UC4, cv::Scalar(0, 0, 0, 0));
    image(cv::Rect(20, 0, 20, 40)).setTo(cv::Scalar(0, 65535, 0, 65535));
    ImageLabel label;
    label.showImage(toDisplayImage(image), 2.0f);
    const QImage shown = painted(label);

    const QRgb first = shown.pixel(1, 1);
    const QRgb second = shown.pixel(1 + 8, 1); // the next square along
    QVERIFY(first != second);
    QCOMPARE(shown.pixel(1, 1 + 8), second);
    QCOMPARE(shown.pixel(1 + 8, 1 + 8), first);
    QVERIFY(qGray(first) > 100 && qGray(second) > 100); // light greys, not the black of the colour
    QCOMPARE(shown.pixel(60, 30), qRgb(0, 255, 0));
    // The squares keep their size on screen at any magnification.
    label.showImage(toDisplayImage(image), 1.0f);
    QCOMPARE(painted(label).pixel(1 + 8, 1), second);
}

void ImageLabelTest::compareShowsInputLeftAndResultRight_data()
{
    QTest::addColumn<cv::Mat>("input");
    QTest::addColumn<cv::Mat>("result");
    cv::Mat input8(10, 20, CV_8UC3), result8(25, 50, CV_8UC3);
    cv::randu(input8, 0, 256);
    cv::randu(result8, 0, 256);
    QTest::newRow("8-bit BGR, x2.5") << input8 << result8;
    cv::Mat input16(10, 20, CV_16UC4), result16(40, 80, CV_16UC4);
    cv::randu(input16, 0, 65536);
    cv::randu(result16, 0, 65536);
    QTest::newRow("16-bit BGRA, x4") << input16 << result16;
}

void ImageLabelTest::compareShowsInputLeftAndResultRight()
{
    QFETCH(cv::Mat, input);
    QFETCH(cv::Mat, result);
    const QImage before = toDisplayImage(input);
    const QImage after = toDisplayImage(result);
    ImageLabel label;
    label.showImage(after, 2.0f);
    label.setBeforeImage(before);
    QVERIFY(label.canCompare());
    QVERIFY(!label.isComparing());
    label.setComparing(true);
    QVERIFY(label.isComparing());

    // The input stretched to the result's size, at the same magnification and
    // over the same checkerboard, is what shows left of the divider.
    const float stretch = static_cast<float>(after.width()) / static_cast<float>(before.width());
    const auto verifyAtScale = [&](float scale, int dividerX) {
        verifySides(painted(label), paintedAlone(before, stretch * scale), paintedAlone(after, scale), dividerX);
    };
    // The divider starts in the middle and follows the mouse; it stays on its
    // column of the result when the magnification changes.
    QCOMPARE(label.dividerColumn(), after.width() / 2.0);
    verifyAtScale(2.0f, after.width());
    press(label, QEvent::MouseButtonPress, 30);
    press(label, QEvent::MouseMove, 70);
    press(label, QEvent::MouseButtonRelease, 70);
    QCOMPARE(label.dividerColumn(), 35.0);
    verifyAtScale(2.0f, 70);
    label.showImage(after, 1.0f);
    verifyAtScale(1.0f, 35);

    label.setComparing(false);
    QCOMPARE(painted(label), paintedAlone(after, 1.0f));
}

QTEST_MAIN(ImageLabelTest)
#include "imagelabel_test.moc"
