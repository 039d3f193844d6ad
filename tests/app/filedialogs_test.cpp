// The Open Image and Save Image dialogs: what they offer, several files at
// once, the names and formats Save suggests, the quality, the original never
// replaced unasked, a failed save asked again, and what is remembered.
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include "appdriver.h"
#include "imagefiledialogs.h"
#include "mainwindow.h"
#include "modalboxwatcher.h"
#include "testimages.h"

namespace {

constexpr int kJobTimeoutMs = 60000;

// Answers the file dialogs that open while it lives, in turn: records what
// each offered, then takes the next choice: several names (accepted in the
// dialog's folder), one path with a quality, or none, which cancels.
class FileDialogAnswers : public QObject {
public:
    struct Choice {
        QStringList names; // empty: cancel
        int quality = 0;   // 0: as offered
    };
    struct Offer {
        QString title;
        QString directory;
        QStringList selected;
        QStringList filters;
        QString selectedFilter;
        int quality = 0; // 0: no quality offered
    };

    explicit FileDialogAnswers(QList<Choice> choices) : m_choices(std::move(choices))
    {
        connect(&m_timer, &QTimer::timeout, this, &FileDialogAnswers::answer);
        m_timer.start(10);
    }

    QList<Offer> offers;

private:
    void answer()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            auto* quality = dialog->findChild<QSpinBox*>("spb_quality");
            offers.append({dialog->windowTitle(), dialog->directory().absolutePath(), dialog->selectedFiles(),
                           dialog->nameFilters(), dialog->selectedNameFilter(), quality ? quality->value() : 0});
            const Choice choice = m_choices.isEmpty() ? Choice() : m_choices.takeFirst();
            if (choice.names.isEmpty()) {
                dialog->reject();
                continue;
            }
            if (quality && choice.quality != 0)
                quality->setValue(choice.quality);
            if (choice.names.size() == 1) {
                dialog->selectFile(choice.names.constFirst());
            } else {
                // As typed in the name field: each name quoted.
                QStringList quoted;
                for (const QString& name : choice.names)
                    quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(quoted.join(QLatin1Char(' ')));
            }
            static_cast<QDialog*>(dialog)->accept(); // protected in QFileDialog
        }
    }

    QList<Choice> m_choices;
    QTimer m_timer;
};

const FileDialogAnswers::Choice kCancel;

} // namespace

class FileDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openOffersEveryReadableFormatAndSeveralFiles();
    void suggestedNamesKeepTheFormatAndDifferPerResult();
    void replacingAFileAsksFirst_data();
    void replacingAFileAsksFirst();
    void failedSaveAsksAgainWithTheNameKept_data();
    void failedSaveAsksAgainWithTheNameKept();
    void qualityIsOfferedAndRemembered();
    void saveFolderFollowsWhereResultsWent();

private:
    // A shown main window with `fileName` open and one finished result at zoom 2.
    std::unique_ptr<MainWindow> windowWithResult(const QString& fileName);
    void saveThroughTheDialog(MainWindow& window)
    {
        window.findChild<QAction*>("actionSave_Image")->trigger();
    }

    std::unique_ptr<ModalBoxWatcher> m_boxes;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void FileDialogsTest::initTestCase()
{
    // The folders and the quality go to a test location, never to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
}

void FileDialogsTest::init()
{
    QSettings().clear();
    m_boxes = std::make_unique<ModalBoxWatcher>();
    m_folder = std::make_unique<QTemporaryDir>();
}

void FileDialogsTest::cleanup()
{
    m_boxes.reset();
    m_folder.reset();
}

std::unique_ptr<MainWindow> FileDialogsTest::windowWithResult(const QString& fileName)
{
    auto window = std::make_unique<MainWindow>(false, false);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->openDocument(fileName))
        return nullptr;
    m_boxes->boxes.clear(); // the start-up warning
    QWidget* view = run(*window);
    if (!QTest::qWaitFor([view] { return finished(view); }, kJobTimeoutMs))
        return nullptr;
    return window;
}

