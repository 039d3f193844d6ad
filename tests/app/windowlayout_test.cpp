// The windows at the sizes people use: restored documents open at 640 x 480
// inside the MDI area, every control stays reachable and no text is clipped,
// from a large screen down to a 500 x 400 main window; every control has a
// name a screen reader can read, and the keyboard reaches every control.
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QAbstractSpinBox>
#include <QTextEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "appdriver.h"
#include "documentplacement.h"
#include "imagelabel.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

// Longest wait in milliseconds for a run to finish before a QTRY check fails.
constexpr int kJobTimeoutMs = 60000;

// Names a widget in failure messages: its object name, or its class name when it has none.
QString describe(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Shown, and not cut by any of the widgets it lies in.
bool fullyVisible(const QWidget* widget)
{
    if (!widget->isVisible())
        return false;
    // Walks up to the top-level window, moving the rect into each parent's coordinates and cutting
    // it to that parent; a 100 x 20 button at x 250 in a 300-wide parent keeps only 50 x 20 and
    // fails the size check.
    QRect shown = widget->rect();
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        shown.translate(w->pos());
        shown &= w->parentWidget()->rect();
    }
    return shown.size() == widget->size();
}

// A text that needs more room than the widget has.
bool textClipped(const QWidget* widget)
{
    // Word-wrapped labels need heightForWidth at their width, rich text needs its minimum size
    // hint's width, and plain text needs its single-line size inside the contents rect.
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return false;
        if (label->wordWrap())
            return label->height() < label->heightForWidth(label->width());
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
            return label->width() < label->minimumSizeHint().width();
        const QSize needed = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        return label->contentsRect().width() < needed.width() || label->contentsRect().height() < needed.height();
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    // Buttons with text and group boxes must reach their minimum size hint; icon-only buttons and
    // all other widgets never count as clipped.
    if ((button && !button->text().isEmpty()) || qobject_cast<const QGroupBox*>(widget)) {
        const QSize needed = widget->minimumSizeHint();
        return widget->width() < needed.width() || widget->height() < needed.height();
    }
    return false;
}

// The controls of the document's panel and of its current tab that cannot be
// seen whole, after scrolling the panel to them, or whose text is clipped.
QStringList layoutProblems(QWidget* document)
{
    QStringList problems;
    // Each panel control is first scrolled into view with no margin, so only a control that no
    // scrolling can show whole is reported.
    auto* panel = document->findChild<QScrollArea*>("sca_panel");
    const char* const panelControls[] = {"hsl_zoomFactor", "lbl_zoomFactorValue", "hsl_nIteration",
                                         "lbl_nIterationValue", "hsl_sigma", "lbl_sigmaValue",
                                         "hsl_wtDeconv", "lbl_wtDeconvValue", "rdb_cpu", "rdb_gpu",
                                         "btn_run", "tbl_info"};
    for (const char* name : panelControls) {
        auto* control = panel->findChild<QWidget*>(name);
        panel->ensureWidgetVisible(control, 0, 0);
        if (!fullyVisible(control))
            problems << QString("%1 out of reach").arg(name);
    }
    auto* table = panel->findChild<QTableWidget*>("tbl_info");
    panel->ensureWidgetVisible(table, 0, 0);
    // A row whose bottom passes the viewport is cut: a row at 60 and 30 high in an 80-high
    // viewport ends at 90.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->rowViewportPosition(row) + table->rowHeight(row) > table->viewport()->height())
            problems << QString("information row %1 cut off").arg(row);
    }

    // The second list belongs to the current tab's view, not to the panel.
    QWidget* view = tabsOf(document)->currentWidget();
    for (const char* name : {"lbl_param", "btn_zoomIn", "lbl_zoom", "btn_zoomOut", "pgb_progress", "btn_cancel",
                             "btn_compare"}) {
        auto* control = view->findChild<QWidget*>(name);
        // isHidden skips controls hidden on purpose, such as Cancel on a finished result, while a
        // control inside a hidden or clipped parent still fails.
        if (!control->isHidden() && !fullyVisible(control))
            problems << QString("%1 out of reach").arg(name);
    }
    // Every visible descendant of the document, listed or not, is checked for clipped text.
    for (QWidget* widget : document->findChildren<QWidget*>()) {
        if (widget->isVisible() && textClipped(widget))
            problems << QString("%1 clipped: %2 x %3").arg(describe(widget)).arg(widget->width()).arg(widget->height());
    }
    return problems;
}

} // namespace

