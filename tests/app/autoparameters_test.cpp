// The document window's Auto button: sigma, weight and iterations fitted to the photo.
#include <memory>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "image_file.h"
#include "parameter_fit.h"
#include "submainwindow.h"
#include "testimages.h"

namespace {

QSlider* slider(const SubMainWindow& window, const char* name)
{
    return window.findChild<QSlider*>(name);
}

QPushButton* autoButton(const SubMainWindow& window)
{
    return window.findChild<QPushButton*>("btn_auto");
}

// The button's text changes while a fit runs; any text other than "Auto" counts as fitting.
bool fitting(const SubMainWindow& window)
{
    return autoButton(window)->text() != QStringLiteral("Auto");
}

QLabel* suggestionLabel(const SubMainWindow& window)
{
    return window.findChild<QLabel*>("lbl_autoSuggestion");
}

bool fittingInTheBackground(const SubMainWindow& window)
{
    return suggestionLabel(window)->isVisible() && suggestionLabel(window)->text().contains("in the background");
}

bool suggesting(const SubMainWindow& window)
{
    return suggestionLabel(window)->isVisible() && suggestionLabel(window)->text().startsWith("Auto suggests");
}

// What the three sliders and their labels show.
struct Shown {
    // Slider positions as integers, with the texts their labels show; the defaulted == lets
    // QCOMPARE check all six.
    int sigma, weight, iterations;
    QString sigmaText, weightText, iterationsText;
    bool operator==(const Shown&) const = default;
};

Shown shown(const SubMainWindow& window)
{
    return {slider(window, "hsl_sigma")->value(),
            slider(window, "hsl_wtDeconv")->value(),
            slider(window, "hsl_nIteration")->value(),
            window.findChild<QLabel*>("lbl_sigmaValue")->text(),
            window.findChild<QLabel*>("lbl_wtDeconvValue")->text(),
            window.findChild<QLabel*>("lbl_nIterationValue")->text()};
}

} // namespace

class AutoParametersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void autoIsNamedAndChangesNothingUntilPressed();
    void autoShowsTheFittedValues_data();
    void autoShowsTheFittedValues();
    void pressingAgainOrMovingTheZoomStopsTheFit();
    void closingTheDocumentWhileFittingIsSafe();
    void autoIsOfferedBesideTheFiguresAndAppliedOnlyWhenAsked();
    void runsStopTheFitInTheBackgroundAndItStartsAgainAfterwards();
    void bestQualityIsAChoiceThatIsKept();

private:
    // Reset in init(), which deletes the previous folder, so each test gets a fresh 160 x 120
    // photo.
    std::unique_ptr<QTemporaryDir> folder;
    QString photo;
};

void AutoParametersTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true); // the choice of Auto's goal goes to settings of the tests' own
    // Clears what an earlier run stored, so chk_autoBest starts unchecked.
    QSettings().remove("auto");
}

void AutoParametersTest::init()
{
    folder = std::make_unique<QTemporaryDir>();
    photo = writeTestImage(folder->filePath("photo.png"), 160, 120);
}

void AutoParametersTest::autoIsNamedAndChangesNothingUntilPressed()
{
    SubMainWindow window(false);
    QVERIFY(window.loadImage(photo));
    window.show();
    QPushButton* button = autoButton(window);
    QVERIFY(button);
    QCOMPARE(button->text(), QString("Auto"));
    QVERIFY(!button->accessibleName().isEmpty());
    QVERIFY(!button->toolTip().isEmpty());
    QVERIFY(!window.findChild<QProgressBar*>("pgb_auto")->isVisible());

    const Shown before = shown(window);
    // The sliders hold tenths and thousandths: 13 reads 1.3, and 20 reads 0.020.
    QCOMPARE(before, (Shown{13, 20, 10, "1.3", "0.020", "10"}));
    // Gives any pending work time to run, to show that nothing is set before Auto is pressed.
    QTest::qWait(300);
    QCOMPARE(shown(window), before);
    QCOMPARE(window.runParameters().sigma, 1.3f);
}

void AutoParametersTest::autoShowsTheFittedValues_data()
{
    QTest::addColumn<int>("zoom");
    // The zoom slider is in hundredths: 200 is zoom 2.00.
    QTest::newRow("2.00") << 200;
    QTest::newRow("3.50") << 350;
}

