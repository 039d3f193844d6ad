// The menus: every action beside its keys, the entries doing what they name
// (the Window menu's list of documents, Compare, Auto, Close, Open Recent),
// and help: the list of keyboard shortcuts, the manual and the sliders' tool tips.
#include <algorithm>
#include <memory>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "appdriver.h"
#include "imagelabel.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

// Sixty seconds for a run to finish before a QTRY check gives up.
constexpr int kJobTimeoutMs = 60000;

// Returns null when no child action has that object name, so callers pass only names the window is
// known to create.
QAction* action(const MainWindow& window, const char* name)
{
    return window.findChild<QAction*>(name);
}

// The entries of a menu as shown, with the list of documents rebuilt as on opening it.
QStringList entries(const MainWindow& window, const char* menuName)
{
    auto* menu = window.findChild<QMenu*>(menuName);
    // Emitting the signal runs the slots that rebuild the menu without showing it on screen;
    // without it, the list of documents or recent files could be stale.
    emit menu->aboutToShow();
    QStringList texts;
    for (const QAction* entry : menu->actions()) {
        if (!entry->isSeparator())
            texts << entry->text() + (entry->isChecked() ? " (checked)" : "");
    }
    return texts;
}

// Flattens a menu depth first: a submenu's entry is replaced by its own entries, and separators
// are dropped, so a submenu entry such as Open Recent never appears itself.
QList<QAction*> menuActions(const QMenu* menu)
{
    QList<QAction*> actions;
    for (QAction* entry : menu->actions()) {
        if (entry->menu())
            actions += menuActions(entry->menu());
        else if (!entry->isSeparator())
            actions << entry;
    }
    return actions;
}

} // namespace

class MenusTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and cleanup after it, so each test starts with
    // fresh settings, a fresh watcher and an empty folder.
    void init();
    void cleanup();
    void menusHoldEveryActionBesideItsKeys_data();
    void menusHoldEveryActionBesideItsKeys();
    void everyKeyIsInAMenu();
    void windowMenuListsAndSwitchesDocuments();
    void compareAutoAndCloseFromTheMenus();
    void openRecentOpensOrForgets();
    void keyboardShortcutsListEveryKey();
    void manualOpensFromHelp();
    void slidersSayWhatTheyDoAndTheirRange_data();
    void slidersSayWhatTheyDoAndTheirRange();

private:
    std::unique_ptr<MainWindow> openWindow(const QStringList& names);

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void MenusTest::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

void MenusTest::cleanup()
{
    // The watcher goes first, so its timer stops before the folder and its images are removed.
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

std::unique_ptr<MainWindow> MenusTest::openWindow(const QStringList& names)
{
    auto window = std::make_unique<MainWindow>(false, false);
    window->show();
    // Keys sent by later checks reach only an active window; on failure null is returned and
    // callers' QVERIFY(window) fails the test instead of crashing.
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    for (const QString& name : names) {
        // Each name becomes a 40 x 30 image in the temporary folder; a document that fails to open
        // also yields null.
        if (!window->openDocument(writeTestImage(m_folder->filePath(name), 40, 30)))
            return nullptr;
    }
    m_boxes->clear(); // the start-up warning
    return window;
}

void MenusTest::menusHoldEveryActionBesideItsKeys_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keys"); // as the menu shows them beside the entry
    // Each row is named after the action's object name, so a failure names the action.
    const auto row = [](const char* menu, const char* entry, const char* text, const char* keys) {
        QTest::newRow(entry) << menu << entry << text << keys;
    };
    row("menuFile", "actionLoad_Image", "Load Image", "Ctrl+O");
    row("menuFile", "actionEnlarge_Several_Photos", "&Enlarge Several Photos...", "Ctrl+Shift+O");
    row("menuFile", "actionSave_Image", "Save Image", "Ctrl+S");
    row("menuFile", "actionClose", "&Close", "Ctrl+W");
    row("menuFile", "actionQuit", "&Quit", "Ctrl+Q");
    row("menuView", "actionZoom_In", "Zoom &In", "Ctrl++");
    row("menuView", "actionZoom_Out", "Zoom &Out", "Ctrl+-");
    row("menuView", "actionFit", "&Fit", "Ctrl+0");
    row("menuView", "actionActual_Size", "&100 %", "Ctrl+1");
    row("menuView", "actionCompare", "&Compare", "Ctrl+B");
    row("menuRun", "actionRun", "&Run", "Ctrl+R");
    row("menuRun", "actionPreview", "&Preview", "Ctrl+Shift+R");
    row("menuRun", "actionAuto", "&Auto", "Ctrl+Shift+A");
    row("menuRun", "actionCancel_Run", "&Cancel", "Esc");
    // An empty keys column means no shortcut, which an empty key sequence prints as an empty
    // string.
    row("menuWindow", "actionTile", "&Tile", "");
    row("menuWindow", "actionCascade", "C&ascade", "");
    row("menuWindow", "actionNext_Document", "&Next Document", "Ctrl+Tab");
    row("menuWindow", "actionPrevious_Document", "&Previous Document", "Ctrl+Shift+Tab");
    row("menuHelp", "actionManual", "Zentavo &Manual", "F1");
    row("menuHelp", "actionKeyboard_Shortcuts", "&Keyboard Shortcuts", "Ctrl+/");
    row("menuHelp", "actionAbout", "About...", "");
}

