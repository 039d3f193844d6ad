// Nothing is lost silently: closing a result tab, a document or the program
// asks once before finished, unsaved results or running jobs are thrown away,
// names them and offers to save them; unsaved result tabs are marked.
#include <memory>

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTest>
#include <opencv2/imgcodecs.hpp>

#include "appdriver.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

// Longest wait in milliseconds for a run to finish; past it makeResult returns null.
constexpr int kJobTimeoutMs = 60000;

} // namespace

class UnsavedResultsTest : public QObject {
    Q_OBJECT

private slots:
    // Called before each row, so every row starts with empty settings, a fresh watcher and an
    // empty folder; the settings are redirected first.
    void init();
    // The windows are locals of the test functions and are destroyed by now, so the folder and
    // settings they used can go.
    void cleanup();
    void closingAsksBeforeLosingResults_data();
    void closingAsksBeforeLosingResults();
    void quitAsksOnceForEveryDocument();
    void saveAllWritesBesideThePhoto_data();
    void saveAllWritesBesideThePhoto();
    void unsavedResultsAreMarked();

private:
    // Null when the window never becomes active or the 40 x 30 photo fails to open.
    std::unique_ptr<MainWindow> openWindow();
    // Leaves a result tab in `state` in the active document and returns its view.
    QWidget* makeResult(const MainWindow& window, const QString& state);

    std::unique_ptr<TestSettings> m_settings;
    // Answers each modal box with its answer field and keeps the texts, details and buttons it
    // saw.
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void UnsavedResultsTest::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

void UnsavedResultsTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

std::unique_ptr<MainWindow> UnsavedResultsTest::openWindow()
{
    auto window = std::make_unique<MainWindow>(false, false);
    // The || stops at the first failure, so no photo is opened in a window that never became
    // active.
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()) ||
        !window->openDocument(writeTestImage(m_folder->filePath("tiny.png"), 40, 30)))
        return nullptr;
    // From here on boxes holds only what the test provokes.
    m_boxes->clear(); // the start-up warning
    return window;
}

// running leaves a slowed run going; cancelled slows, cancels and waits; saved waits and writes
// out.png; any other state, such as unsaved, only waits. Null means the wait timed out or the save
// failed.
QWidget* UnsavedResultsTest::makeResult(const MainWindow& window, const QString& state)
{
    // Slowing runs first keeps the run going long enough to be closed while running or to be
    // cancelled by hand.
    if (state == "running" || state == "cancelled")
        makeRunsSlow(window);
    QWidget* view = run(window);
    if (state == "running")
        return view;
    // A cancelled run still reaches the finished state below, and the rows expect no question for
    // it.
    if (state == "cancelled")
        view->findChild<QPushButton*>("btn_cancel")->click();
    if (!QTest::qWaitFor([view] { return finished(view); }, kJobTimeoutMs))
        return nullptr;
    // saveCurrentResult is not const, hence the cast.
    if (state == "saved" && !const_cast<MainWindow&>(window).saveCurrentResult(m_folder->filePath("out.png")))
        return nullptr;
    return view;
}

