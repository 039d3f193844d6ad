// What the program keeps between two starts: the window's place and whether
// it was maximised, the recent files, the batch dialog's choices, and the
// start-up warning's "Do not show this again". Each test has settings of its own.
#include <memory>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "cuda_probe.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "recentfiles.h"
#include "testimages.h"
#include "testsettings.h"

namespace {

// Emitting aboutToShow runs whatever fills the menu when it opens, without showing the menu.
// Separators are skipped, so two remembered files give their two entries followed by "Clear Menu".
QStringList recentEntries(MainWindow& window)
{
    auto* menu = window.findChild<QMenu*>("menuRecent");
    emit menu->aboutToShow();
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

// QtTest calls init before each test function, and before each data row of data-driven ones, and
// calls cleanup after it. Each run therefore starts with new settings, a new box watcher and an
// empty temporary folder.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rememberedAcrossTwoStarts_data();
    void rememberedAcrossTwoStarts();
    void startupWarningCanBeHidden_data();
    void startupWarningCanBeHidden();
    void recentFilesKeepTheTenNewest();

private:
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void SettingsTest::init()
{
    m_settings = std::make_unique<TestSettings>();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

// The watcher goes first and the settings last. QTemporaryDir removes its folder and files when
// destroyed, so nothing written by one test is seen by the next.
void SettingsTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
    m_settings.reset();
}

// The same two-start test runs once with a restored window and once with a maximised one.
void SettingsTest::rememberedAcrossTwoStarts_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("restored") << false;
    QTest::newRow("maximised") << true;
}

void SettingsTest::rememberedAcrossTwoStarts()
{
    QFETCH(bool, maximized);
    // This geometry is checked on the second start only in the restored row, because a maximised
    // window takes the screen's size instead.
    const QRect place(40, 30, 700, 500);
    const QString out = m_folder->filePath("big");
    {
        MainWindow window(true, false);
        window.setGeometry(place);
        if (maximized)
            window.showMaximized();
        else
            window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The second file is opened last, so the next start lists it as entry 1 and the first file
        // as entry 2.
        QVERIFY(window.openDocument(writeTestImage(m_folder->filePath("first.png"), 40, 30)));
        QVERIFY(window.openDocument(writeTestImage(m_folder->filePath("second.jpg"), 40, 30)));

        window.enlargeSeveralPhotos();
        auto* batch = window.findChild<QDialog*>("BatchDialog");
        // Index 2 is checked on the second start through its text, "Auto, fitted to each photo".
        batch->findChild<QComboBox*>("cmb_parameters")->setCurrentIndex(2); // Auto
        batch->findChild<QRadioButton*>("rdb_size")->setChecked(true);
        batch->findChild<QSpinBox*>("spn_width")->setValue(1600);
        batch->findChild<QLineEdit*>("edt_folder")->setText(out);
        batch->findChild<QComboBox*>("cmb_format")->setCurrentIndex(2); // JPEG
        batch->findChild<QSpinBox*>("spn_quality")->setValue(80);
        // The dialog is cancelled, yet the test expects every choice above to be offered again on
        // the next start.
        batch->reject();
        // close() must return true here, so the window accepts the close and does not hold it
        // open.
        QVERIFY(window.close());
    }

    MainWindow window(true, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.isMaximized(), maximized);
    if (!maximized)
        QCOMPARE(window.geometry(), place);
    // Each file entry carries an accelerator number, newest first, followed by the clear action.
    QCOMPARE(recentEntries(window), (QStringList{"&1 second.jpg", "&2 first.png", "Clear Menu"}));

    window.enlargeSeveralPhotos();
    auto* batch = window.findChild<QDialog*>("BatchDialog");
    QCOMPARE(batch->findChild<QComboBox*>("cmb_parameters")->currentText(), QString("Auto, fitted to each photo"));
    QVERIFY(batch->findChild<QRadioButton*>("rdb_size")->isChecked());
    QCOMPARE(batch->findChild<QSpinBox*>("spn_width")->value(), 1600);
    // The height is expected back as 0 even though this test never set it; only the width was
    // chosen.
    QCOMPARE(batch->findChild<QSpinBox*>("spn_height")->value(), 0);
    QCOMPARE(batch->findChild<QLineEdit*>("edt_folder")->text(), out);
    QCOMPARE(batch->findChild<QComboBox*>("cmb_format")->currentText(), QString("JPEG"));
    QCOMPARE(batch->findChild<QSpinBox*>("spn_quality")->value(), 80);
}

void SettingsTest::startupWarningCanBeHidden_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("cufftMissingNext"); // the next start finds another problem
    QTest::addColumn<QStringList>("nextBoxes");
    // With the first row's expectation, this is the box the next start shows when the check box
    // was left unticked.
    const QString noCuda = "CUDA Not Found: Your graphic card does not support CUDA.\n\nCannot run algorithm on GPU.";
    QTest::newRow("not ticked: shown again") << false << false << QStringList{noCuda};
    QTest::newRow("ticked: not shown again") << true << false << QStringList{};
    // The tick hides only the warning it was given on. A start that finds a different problem, a
    // missing library named by cufftLibraryName(), still shows its box.
    QTest::newRow("ticked, then another warning: shown")
        << true << true
        << QStringList{QString("DLL Not Found: Your graphic card supports CUDA, but %1 not found.\n\n"
                               "Cannot run algorithm on GPU, please install CUDA Toolkit.")
                           .arg(cufftLibraryName())};
}

