// A GPU whose context is lost during a session: the main window says so once,
// and from then on every document, open or opened later, offers the CPU only.
// In a process of its own: the GPU stays off for the rest of it.
#include <QLabel>
#include <QMdiArea>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "appdriver.h"
#include "gpu_session.h"
#include "imagewidget.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "submainwindow.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

constexpr int kJobTimeoutMs = 60000;

// The CPU chosen and the GPU no longer offered.
bool offersCpuOnly(QWidget* document)
{
    const auto* sub = qobject_cast<SubMainWindow*>(document);
    return sub && sub->findChild<QRadioButton*>("rdb_cpu")->isChecked() &&
           !sub->findChild<QRadioButton*>("rdb_gpu")->isEnabled() &&
           sub->runParameters().processor == kProcessorCpu;
}

} // namespace

class GpuLossTest : public QObject {
    Q_OBJECT

private slots:
    void lostGpuIsTurnedOffOnceAndTheCpuOffered();
};

void GpuLossTest::lostGpuIsTurnedOffOnceAndTheCpuOffered()
{
    TestSettings settings;
    ModalBoxWatcher boxes;
    QTemporaryDir folder;
    const QString image = writeTestImage(folder.filePath("photo.png"), 40, 30);
    MainWindow window(true, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openDocument(image));
    QWidget* first = activeDocument(window);
    QVERIFY(window.openDocument(image));
    QWidget* second = activeDocument(window);
    QVERIFY(second->findChild<QRadioButton*>("rdb_gpu")->isChecked());
    QVERIFY(boxes.boxes.isEmpty());

    // What a failing device call does when it finds the context lost.
    const QString reason = "The GPU stopped working (an illegal memory access was encountered); it is turned off "
                           "until the program restarts, and the CPU can run this instead";
    turnOffGpu(reason.toStdString());
    QWidget* failed = run(window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(failed), kJobTimeoutMs);
    QCOMPARE(failed->findChild<QLabel*>("lbl_img")->text(), "The run failed: " + reason);
    QTRY_COMPARE(boxes.boxes, QStringList{"GPU Turned Off: " + reason + "."});
    QCOMPARE(boxes.details, QStringList{"Every document now offers the CPU only."});
    QVERIFY(offersCpuOnly(first));
    QVERIFY(offersCpuOnly(second));

    // The next run goes to the CPU and ends in a result, without a second warning.
    QWidget* next = run(window);
    QCOMPARE(tabsOf(second)->tabText(tabsOf(second)->indexOf(next)), "Result2 - CPU");
    QTRY_VERIFY_WITH_TIMEOUT(finished(next), kJobTimeoutMs);
    QVERIFY(!qobject_cast<ImageWidget*>(next)->resultImage().empty());
    QCOMPARE(boxes.boxes.size(), 1);

    QVERIFY(window.openDocument(image));
    QVERIFY(offersCpuOnly(activeDocument(window)));
}

QTEST_MAIN(GpuLossTest)
#include "gpuloss_test.moc"
