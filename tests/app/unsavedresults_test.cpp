// Nothing is lost silently: closing a result tab, a document or the program
// asks once before finished, unsaved results or running jobs are thrown away.
#include <memory>

#include <QAction>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "appdriver.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testimages.h"

namespace {

constexpr int kJobTimeoutMs = 60000;

} // namespace

class UnsavedResultsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void closingAsksBeforeLosingResults_data();
    void closingAsksBeforeLosingResults();
    void quitAsksOnceForEveryDocument();

private:
    std::unique_ptr<MainWindow> openWindow();
    // Leaves a result tab in `state` in the active document and returns its view.
    QWidget* makeResult(const MainWindow& window, const QString& state);

    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void UnsavedResultsTest::init()
{
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

void UnsavedResultsTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
}

std::unique_ptr<MainWindow> UnsavedResultsTest::openWindow()
{
    auto window = std::make_unique<MainWindow>(false, false);
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()) ||
        !window->openDocument(writeTestImage(m_folder->filePath("tiny.png"), 40, 30)))
        return nullptr;
    m_boxes->boxes.clear(); // the start-up warning
    m_boxes->details.clear();
    return window;
}

QWidget* UnsavedResultsTest::makeResult(const MainWindow& window, const QString& state)
{
    if (state == "running" || state == "cancelled")
        makeRunsSlow(window);
    QWidget* view = run(window);
    if (state == "running")
        return view;
    if (state == "cancelled")
        view->findChild<QPushButton*>("btn_cancel")->click();
    if (!QTest::qWaitFor([view] { return finished(view); }, kJobTimeoutMs))
        return nullptr;
    if (state == "saved" && !const_cast<MainWindow&>(window).saveCurrentResult(m_folder->filePath("out.png")))
        return nullptr;
    return view;
}

void UnsavedResultsTest::closingAsksBeforeLosingResults_data()
{
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question"); // empty: none is asked
    QTest::addColumn<bool>("closes");
    const int discard = QMessageBox::Discard;
    const int cancel = QMessageBox::Cancel;
    const QString oneResult = "1 result would be lost.";
    QTest::newRow("tab, unsaved, discard") << "tab" << "unsaved" << discard << "Close Result: " + oneResult << true;
    QTest::newRow("tab, unsaved, cancel") << "tab" << "unsaved" << cancel << "Close Result: " + oneResult << false;
    QTest::newRow("tab, saved") << "tab" << "saved" << cancel << QString() << true;
    QTest::newRow("tab, running, cancel") << "tab" << "running" << cancel << "Close Result: " + oneResult << false;
    QTest::newRow("tab, running, discard") << "tab" << "running" << discard << "Close Result: " + oneResult << true;
    QTest::newRow("tab, cancelled") << "tab" << "cancelled" << cancel << QString() << true;
    QTest::newRow("document, unsaved, cancel")
        << "document" << "unsaved" << cancel << "Close Document: " + oneResult << false;
    QTest::newRow("document, running, discard")
        << "document" << "running" << discard << "Close Document: " + oneResult << true;
    QTest::newRow("document, saved") << "document" << "saved" << cancel << QString() << true;
    QTest::newRow("main window, unsaved, cancel")
        << "main window" << "unsaved" << cancel << "Quit Zentavo: " + oneResult << false;
    QTest::newRow("main window, running, discard")
        << "main window" << "running" << discard << "Quit Zentavo: " + oneResult << true;
    QTest::newRow("main window, saved") << "main window" << "saved" << cancel << QString() << true;
    QTest::newRow("quit key, unsaved, discard")
        << "quit key" << "unsaved" << discard << "Quit Zentavo: " + oneResult << true;
    QTest::newRow("quit key, saved") << "quit key" << "saved" << cancel << QString() << true;
}

void UnsavedResultsTest::closingAsksBeforeLosingResults()
{
    QFETCH(QString, closed);
    QFETCH(QString, state);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(bool, closes);
    const auto window = openWindow();
    QVERIFY(window);
    QPointer<QWidget> view = makeResult(*window, state);
    QVERIFY(view);
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);

    bool isClosed = false;
    if (closed == "tab") {
        QTabWidget* tabs = tabsOf(activeDocument(*window));
        emit tabs->tabCloseRequested(tabs->indexOf(view));
        isClosed = view.isNull();
    } else if (closed == "document") {
        mdiArea(*window)->closeAllSubWindows();
        isClosed = mdiArea(*window)->subWindowList().isEmpty();
    } else {
        if (closed == "main window")
            window->close();
        else
            QTest::keySequence(window.get(), window->findChild<QAction*>("actionQuit")->shortcut());
        isClosed = !window->isVisible();
    }
    QCOMPARE(m_boxes->boxes, question.isEmpty() ? QStringList{} : QStringList{question});
    if (state == "running" && !question.isEmpty())
        QCOMPARE(m_boxes->details, QStringList{"1 run has not finished and would be cancelled."});
    QCOMPARE(isClosed, closes);
}

void UnsavedResultsTest::quitAsksOnceForEveryDocument()
{
    const auto window = openWindow();
    QVERIFY(window);
    QVERIFY(makeResult(*window, "unsaved"));
    QVERIFY(makeResult(*window, "saved"));
    QVERIFY(makeResult(*window, "unsaved"));
    // Large enough that its run is still going when the program quits.
    QVERIFY(window->openDocument(writeTestImage(m_folder->filePath("large.png"), 500, 500)));
    QVERIFY(makeResult(*window, "running"));
    QVERIFY(makeResult(*window, "cancelled"));

    m_boxes->answer = QMessageBox::Discard;
    window->findChild<QAction*>("actionQuit")->trigger();
    QCOMPARE(m_boxes->boxes, QStringList{"Quit Zentavo: 3 results would be lost."});
    QCOMPARE(m_boxes->details, QStringList{"2 finished results have not been saved. "
                                           "1 run has not finished and would be cancelled."});
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(UnsavedResultsTest)
#include "unsavedresults_test.moc"