void AutoParametersTest::autoShowsTheFittedValues()
{
    QFETCH(int, zoom);
    SubMainWindow window(false);
    QVERIFY(window.loadImage(photo));
    window.show();
    slider(window, "hsl_zoomFactor")->setValue(zoom);
    const float zoomFactor = static_cast<float>(zoom / 100.0);

    QTest::mouseClick(autoButton(window), Qt::LeftButton);
    QVERIFY(fitting(window));
    QVERIFY(window.findChild<QProgressBar*>("pgb_auto")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!fitting(window), 120000);
    QVERIFY(!window.findChild<QProgressBar*>("pgb_auto")->isVisible());

    // The fit is deterministic: the same one here gives the values to expect.
    const FitOutcome expected = fitParameters(readImageFile(QFile::encodeName(photo).toStdString()).image.pixels,
                                              zoomFactor);
    // Only a fit that came from the photo gives a chosen point worth comparing.
    QVERIFY(expected.fromPhoto);
    const LatticePoint& chosen = expected.chosen;
    // The fitted point's integer steps go to the sliders, and its labels show 1 and 3 decimals.
    QCOMPARE(shown(window), (Shown{chosen.sigmaTenths, chosen.weightThousandths, chosen.iterations,
                                   QString::asprintf("%.1f", static_cast<double>(chosen.sigma())),
                                   QString::asprintf("%.3f", static_cast<double>(chosen.weight())),
                                   QString::number(chosen.iterations)}));
    const RunParameters& parameters = window.runParameters();
    QCOMPARE(parameters.sigma, chosen.sigma());
    QCOMPARE(parameters.wtDeconv, chosen.weight());
    QCOMPARE(parameters.nIteration, chosen.iterations);
    // Auto sets sigma, weight and iterations but leaves the zoom as it was.
    QCOMPARE(parameters.zoomFactor, zoomFactor);
}

void AutoParametersTest::pressingAgainOrMovingTheZoomStopsTheFit()
{
    SubMainWindow window(false);
    QVERIFY(window.loadImage(photo));
    window.show();
    const Shown before = shown(window);

    QTest::mouseClick(autoButton(window), Qt::LeftButton);
    QVERIFY(fitting(window));
    // A second press cancels the fit at once, with no wait needed.
    QTest::mouseClick(autoButton(window), Qt::LeftButton);
    QVERIFY(!fitting(window));
    QVERIFY(!window.findChild<QProgressBar*>("pgb_auto")->isVisible());
    QTest::qWait(300);
    QCOMPARE(shown(window), before);

    QTest::mouseClick(autoButton(window), Qt::LeftButton);
    slider(window, "hsl_zoomFactor")->setValue(300); // the fit was for zoom 2
    QVERIFY(!fitting(window));
    QTest::qWait(300);
    // At zoom 3.00 the sliders show 15, 30, 10 instead of zoom 2.00's 13, 20, 10, and after the
    // wait no fitted value has replaced them.
    QCOMPARE(shown(window), (Shown{15, 30, 10, "1.5", "0.030", "10"}));
}

void AutoParametersTest::closingTheDocumentWhileFittingIsSafe()
{
    // Made on the heap so that its deletion can be timed.
    auto* window = new SubMainWindow(false);
    QVERIFY(window->loadImage(photo));
    window->show();
    QTest::mouseClick(autoButton(*window), Qt::LeftButton);
    // Lets the fit get under way before the window is deleted.
    QTest::qWait(200);
    QElapsedTimer closing;
    closing.start();
    delete window;
    QVERIFY(closing.elapsed() < 2000);
}