// Columns: what is closed, the result's state, the button the watcher presses, the single box text
// expected, and whether it ends up closed.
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
    // Rows expecting no question answer Cancel, so a question asked by mistake would both show in
    // boxes and keep the thing open.
    QTest::newRow("tab, saved") << "tab" << "saved" << cancel << QString() << true;
    // A running result counts as one that would be lost.
    QTest::newRow("tab, running, cancel") << "tab" << "running" << cancel << "Close Result: " + oneResult << false;
    QTest::newRow("tab, running, discard") << "tab" << "running" << discard << "Close Result: " + oneResult << true;
    QTest::newRow("tab, cancelled") << "tab" << "cancelled" << cancel << QString() << true;
    QTest::newRow("document, unsaved, cancel")
        << "document" << "unsaved" << cancel << "Close Document: " + oneResult << false;
    QTest::newRow("document, running, discard")
        << "document" << "running" << discard << "Close Document: " + oneResult << true;
    QTest::newRow("document, saved") << "document" << "saved" << cancel << QString() << true;
    // Closing the main window or pressing the quit shortcut asks the program's question, not the
    // document's.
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
    // QPointer turns null once the result view is destroyed, which is how a closed tab is
    // detected.
    QPointer<QWidget> view = makeResult(*window, state);
    QVERIFY(view);
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);

    bool isClosed = false;
    if (closed == "tab") {
        QTabWidget* tabs = tabsOf(activeDocument(*window));
        // Emitting the signal does what the tab's close button does; the tab is closed when its
        // view was deleted.
        emit tabs->tabCloseRequested(tabs->indexOf(view));
        isClosed = view.isNull();
    } else if (closed == "document") {
        // Counts as closed once the MDI area lists no sub window.
        mdiArea(*window)->closeAllSubWindows();
        isClosed = mdiArea(*window)->subWindowList().isEmpty();
    } else {
        if (closed == "main window")
            window->close();
        else
            QTest::keySequence(window.get(), window->findChild<QAction*>("actionQuit")->shortcut());
        isClosed = !window->isVisible();
    }
    // Exactly one box with the expected text, or none.
    QCOMPARE(m_boxes->boxes, question.isEmpty() ? QStringList{} : QStringList{question});
    // For a running result the details name it as a run to be cancelled; closing the main window
    // prefixes the photo's name, closing a tab or document does not.
    if (state == "running" && !question.isEmpty()) {
        const QString name = closed == "main window" ? "tiny.png: Result1 - CPU" : "Result1 - CPU";
        QCOMPARE(m_boxes->details, QStringList{"Not finished, would be cancelled: " + name + "."});
        // Nothing to save: only Discard and Cancel.
        QCOMPARE(m_boxes->buttons.value(0), QMessageBox::Discard | QMessageBox::Cancel);
    }
    QCOMPARE(isClosed, closes);
}

// tiny.png gets Result1 unsaved, Result2 saved and Result3 unsaved; large.png gets Result1 running
// and Result2 cancelled. One question counts 2 unsaved plus 1 running = 3, leaving out the saved
// and the cancelled.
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
    // Unsaved results first, then the running one, then how Save All names its files.
    QCOMPARE(m_boxes->details, QStringList{"Not saved: tiny.png: Result1 - CPU, tiny.png: Result3 - CPU.\n"
                                           "Not finished, would be cancelled: large.png: Result1 - CPU.\n"
                                           "Save All writes each result beside its photo, named after it and the "
                                           "zoom."});
    // Save All is offered because two of the results are finished and can be written.
    QCOMPARE(m_boxes->buttons.value(0), QMessageBox::SaveAll | QMessageBox::Discard | QMessageBox::Cancel);
    QVERIFY(!window->isVisible());
}

// The tab row closes one result and answers Save; the others close two and answer Save All, except
// the last, which has one result and removes the photo's folder first so the write fails.
void UnsavedResultsTest::saveAllWritesBesideThePhoto_data()
{
    QTest::addColumn<QString>("closed");
    QTest::addColumn<int>("unsavedResults");
    QTest::addColumn<bool>("folderRemoved"); // the photo's folder is gone, so nothing can be written there
    QTest::newRow("tab") << "tab" << 1 << false;
    QTest::newRow("document") << "document" << 2 << false;
    QTest::newRow("program") << "main window" << 2 << false;
    QTest::newRow("program, folder gone") << "main window" << 1 << true;
}