// Builds windows of chosen sizes with chosen numbers of documents and checks placement, layout,
// accessible names and keyboard order.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void restoredDocumentsOpenInsideTheArea_data();
    void restoredDocumentsOpenInsideTheArea();
    void tiledDocumentsShareTheArea();
    void freePlaceCoversLeast_data();
    void freePlaceCoversLeast();
    void everyControlReachableAtEverySize_data();
    void everyControlReachableAtEverySize();
    void everyControlHasAnAccessibleName();
    void tabReachesEveryControlAndLeavesTheTable_data();
    void tabReachesEveryControlAndLeavesTheTable();

private:
    // Null when the window is never exposed or a document fails to open.
    std::unique_ptr<MainWindow> openWindow(QSize size, int documents);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void WindowLayoutTest::init()
{
    // Settings are redirected before any window is built.
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_boxes->answer = QMessageBox::Discard; // running jobs at the end of a test
    m_folder = std::make_unique<QTemporaryDir>();
}

void WindowLayoutTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

std::unique_ptr<MainWindow> WindowLayoutTest::openWindow(QSize size, int documents)
{
    auto window = std::make_unique<MainWindow>(false, false);
    // Resized before show so the first layout already happens at the size asked for.
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    // One 300 x 200 photo, opened documents times, so each document holds the same image.
    const QString image = writeTestImage(m_folder->filePath("photo.png"), 300, 200);
    for (int i = 0; i < documents; ++i) {
        if (!window->openDocument(image))
            return nullptr;
    }
    return window;
}

void WindowLayoutTest::restoredDocumentsOpenInsideTheArea_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("1280 x 900") << QSize(1280, 900);
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("500 x 400") << QSize(500, 400);
}

void WindowLayoutTest::restoredDocumentsOpenInsideTheArea()
{
    QFETCH(QSize, windowSize);
    const auto window = openWindow(windowSize, 3);
    QVERIFY(window);
    QMdiArea* area = mdiArea(*window);
    const QRect visible = area->viewport()->rect();
    // Usable: three quarters of the area, at least 640 x 480, as the area allows.
    const QSize usable = (visible.size() * 3 / 4).expandedTo(QSize(640, 480)).boundedTo(visible.size());
    // Documents open maximised; each is then restored to check the size it restores to.
    QVERIFY(area->currentSubWindow()->isMaximized());
    for (QMdiSubWindow* subWindow : area->subWindowList()) {
        area->setActiveSubWindow(subWindow);
        subWindow->showNormal();
        const QRect restored = subWindow->geometry();
        QVERIFY2(visible.contains(restored), qPrintable(QString("%1,%2 %3 x %4")
                                                            .arg(restored.x())
                                                            .arg(restored.y())
                                                            .arg(restored.width())
                                                            .arg(restored.height())));
        // The sub window's minimum size hint wins over usable when it is larger.
        QCOMPARE(restored.size(), usable.expandedTo(subWindow->minimumSizeHint()));
    }
}

// Window > Tile puts three documents side by side without overlap, each with
// room for its image; a document opened then opens beside them, restored.
void WindowLayoutTest::tiledDocumentsShareTheArea()
{
    const auto window = openWindow(QSize(1600, 1000), 3);
    QVERIFY(window);
    QMdiArea* area = mdiArea(*window);
    window->findChild<QAction*>("actionTile")->trigger();
    const QList<QMdiSubWindow*> tiled = area->subWindowList();
    QCOMPARE(tiled.size(), 3);
    int covered = 0;
    for (QMdiSubWindow* subWindow : tiled) {
        QVERIFY(!subWindow->isMaximized());
        QVERIFY(area->viewport()->rect().contains(subWindow->geometry()));
        for (QMdiSubWindow* other : tiled)
            QVERIFY(other == subWindow || !subWindow->geometry().intersects(other->geometry()));
        // With no overlap, the summed areas are the area covered; it must pass nine tenths of the
        // viewport.
        covered += subWindow->width() * subWindow->height();
    }
    const QSize room = area->viewport()->size();
    QVERIFY2(covered > room.width() * room.height() * 9 / 10, "the tiles leave much of the area empty");

    // A fourth document opened after tiling must open restored, inside the area, and leave the
    // tiles unmaximised.
    QVERIFY(window->openDocument(writeTestImage(m_folder->filePath("fourth.png"), 300, 200)));
    QMdiSubWindow* fourth = area->currentSubWindow();
    QVERIFY(!fourth->isMaximized());
    QVERIFY(area->viewport()->rect().contains(fourth->geometry()));
    for (QMdiSubWindow* subWindow : tiled)
        QVERIFY(!subWindow->isMaximized());
}