void MenusTest::menusHoldEveryActionBesideItsKeys()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QString, keys);
    MainWindow window(false, false);
    auto* holder = window.findChild<QMenu*>(menu);
    QAction* item = window.findChild<QAction*>(entry);
    QVERIFY(holder && item);
    // Only direct entries count here; an action inside a submenu would fail.
    QVERIFY(holder->actions().contains(item));
    QCOMPARE(item->text(), text);
    // Native text is the form a menu shows beside its entry.
    QCOMPARE(item->shortcut().toString(QKeySequence::NativeText), keys);
    // Nothing hides the key beside the entry.
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) ||
            item->isShortcutVisibleInContextMenu());
}

// No key works that no menu shows: every action with keys is in a menu.
void MenusTest::everyKeyIsInAMenu()
{
    MainWindow window(false, false);
    // Every action reachable from the menu bar, submenus included.
    QSet<QAction*> inMenus;
    for (const QAction* top : window.menuBar()->actions())
        for (QAction* item : menuActions(top->menu()))
            inMenus.insert(item);
    QStringList outside;
    // Any action with at least one shortcut that no menu holds is collected by object name and
    // listed in the failure message.
    for (QAction* item : window.findChildren<QAction*>()) {
        if (!item->shortcuts().isEmpty() && !inMenus.contains(item))
            outside << item->objectName();
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(", ")));
}