// The warning keeps its title and text and gains the check box; hidden, the
// program still offers the CPU only.
void SettingsTest::startupWarningCanBeHidden()
{
    QFETCH(bool, ticked);
    QFETCH(bool, cufftMissingNext);
    QFETCH(QStringList, nextBoxes);
    // This is set before the first window exists, so the watcher ticks or leaves the check box as
    // the warning box appears during construction.
    m_boxes->tickCheckBoxes = ticked;
    {
        MainWindow first(false, false, "No CUDA device was found.");
        // Every row expects exactly one check box, with this text, on the first start's warning.
        QCOMPARE(m_boxes->checkBoxes, QStringList{"Do not show this again"});
    }
    // Only the boxes raised by the next start are compared below.
    m_boxes->clear();
    MainWindow next(cufftMissingNext, cufftMissingNext);
    QCOMPARE(m_boxes->boxes, nextBoxes);
    next.show();
    QVERIFY(next.openDocument(writeTestImage(m_folder->filePath("photo.png"), 40, 30)));
    // Whether or not the warning was shown, the GPU choice stays disabled for an opened document.
    QVERIFY(!next.findChild<QRadioButton*>("rdb_gpu")->isEnabled());
}

// The twelve adds leave 12 down to 3, the ten newest. Adding 5 again moves it to the front without
// duplicating it, giving 5, 12, 11, 10, 9, 8, 7, 6, 4, 3, which is still ten.
void SettingsTest::recentFilesKeepTheTenNewest()
{
    RecentFiles recent;
    for (int i = 1; i <= 12; ++i)
        recent.add(QString("/photos/%1.jpg").arg(i));
    recent.add("/photos/5.jpg"); // again: first, once
    QStringList expected{"/photos/5.jpg"};
    for (int i = 12; i >= 3; --i) {
        if (i != 5)
            expected << QString("/photos/%1.jpg").arg(i);
    }
    QCOMPARE(recent.files(), expected);

    // The list is stored into and loaded from the same INI-backed QSettings object inside the
    // test's temporary folder.
    QSettings settings(m_folder->filePath("recent.ini"), QSettings::IniFormat);
    recent.store(settings);
    RecentFiles restored;
    restored.load(settings);
    QCOMPARE(restored.files(), recent.files());
}

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