// Each row gives the window's size, the occupied rects and the top left corner freePlace must
// return; every row uses a 1000 x 800 area.
void WindowLayoutTest::freePlaceCoversLeast_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("occupied");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("empty area: top left") << QSize(600, 400) << QList<QRect>{} << QPoint(0, 0);
    // A 600-wide window fits right of the 400-wide one: 400 + 600 = 1000.
    QTest::newRow("beside a window at the left")
        << QSize(600, 400) << QList<QRect>{QRect(0, 0, 400, 800)} << QPoint(400, 0);
    // 300 + 400 = 700, so it fits below the 300-high window within 800.
    QTest::newRow("below a window at the top")
        << QSize(600, 400) << QList<QRect>{QRect(0, 0, 1000, 300)} << QPoint(0, 300);
    // At (x, y) the overlap is (750 - x) x (600 - y), least at the furthest point the area allows:
    // x 250, y 200, leaving 500 x 400.
    QTest::newRow("no free room: the least overlap, the far corner")
        << QSize(750, 600) << QList<QRect>{QRect(0, 0, 750, 600)} << QPoint(250, 200);
    // A window larger than the area in both directions cannot fit anywhere and goes to the top
    // left.
    QTest::newRow("larger than the area: top left") << QSize(1200, 900) << QList<QRect>{QRect(0, 0, 100, 100)}
                                                     << QPoint(0, 0);
}

void WindowLayoutTest::freePlaceCoversLeast()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, occupied);
    QFETCH(QPoint, expected);
    QCOMPARE(freePlace(QSize(1000, 800), size, occupied), expected);
}

// Maximised and restored documents at three sizes, and a request below the window's minimum.
void WindowLayoutTest::everyControlReachableAtEverySize_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("1280 x 900, maximised") << QSize(1280, 900) << true;
    QTest::newRow("1280 x 900, restored") << QSize(1280, 900) << false;
    QTest::newRow("800 x 600, maximised") << QSize(800, 600) << true;
    QTest::newRow("800 x 600, restored") << QSize(800, 600) << false;
    QTest::newRow("500 x 400, maximised") << QSize(500, 400) << true;
    QTest::newRow("smaller than the smallest size") << QSize(200, 150) << true;
}

void WindowLayoutTest::everyControlReachableAtEverySize()
{
    QFETCH(QSize, windowSize);
    QFETCH(bool, maximized);
    const auto window = openWindow(windowSize, 1);
    QVERIFY(window);
    QWidget* document = activeDocument(*window);
    // Down to 500 x 400 the window takes the size asked for; below, its minimum.
    if (windowSize.width() >= 500)
        QCOMPARE(window->size(), windowSize);
    if (!maximized)
        mdiArea(*window)->currentSubWindow()->showNormal();
    // A finished run and then a slowed one give three tabs: the input, a finished result and a
    // running result, so both sets of tab controls are checked.
    QWidget* done = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(done), kJobTimeoutMs);
    makeRunsSlow(*window);
    run(*window); // the current tab, running while it is checked

    QTabWidget* tabs = tabsOf(document);
    // Each tab in turn is made current and checked at this window size; the failure names the tab.
    for (int index = tabs->count() - 1; index >= 0; --index) {
        tabs->setCurrentIndex(index);
        // Layout requests are posted events; processing them lets the newly current tab take its
        // geometry before it is measured.
        QCoreApplication::processEvents(); // lay out at the new size
        const QStringList problems = layoutProblems(document);
        QVERIFY2(problems.isEmpty(), qPrintable(tabs->tabText(index) + ": " + problems.join("; ")));
    }
}