// Save All writes each unsaved result beside its photo under the suggested
// name, numbered rather than replacing a file; the question says where. When a
// result cannot be written, nothing closes.
void UnsavedResultsTest::saveAllWritesBesideThePhoto()
{
    QFETCH(QString, closed);
    QFETCH(int, unsavedResults);
    QFETCH(bool, folderRemoved);
    // The photo gets a subfolder of its own, which can be removed without touching the temporary
    // folder.
    QVERIFY(QDir(m_folder->path()).mkdir("shoot"));
    const QString folder = m_folder->filePath("shoot");
    // Built here because openWindow opens a photo outside that subfolder.
    auto window = std::make_unique<MainWindow>(false, false);
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(window->openDocument(writeTestImage(folder + "/tiny.png", 40, 30)));
    // A 4 x 4 file under the first suggested name forces numbered names and is checked unchanged
    // at the end.
    QVERIFY(writeTestImage(folder + "/tiny-x2.png", 4, 4) == folder + "/tiny-x2.png"); // not to be replaced
    QList<QPointer<QWidget>> views;
    for (int i = 0; i < unsavedResults; ++i)
        views << QPointer<QWidget>(makeResult(*window, "unsaved"));
    if (folderRemoved)
        QVERIFY(QDir(folder).removeRecursively());
    m_boxes->clear();
    m_boxes->answer = unsavedResults == 1 ? QMessageBox::Save : QMessageBox::SaveAll;

    bool isClosed = false;
    if (closed == "tab") {
        QTabWidget* tabs = tabsOf(activeDocument(*window));
        emit tabs->tabCloseRequested(tabs->indexOf(views.first()));
        isClosed = views.first().isNull();
    } else if (closed == "document") {
        mdiArea(*window)->closeAllSubWindows();
        isClosed = mdiArea(*window)->subWindowList().isEmpty();
    } else {
        window->close();
        isClosed = !window->isVisible();
    }
    // A failed write raises a second box and stops the close.
    QCOMPARE(m_boxes->boxes.size(), folderRemoved ? 2 : 1); // the question, then the failure
    QCOMPARE(isClosed, !folderRemoved);
    if (folderRemoved) {
        QVERIFY2(m_boxes->boxes.value(1).startsWith("Save Image: Cannot save " + QDir::toNativeSeparators(folder)),
                 qPrintable(m_boxes->boxes.value(1)));
        return;
    }
    // tiny-x2.png exists, so the first result becomes tiny-x2-2.png and the second tiny-x2-3.png;
    // mid keeps one name per result made.
    QStringList written{"tiny-x2-2.png", "tiny-x2-3.png"};
    written = written.mid(0, unsavedResults);
    // The details naming the files are checked only for the tab and document questions.
    if (closed != "main window")
        QVERIFY2(m_boxes->details.value(0).endsWith("Save writes " + written.join(", ") + " beside tiny.png."),
                 qPrintable(m_boxes->details.value(0)));
    for (const QString& name : written) {
        // A missing file reads as an empty matrix with 0 columns; each result is 80 x 60, twice
        // the 40 x 30 photo each way.
        const cv::Mat result = cv::imread((folder + "/" + name).toStdString());
        QCOMPARE(result.cols, 80);
        QCOMPARE(result.rows, 60);
    }
    QCOMPARE(cv::imread((folder + "/tiny-x2.png").toStdString()).cols, 4);
}

// A result tab carries a dot, named by its tool tip and to screen readers,
// until it is saved; the input tab has no close button.
void UnsavedResultsTest::unsavedResultsAreMarked()
{
    const auto window = openWindow();
    QVERIFY(window);
    QWidget* view = makeResult(*window, "unsaved");
    QVERIFY(view);
    QTabWidget* tabs = tabsOf(activeDocument(*window));
    const int index = tabs->indexOf(view);
    QVERIFY(!tabs->tabIcon(index).isNull());
    QCOMPARE(tabs->tabToolTip(index), QString("Result1 - CPU: not saved"));
    // Screen readers get the state after a comma rather than the tool tip's colon.
    QCOMPARE(tabs->tabBar()->accessibleTabName(index), QString("Result1 - CPU, not saved"));

    QVERIFY(window->saveCurrentResult(m_folder->filePath("out.png")));
    QVERIFY(tabs->tabIcon(index).isNull());
    QCOMPARE(tabs->tabBar()->accessibleTabName(index), QString("Result1 - CPU"));

    QCOMPARE(tabs->tabText(0), QString("Input"));
    // Styles put the close button on either side, so the input tab must have neither and the
    // result tab at least one.
    for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
        QCOMPARE(tabs->tabBar()->tabButton(0, side), nullptr);
        QVERIFY(tabs->tabBar()->tabButton(index, QTabBar::RightSide) ||
                tabs->tabBar()->tabButton(index, QTabBar::LeftSide));
    }
}

// The moc include is needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(UnsavedResultsTest)
#include "unsavedresults_test.moc"