// The Window menu names every document, marks the active one and those with
// unsaved results, and switches to the one chosen; so do the keys.
void MenusTest::windowMenuListsAndSwitchesDocuments()
{
    const auto window = openWindow({"first.png", "second.png", "third.png"});
    QVERIFY(window);
    // The last opened document, third.png, is active, so it gets the run and the unsaved result.
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    // In "&3 third.png * (checked)", the number follows opening order, " *" marks the unsaved
    // result, and "(checked)" is added by entries() for the active document.
    QCOMPARE(entries(*window, "menuWindow"),
             (QStringList{"&Tile", "C&ascade", "&Next Document", "&Previous Document", "&1 first.png",
                          "&2 second.png", "&3 third.png * (checked)"}));

    QMdiArea* area = mdiArea(*window);
    auto* menu = window->findChild<QMenu*>("menuWindow");
    // The last three actions are the documents, so counting from the end picks first.png without
    // counting the separators that actions() includes.
    menu->actions().at(menu->actions().size() - 3)->trigger();
    QCOMPARE(activeDocument(*window)->windowTitle(), m_folder->filePath("first.png"));
    // Ctrl+Tab goes from first to second; Ctrl+Shift+Tab then goes back to first.
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(activeDocument(*window)->windowTitle(), m_folder->filePath("second.png"));
    // Shift+Tab arrives as Backtab.
    QTest::keyClick(window.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(activeDocument(*window)->windowTitle(), m_folder->filePath("first.png"));
    // Switching neither opens nor closes documents.
    QCOMPARE(area->subWindowList().size(), 3);
}

// View > Compare and Run > Auto act on the active document's current tab;
// File > Close (Ctrl+W) closes the active document, asking first when a result would be lost.
void MenusTest::compareAutoAndCloseFromTheMenus()
{
    // photo.png opens last and is the active document that the menu entries act on.
    const auto window = openWindow({"kept.png", "photo.png"});
    QVERIFY(window);
    QVERIFY(!action(*window, "actionCompare")->isEnabled()); // the input has nothing to compare
    QWidget* view = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    QVERIFY(action(*window, "actionCompare")->isEnabled());
    // Compare is a checkable action, so the Ctrl+B below toggles the same state off again.
    action(*window, "actionCompare")->trigger();
    QVERIFY(view->findChild<ImageLabel*>("lbl_img")->isComparing());
    // This relies on Compare being the View menu's last shown entry.
    QCOMPARE(entries(*window, "menuView").last(), QString("&Compare (checked)"));
    QTest::keySequence(window.get(), QKeySequence("Ctrl+B"));
    QVERIFY(!view->findChild<ImageLabel*>("lbl_img")->isComparing());

    auto* autoButton = activeDocument(*window)->findChild<QPushButton*>("btn_auto");
    // While Auto works the button reads Cancel; the same keys stop it and restore Auto.
    action(*window, "actionAuto")->trigger();
    QCOMPARE(autoButton->text(), QString("Cancel"));
    QTest::keySequence(window.get(), QKeySequence("Ctrl+Shift+A"));
    QCOMPARE(autoButton->text(), QString("Auto"));

    // The watcher presses Discard in the close confirmation, so the document closes without
    // saving.
    m_boxes->answer = QMessageBox::Discard;
    QTest::keySequence(window.get(), QKeySequence("Ctrl+W"));
    // The start-up box was cleared in openWindow, so this is the only box; one unsaved result of
    // photo.png gives "1 result" and the suggested name photo-x2.png.
    QCOMPARE(m_boxes->boxes, QStringList{"Close Document: 1 result would be lost."});
    QCOMPARE(m_boxes->details, QStringList{"Not saved: Result1 - CPU.\nSave writes photo-x2.png beside photo.png."});
    // Polled, because closing the sub-window need not be immediate; kept.png is left and becomes
    // active.
    QTRY_COMPARE(mdiArea(*window)->subWindowList().size(), 1);
    QCOMPARE(activeDocument(*window)->windowTitle(), m_folder->filePath("kept.png"));
}

// Open Recent opens a file again; one that is gone is said so and taken off the list; Clear Menu empties it.
void MenusTest::openRecentOpensOrForgets()
{
    const auto window = openWindow({"gone.png", "here.png"});
    QVERIFY(window);
    // Closing leaves both files on the recent list; gone.png is then deleted from disk while it is
    // still listed.
    mdiArea(*window)->closeAllSubWindows();
    QVERIFY(QFile::remove(m_folder->filePath("gone.png")));
    // Most recent first: here.png was opened last, so it is &1.
    QCOMPARE(entries(*window, "menuRecent"), (QStringList{"&1 here.png", "&2 gone.png", "Clear Menu"}));
    auto* menu = window->findChild<QMenu*>("menuRecent");
    // The entry shows only the file name, while its tool tip carries the full path.
    QCOMPARE(menu->actions().at(0)->toolTip(), m_folder->filePath("here.png"));

    menu->actions().at(0)->trigger();
    QCOMPARE(mdiArea(*window)->subWindowList().size(), 1);
    // The menu is rebuilt before choosing by index, since opening here.png updates the list it is
    // built from; index 1 is gone.png, as in the list checked above.
    emit menu->aboutToShow();
    menu->actions().at(1)->trigger();
    QCOMPARE(m_boxes->boxes, QStringList{"File Not Found: The image file can no longer be found."});
    QCOMPARE(entries(*window, "menuRecent"), (QStringList{"&1 here.png", "Clear Menu"}));
    // Clear Menu stays as the only entry and is disabled while there is nothing to clear.
    action(*window, "actionClear_Recent")->trigger();
    QCOMPARE(entries(*window, "menuRecent"), QStringList{"Clear Menu"});
    QVERIFY(!action(*window, "actionClear_Recent")->isEnabled());
}

// Help > Keyboard Shortcuts lists every key of the menus, with the keys that have no menu entry.
void MenusTest::keyboardShortcutsListEveryKey()
{
    const auto window = openWindow({});
    QVERIFY(window);
    // The dialog is looked up as a child of the window by object name.
    QTest::keySequence(window.get(), QKeySequence("Ctrl+/"));
    auto* dialog = window->findChild<QDialog*>("ShortcutsDialog");
    QVERIFY(dialog && dialog->isVisible());
    auto* table = dialog->findChild<QTableWidget*>("tbl_shortcuts");
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << table->item(row, 0)->text() + ": " + table->item(row, 1)->text();
    for (const char* expected :
         {"File > Load Image: Ctrl+O", "File > Enlarge Several Photos: Ctrl+Shift+O", "View > 100 %: Ctrl+1",
          "View > Zoom In: Ctrl++, Ctrl+=", "Run > Cancel: Esc", "Window > Previous Document: Ctrl+Shift+Tab",
          "Help > Keyboard Shortcuts: Ctrl+/", "Zoom in or out: Mouse wheel over the image"}) {
        // The platform may add keys of its own after those named.
        const bool listed = std::any_of(rows.begin(), rows.end(), [expected](const QString& row) {
            // "View > Zoom In: Ctrl++, Ctrl+=" matches that exact row, and also "View > Zoom In:
            // Ctrl++, Ctrl+=, " followed by any further keys.
            return row == expected || row.startsWith(QString(expected) + ", ");
        });
        QVERIFY2(listed, qPrintable(expected + (" not in " + rows.join("; "))));
    }
    // One row is expected for each menu action with at least one shortcut, plus five rows of keys
    // that have no menu entry, such as the mouse-wheel row above.
    int keyed = 0;
    for (const QAction* top : window->menuBar()->actions())
        for (const QAction* item : menuActions(top->menu()))
            keyed += !item->shortcuts().isEmpty();
    QCOMPARE(table->rowCount(), keyed + 5);
}

// F1 opens the manual built into the program, picture included.
void MenusTest::manualOpensFromHelp()
{
    const auto window = openWindow({});
    QVERIFY(window);
    QTest::keyClick(window.get(), Qt::Key_F1);
    auto* dialog = window->findChild<QDialog*>("ManualDialog");
    QVERIFY(dialog && dialog->isVisible());
    auto* browser = dialog->findChild<QTextBrowser*>("txt_manual");
    // The plain text shows the manual's content is loaded, and the HTML shows that it refers to
    // the picture.
    QVERIFY(browser->toPlainText().contains("Enlarging several photos"));
    QVERIFY(browser->toHtml().contains("window.png"));
    // The picture the manual names is a resource built into the program, so it loads without any
    // file on disk.
    QVERIFY(!QImage(":/Help/window.png").isNull());
}

void MenusTest::slidersSayWhatTheyDoAndTheirRange_data()
{
    QTest::addColumn<QString>("slider");
    // Only the start of each tool tip is checked, so the rest of the sentence may change freely.
    QTest::addColumn<QString>("start");
    QTest::newRow("zoom") << "hsl_zoomFactor" << "Zoom Factor, from 1.00 to 4.00: how many times larger";
    QTest::newRow("iterations") << "hsl_nIteration" << "Iterations, from 5 to 20: rounds of sharpening";
    QTest::newRow("sigma") << "hsl_sigma" << "Sigma, from 1.0 to 4.0: the width";
    QTest::newRow("weight") << "hsl_wtDeconv" << "Deconv Weight, from 0.001 to 0.050: how strongly";
}

void MenusTest::slidersSayWhatTheyDoAndTheirRange()
{
    QFETCH(QString, slider);
    QFETCH(QString, start);
    // The sliders belong to a document, so one photo is opened to have an active document.
    const auto window = openWindow({"photo.png"});
    QVERIFY(window);
    const QString tip = activeDocument(*window)->findChild<QSlider*>(slider)->toolTip();
    // A failing tip is printed whole in the message.
    QVERIFY2(tip.startsWith(start), qPrintable(tip));
}

// QTEST_MAIN creates the application and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MenusTest)
#include "menus_test.moc"