void WindowLayoutTest::everyControlHasAnAccessibleName()
{
    const auto window = openWindow(QSize(960, 663), 1);
    QVERIFY(window);
    // The same finished-then-running sequence gives every kind of result control something to be
    // named.
    QWidget* done = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(done), kJobTimeoutMs);
    makeRunsSlow(*window);
    run(*window);
    // The dialogs of the menus, the batch's holding a photo.
    window->enlargeSeveralPhotos({m_folder->filePath("photo.png")});
    for (const char* help : {"actionKeyboard_Shortcuts", "actionManual"})
        window->findChild<QAction*>(help)->trigger();

    QStringList nameless;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Controls are what a screen reader stops on: scroll bars belong to their area, and
        // unnamed scroll areas are skipped.
        const bool control = qobject_cast<QAbstractButton*>(widget) ||
                             (qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget)) ||
                             qobject_cast<QProgressBar*>(widget) || qobject_cast<QTabWidget*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget) || qobject_cast<ImageLabel*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                             // A spin box's own line edit is read as the spin box.
                             (qobject_cast<QLineEdit*>(widget) &&
                              !qobject_cast<QAbstractSpinBox*>(widget->parentWidget())) ||
                             qobject_cast<QTextEdit*>(widget) ||
                             (qobject_cast<QScrollArea*>(widget) && !widget->objectName().isEmpty());
        if (!control || !widget->isVisible())
            continue;
        // A widget without an accessible interface, or whose name is blank after trimming, is
        // reported.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            nameless << describe(widget);
    }
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));
}

void WindowLayoutTest::tabReachesEveryControlAndLeavesTheTable_data()
{
    QTest::addColumn<bool>("running"); // the current tab's run
    QTest::newRow("finished result") << false;
    QTest::newRow("running result") << true;
}

// Tab leaves the information table, and walks through every control of the
// panel and of the current tab: the tabs themselves, the image, the zoom
// buttons, Fit, 100 %, and Compare or Cancel.
void WindowLayoutTest::tabReachesEveryControlAndLeavesTheTable()
{
    QFETCH(bool, running);
    const auto window = openWindow(QSize(960, 663), 1);
    QVERIFY(window);
    // Key clicks go to the focus widget, which needs the window active.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    if (running)
        makeRunsSlow(*window);
    QWidget* view = run(*window);
    if (!running)
        QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    QWidget* document = activeDocument(*window);

    auto* table = document->findChild<QTableWidget*>("tbl_info");
    // TabFocusReason gives the table focus as a Tab press would, and QTRY waits for the focus
    // change to arrive.
    table->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), table);
    // A single Tab must leave the table rather than move between its cells.
    QTest::keyClick(table, Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() != table, "Tab stays in the information table");

    QStringList visited;
    // Forty presses record the focus chain, each visit by name.
    for (int press = 0; press < 40; ++press) {
        QWidget* focused = QApplication::focusWidget();
        visited << describe(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // In the order they are seen, top to bottom, left to right.
    const QStringList expected =
        running ? QStringList{"hsl_zoomFactor", "hsl_nIteration", "hsl_sigma", "hsl_wtDeconv", "rdb_cpu", "btn_run",
                              "tbl_info", "qt_tabwidget_tabbar", "sca_imgArea", "btn_cancel", "btn_zoomIn",
                              "btn_zoomOut", "btn_fit", "btn_actualSize"}
                : QStringList{"hsl_zoomFactor", "hsl_nIteration", "hsl_sigma", "hsl_wtDeconv", "rdb_cpu", "btn_run",
                              "tbl_info", "qt_tabwidget_tabbar", "sca_imgArea", "btn_zoomIn", "btn_zoomOut",
                              "btn_fit", "btn_actualSize", "btn_compare"};
    // Starts at the first visit of hsl_zoomFactor and takes twenty visits, half of the forty
    // recorded.
    const QStringList round = visited.mid(visited.indexOf(expected.first()), visited.size() / 2);
    QStringList reached;
    // Keeps the first visit of each expected name, in order; other widgets are ignored, so a
    // control missing or out of order makes the lists differ.
    for (const QString& name : round) {
        if (expected.contains(name) && !reached.contains(name))
            reached << name;
    }
    QVERIFY2(reached == expected, qPrintable("Tab visits " + visited.join(", ")));
}

// QTEST_MAIN supplies main; the moc include builds the Q_OBJECT class declared here.
QTEST_MAIN(WindowLayoutTest)
#include "windowlayout_test.moc"