// Opening the photo starts Auto in the background; what it finds is offered
// beside the figures, with its gain and time, and set only when applied.
void AutoParametersTest::autoIsOfferedBesideTheFiguresAndAppliedOnlyWhenAsked()
{
    SubMainWindow window(false);
    // With no delay, the background fit starts as soon as the photo is loaded.
    window.setAutoSuggestionDelay(0);
    QVERIFY(window.loadImage(photo));
    window.show();
    const Shown before = shown(window);
    QTRY_VERIFY_WITH_TIMEOUT(suggesting(window), 120000);
    // The offer alone changes no slider.
    QCOMPARE(shown(window), before);
    QLabel* label = suggestionLabel(window);
    QCOMPARE(label->accessibleDescription(), label->text());
    QVERIFY(!label->accessibleName().isEmpty());
    QVERIFY(label->text().contains(" dB, about "));
    QVERIFY(!label->toolTip().isEmpty());

    // Zoom 2.00 is the zoom a document opens with here.
    const FitOutcome expected =
        fitParameters(readImageFile(QFile::encodeName(photo).toStdString()).image.pixels, 2.0f);
    QVERIFY(label->text().contains(QString::asprintf("%d iterations", expected.chosen.iterations)));
    auto* apply = window.findChild<QPushButton*>("btn_applyAuto");
    QVERIFY(apply->isVisible());
    QVERIFY(!apply->accessibleName().isEmpty());
    QTest::mouseClick(apply, Qt::LeftButton);
    const LatticePoint& chosen = expected.chosen;
    QCOMPARE(slider(window, "hsl_sigma")->value(), chosen.sigmaTenths);
    QCOMPARE(slider(window, "hsl_wtDeconv")->value(), chosen.weightThousandths);
    QCOMPARE(slider(window, "hsl_nIteration")->value(), chosen.iterations);
    QVERIFY(!apply->isVisible()); // applied: nothing left to apply, until a slider moves
    QVERIFY(suggesting(window));

    // Auto sets what it has already found at once; another zoom withdraws the offer.
    slider(window, "hsl_nIteration")->setValue(5);
    QVERIFY(apply->isVisible());
    // With a suggestion already found, Auto sets it without starting a fit.
    QTest::mouseClick(autoButton(window), Qt::LeftButton);
    QVERIFY(!fitting(window));
    QCOMPARE(slider(window, "hsl_nIteration")->value(), chosen.iterations);
    slider(window, "hsl_zoomFactor")->setValue(300);
    QVERIFY(!suggesting(window));
}

void AutoParametersTest::runsStopTheFitInTheBackgroundAndItStartsAgainAfterwards()
{
    auto* window = new SubMainWindow(false);
    window->setAutoSuggestionDelay(0);
    QVERIFY(window->loadImage(photo));
    window->show();
    QTRY_VERIFY(fittingInTheBackground(*window));
    window->run();
    // Checked with no wait: starting a run ends the background fit at once.
    QVERIFY(!fittingInTheBackground(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!window->currentTabRunning(), 60000);
    // After the run the fit has either restarted or already finished with a suggestion.
    QTRY_VERIFY(fittingInTheBackground(*window) || suggesting(*window));

    // Closing the document stops it too, at once.
    slider(*window, "hsl_zoomFactor")->setValue(250);
    QTRY_VERIFY(fittingInTheBackground(*window));
    QElapsedTimer closing;
    closing.start();
    delete window;
    QVERIFY(closing.elapsed() < 2000);
}

void AutoParametersTest::bestQualityIsAChoiceThatIsKept()
{
    {
        SubMainWindow window(false);
        window.setAutoSuggestionDelay(0);
        QVERIFY(window.loadImage(photo));
        window.show();
        auto* best = window.findChild<QCheckBox*>("chk_autoBest");
        QVERIFY(!best->isChecked());
        QVERIFY(!best->accessibleName().isEmpty());
        best->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(suggesting(window), 120000);
        // The BestQuality goal gives the iteration count the label should name.
        const FitOutcome expected = fitParameters(readImageFile(QFile::encodeName(photo).toStdString()).image.pixels,
                                                  2.0f, nullptr, nullptr, {}, FitGoal::BestQuality);
        QVERIFY(suggestionLabel(window)->text().contains(
            QString::asprintf("%d iterations", expected.chosen.iterations)));
    }
    QCOMPARE(QSettings().value("auto/qualityFirst").toBool(), true);
    SubMainWindow again(false);
    // A new window reads the choice back from the settings.
    QVERIFY(again.findChild<QCheckBox*>("chk_autoBest")->isChecked());
    // Leaves no stored choice behind for later runs.
    QSettings().remove("auto");
}

QTEST_MAIN(AutoParametersTest)
#include "autoparameters_test.moc"