// Open lists every format the program reads and all files; choosing several
// opens each as a document, and the next Open starts in their folder.
void FileDialogsTest::openOffersEveryReadableFormatAndSeveralFiles()
{
    const QStringList filters = openImageFilters();
    QCOMPARE(filters.size(), 2);
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.webp", "*.heic", "*.heif", "*.avif",
                                "*.bmp", "*.ppm", "*.jp2"})
        QVERIFY2(filters.first().contains(QLatin1String(pattern) + QLatin1Char(' ')) ||
                     filters.first().contains(QLatin1String(pattern) + QLatin1Char(')')),
                 pattern);
    QCOMPARE(filters.last(), QString("All files (*)"));

    const QStringList names{"one.png", "two.jpg", "three.tif"};
    for (const QString& name : names)
        writeTestImage(m_folder->filePath(name), 40, 30);
    MainWindow window(false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAction* open = window.findChild<QAction*>("actionLoad_Image");
    {
        // At first the dialog starts in the working directory.
        QDir::setCurrent(m_folder->path());
        FileDialogAnswers answers({{names}});
        open->trigger();
        QCOMPARE(answers.offers.size(), 1);
        QCOMPARE(answers.offers[0].title, QString("Open Image"));
        QCOMPARE(answers.offers[0].filters, filters);
        QCOMPARE(answers.offers[0].selectedFilter, filters.first());
    }
    QStringList titles;
    for (const QMdiSubWindow* subWindow : mdiArea(window)->subWindowList())
        titles.append(QFileInfo(subWindow->widget()->windowTitle()).fileName());
    QCOMPARE(titles, names);

    QDir::setCurrent(QDir::tempPath());
    FileDialogAnswers again({kCancel});
    open->trigger();
    QCOMPARE(again.offers.size(), 1);
    QCOMPARE(again.offers[0].directory, QFileInfo(m_folder->path()).absoluteFilePath());
}

// A JPEG photo's results are suggested as JPEG, each under a name of its own.
void FileDialogsTest::suggestedNamesKeepTheFormatAndDifferPerResult()
{
    const auto window = windowWithResult(writeTestImage(m_folder->filePath("holiday.jpeg"), 40, 30));
    QVERIFY(window);
    QWidget* second = run(*window);
    QTRY_VERIFY_WITH_TIMEOUT(finished(second), kJobTimeoutMs);
    QTabWidget* tabs = tabsOf(activeDocument(*window));

    FileDialogAnswers answers({kCancel, kCancel, kCancel});
    saveThroughTheDialog(*window); // Result2, the current tab
    tabs->setCurrentIndex(1);      // Result1
    saveThroughTheDialog(*window);
    tabs->setCurrentIndex(2); // Result2 again
    saveThroughTheDialog(*window);
    QCOMPARE(answers.offers.size(), 3);
    QCOMPARE(answers.offers[0].selected, QStringList{m_folder->filePath("holiday-x2.jpg")});
    QCOMPARE(answers.offers[0].selectedFilter, QString("JPEG (*.jpg *.jpeg)"));
    QCOMPARE(answers.offers[1].selected, QStringList{m_folder->filePath("holiday-x2-2.jpg")});
    QCOMPARE(answers.offers[2].selected, answers.offers[0].selected);
}

void FileDialogsTest::replacingAFileAsksFirst_data()
{
    QTest::addColumn<QString>("target"); // the name chosen in the folder
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("original"); // whether it names the photo the document was opened from
    QTest::newRow("the original, No") << "holiday.jpeg" << int(QMessageBox::No) << true;
    QTest::newRow("the original, Yes") << "holiday.jpeg" << int(QMessageBox::Yes) << true;
    QTest::newRow("a link to the original, No") << "link.jpeg" << int(QMessageBox::No) << true;
    QTest::newRow("another file, No") << "other.jpeg" << int(QMessageBox::No) << false;
}

