// Labels that carry information give screen readers what they show, not only
// the name that says what they are, and keep it up to date.
#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

#include "imagewidget.h"
#include "submainwindow.h"
#include "testimages.h"

namespace {

constexpr int kJobTimeoutMs = 60000;

// What a screen reader reads of `widget`: its name and its description.
QString accessibleText(QWidget* widget, QAccessible::Text kind)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(kind) : QString();
}

// The text a label shows, without markup, one line a line.
QString shownText(const QLabel* label)
{
    if (label->textFormat() != Qt::RichText)
        return label->text();
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText().replace(QChar::LineSeparator, '\n');
}

} // namespace

class AccessibleTextsTest : public QObject {
    Q_OBJECT

private slots:
    void informationLabelsReadWhatTheyShow();

private:
    // Each label keeps its name and is described by what it shows now.
    void checkLabels(QWidget* root, const QStringList& names);

    QTemporaryDir m_folder;
};

void AccessibleTextsTest::checkLabels(QWidget* root, const QStringList& names)
{
    for (const QString& name : names) {
        auto* label = root->findChild<QLabel*>(name);
        QVERIFY2(label, qPrintable(name));
        QVERIFY2(!label->accessibleName().isEmpty(), qPrintable(name));
        QCOMPARE(accessibleText(label, QAccessible::Name), label->accessibleName());
        QVERIFY2(!shownText(label).isEmpty(), qPrintable(name));
        QCOMPARE(accessibleText(label, QAccessible::Description), shownText(label));
    }
}

void AccessibleTextsTest::informationLabelsReadWhatTheyShow()
{
    const QStringList panel{"lbl_zoomFactorValue", "lbl_nIterationValue", "lbl_sigmaValue", "lbl_wtDeconvValue",
                            "lbl_figures", "lbl_previewFigures"};
    const QStringList view{"lbl_param", "lbl_zoom"};
    SubMainWindow document(false);
    // Large enough that a run at zoom 3.5 with 20 iterations is still going when cancelled.
    QVERIFY(document.loadImage(writeTestImage(m_folder.filePath("photo.png"), 800, 600)));
    document.show();
    QVERIFY(QTest::qWaitForWindowExposed(&document));
    auto* tabs = document.findChild<QTabWidget*>("tabs");
    checkLabels(&document, panel);
    checkLabels(tabs->currentWidget(), view);

    // Moved, the sliders' values, the figures and the magnification are read anew.
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(350);
    document.findChild<QSlider*>("hsl_nIteration")->setValue(20);
    document.zoomCurrentTab(SubMainWindow::ZoomStep::In);
    QCOMPARE(accessibleText(document.findChild<QLabel*>("lbl_zoomFactorValue"), QAccessible::Description),
             QString("3.50"));
    QCOMPARE(accessibleText(tabs->currentWidget()->findChild<QLabel*>("lbl_zoom"), QAccessible::Description),
             QString("1.2x"));
    checkLabels(&document, panel);
    checkLabels(tabs->currentWidget(), view);

    // A run: its parameters, its progress with the time left, then "Cancelled".
    document.run();
    auto* running = qobject_cast<ImageWidget*>(tabs->currentWidget());
    checkLabels(running, view);
    auto* progress = running->findChild<QProgressBar*>("pgb_progress");
    QTRY_VERIFY(progress->text().contains("left"));
    QCOMPARE(accessibleText(progress, QAccessible::Description), progress->text());
    running->cancelJob();
    QTRY_VERIFY_WITH_TIMEOUT(!running->isRunning(), kJobTimeoutMs);
    auto* image = running->findChild<QLabel*>("lbl_img");
    QCOMPARE(accessibleText(image, QAccessible::Description), QString("Cancelled"));
    QCOMPARE(accessibleText(image, QAccessible::Name), QString("Image"));

    // A finished run: its parameters with the running time and the result's size.
    document.findChild<QSlider*>("hsl_zoomFactor")->setValue(100);
    document.findChild<QSlider*>("hsl_nIteration")->setValue(5);
    document.run();
    auto* finished = qobject_cast<ImageWidget*>(tabs->currentWidget());
    QTRY_VERIFY_WITH_TIMEOUT(!finished->isRunning(), kJobTimeoutMs);
    checkLabels(finished, view);
    const QString parameters =
        accessibleText(finished->findChild<QLabel*>("lbl_param"), QAccessible::Description);
    QVERIFY2(parameters.contains("\nRunning time ") && parameters.endsWith("\n800 x 600 px"), qPrintable(parameters));
    QCOMPARE(accessibleText(finished->findChild<QLabel*>("lbl_img"), QAccessible::Description), QString());
}

QTEST_MAIN(AccessibleTextsTest)
#include "accessibletexts_test.moc"