// Saving over the photo the document was opened from, however it is named,
// asks with its own warning; No keeps the file and brings the dialog back with
// the name kept. Another file gets the usual question.
void FileDialogsTest::replacingAFileAsksFirst()
{
    QFETCH(QString, target);
    QFETCH(int, answer);
    QFETCH(bool, original);
    const QString input = writeTestImage(m_folder->filePath("holiday.jpeg"), 40, 30);
    writeTestImage(m_folder->filePath("other.jpeg"), 10, 10);
    QVERIFY(QFile::link(input, m_folder->filePath("link.jpeg")));
    const auto window = windowWithResult(input);
    QVERIFY(window);
    const QString path = m_folder->filePath(target);
    const cv::Size before = cv::imread(QFile::encodeName(path).toStdString()).size();
    m_boxes->answer = static_cast<QMessageBox::StandardButton>(answer);

    FileDialogAnswers answers({{{path}}, kCancel});
    saveThroughTheDialog(*window);
    const QString question = original
                                 ? QString("Replace the Original?: %1 is the photo this document was opened from.")
                                 : QString("Save Image: %1 already exists.\nDo you want to replace it?");
    QCOMPARE(m_boxes->boxes, QStringList{question.arg(path)});
    const cv::Size after = cv::imread(QFile::encodeName(path).toStdString()).size();
    if (answer == QMessageBox::Yes) {
        QCOMPARE(answers.offers.size(), 1);
        QCOMPARE(after, cv::Size(80, 60));
    } else {
        QCOMPARE(answers.offers.size(), 2);
        QCOMPARE(answers.offers[1].selected, QStringList{path});
        QCOMPARE(after, before);
    }
}

void FileDialogsTest::failedSaveAsksAgainWithTheNameKept_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("no such folder") << "nowhere/photo-x2.png";
    QTest::newRow("no such format") << "photo-x2.xyz";
}

// A save that fails says why, then the dialog comes back with the name kept.
void FileDialogsTest::failedSaveAsksAgainWithTheNameKept()
{
    QFETCH(QString, target);
    const auto window = windowWithResult(writeTestImage(m_folder->filePath("photo.png"), 40, 30));
    QVERIFY(window);
    const QString path = m_folder->filePath(target);

    FileDialogAnswers answers({{{path}}, kCancel});
    saveThroughTheDialog(*window);
    QCOMPARE(m_boxes->boxes.size(), 1);
    QVERIFY2(m_boxes->boxes[0].startsWith("Save Image: Cannot save " + path), qPrintable(m_boxes->boxes[0]));
    QCOMPARE(answers.offers.size(), 2);
    QCOMPARE(answers.offers[1].selected, QStringList{path});
    QVERIFY(!QFileInfo::exists(path));
}

// Save offers the JPEG and WebP quality, 95 at first, writes with it, and
// offers the last one chosen next time, also in a later session.
void FileDialogsTest::qualityIsOfferedAndRemembered()
{
    const auto window = windowWithResult(writeTestImage(m_folder->filePath("photo.jpg"), 160, 120));
    QVERIFY(window);
    const QString low = m_folder->filePath("low.jpg");
    {
        FileDialogAnswers answers({{{low}, 20}});
        saveThroughTheDialog(*window);
        QCOMPARE(answers.offers.size(), 1);
        QCOMPARE(answers.offers[0].quality, 95);
    }
    const QString high = m_folder->filePath("high.jpg");
    QVERIFY(window->saveCurrentResult(high, 95));
    QVERIFY(QFileInfo(low).size() < QFileInfo(high).size() * 2 / 3);

    MainWindow later(false, false);
    later.show();
    QVERIFY(later.openDocument(m_folder->filePath("photo.jpg")));
    QWidget* view = run(later);
    QTRY_VERIFY_WITH_TIMEOUT(finished(view), kJobTimeoutMs);
    FileDialogAnswers answers({kCancel});
    saveThroughTheDialog(later);
    QCOMPARE(answers.offers.size(), 1);
    QCOMPARE(answers.offers[0].quality, 20);
}

// Save suggests the folder the last result went to, unless that was beside its input.
void FileDialogsTest::saveFolderFollowsWhereResultsWent()
{
    const auto window = windowWithResult(writeTestImage(m_folder->filePath("photo.png"), 40, 30));
    QVERIFY(window);
    QVERIFY(QDir(m_folder->path()).mkdir("big"));
    FileDialogAnswers answers({{{m_folder->filePath("big/first.png")}}, {{m_folder->filePath("beside.png")}}, kCancel});
    saveThroughTheDialog(*window);
    saveThroughTheDialog(*window);
    saveThroughTheDialog(*window);
    QCOMPARE(answers.offers.size(), 3);
    QCOMPARE(answers.offers[1].selected, QStringList{m_folder->filePath("big/photo-x2.png")});
    QCOMPARE(answers.offers[2].selected, QStringList{m_folder->filePath("photo-x2.png")});
}

QTEST_MAIN(FileDialogsTest)
#include "filedialogs_test.moc"
