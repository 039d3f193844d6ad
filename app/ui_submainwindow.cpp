/*
 * Builds and labels the widgets of a document window: a scrolled parameter panel on the left and a
 * tab widget on the right, side by side in one horizontal layout. setupUi creates every widget,
 * gives each an object name and fills the panel's groups from top to bottom. It then calls
 * retranslateUi and connects slots by name, so it must run once before anything else touches the
 * members. retranslateUi sets all shown text, accessible names and tool tips, and calls
 * setSliderToolTips, which builds its range text from the sliders' current limits. Helpers in the
 * unnamed namespace make the labels, sliders, groups and information table.
 */
#include "ui_submainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "accessibletext.h"
#include "panelgroup.h"
#include "panelscrollarea.h"
#include "shortcuts.h"

namespace {

// Smallest width of a parameter row's slider. The row is laid out rather than
// placed, so that captions and values fit whatever the font.
constexpr int kSliderWidth = 71;
// The widest text a value label shows.
const char* const kWidestValue = "0.000";

// Labels start empty. Their text comes from retranslateUi or the window's own code, and the object
// name is what connectSlotsByName matches against.
QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// Raw integer slider units, which the panel shows scaled: zoom 200 reads 2.00 and sigma 13 reads
// 1.3.
struct SliderRange {
    int minimum;
    int maximum;
    int pageStep;
    int value;
};

QSlider* makeSlider(QWidget* parent, const char* name, SliderRange range)
{
    auto* slider = new QSlider(parent);
    slider->setObjectName(name);
    slider->setMinimumWidth(kSliderWidth);
    // The limits are set before the value. With the slider's default 0 to 99 range, setting 200
    // first would clamp it to 99.
    slider->setMinimum(range.minimum);
    slider->setMaximum(range.maximum);
    slider->setSingleStep(1);
    slider->setPageStep(range.pageStep);
    slider->setValue(range.value);
    slider->setOrientation(Qt::Horizontal);
    return slider;
}

QGroupBox* makePanelGroup(QWidget* parent, const char* name, int minimumHeight, const char* styleSheet)
{
    // Every group asks for a width of 220. Only the height differs, and the callers pass 160, 65
    // or 100.
    auto* group = new PanelGroup(QSize(220, minimumHeight), parent);
    group->setObjectName(name);
    group->setStyleSheet(styleSheet);
    return group;
}

void setUpInfoTable(QTableWidget* table)
{
    // retranslateUi writes into every header item and each row's first cell, so all of them must
    // exist before it runs. Of the value cells, only row 2's is made here.
    table->setColumnCount(2);
    table->setRowCount(4);
    for (int column = 0; column < 2; ++column)
        table->setHorizontalHeaderItem(column, new QTableWidgetItem());
    for (int row = 0; row < 4; ++row) {
        table->setVerticalHeaderItem(row, new QTableWidgetItem());
        table->setItem(row, 0, new QTableWidgetItem());
    }
    table->setItem(2, 1, new QTableWidgetItem());
    // Ignored lets the group's layout size the table instead of its contents, down to the 201 by
    // 10 minimum.
    table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    table->setMinimumSize(201, 10);
    table->setFrameShape(QFrame::HLine);
    table->setLineWidth(1);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setAutoScrollMargin(16);
    // The table is read-only: no edits, whole rows selected, and long values cut with an ellipsis
    // on the right.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells for ever.
    table->setTabKeyNavigation(false);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setTextElideMode(Qt::ElideRight);
    table->setGridStyle(Qt::SolidLine);
    table->setSortingEnabled(false);
    QHeaderView* horizontal = table->horizontalHeader();
    // Both headers are hidden, but their items still get translated names in retranslateUi. The
    // first column holds the captions that are actually seen.
    horizontal->setVisible(false);
    horizontal->setCascadingSectionResizes(false);
    horizontal->setDefaultSectionSize(99);
    horizontal->setMinimumSectionSize(10);
    horizontal->setHighlightSections(false);
    QHeaderView* vertical = table->verticalHeader();
    vertical->setVisible(false);
    vertical->setMinimumSectionSize(19);
    vertical->setDefaultSectionSize(16);
}

QString parameterToolTip()
{
    // One rich-text tip is shared by the Iterations, Deconv Weight and Sigma captions, and it is
    // translated as a whole in the SubMainWindow context.
    return QCoreApplication::translate(
        "SubMainWindow",
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; "
        "font-style:normal;\">\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:8pt;\">Updating weight (\u03ba): Parameter that controls the "
        "rate.</span></p>\n"
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px;\"><span style=\" font-size:8pt;\">Small kappa results in more iteratioins and with "
        "sharper edges.</span></p></body></html>");
}

} // namespace

namespace Ui {

void SubMainWindow::setupUi(QWidget* SubMainWindow)
{
    // A name the caller already set is kept; only an unnamed widget gets the default.
    if (SubMainWindow->objectName().isEmpty())
        SubMainWindow->setObjectName("SubMainWindow");
    SubMainWindow->resize(664, 805);
    QIcon logo;
    // The leading colon makes this a path into the application's Qt resources, not the file
    // system.
    logo.addFile(":/Window Logo/logo.png", QSize(), QIcon::Normal, QIcon::Off);
    SubMainWindow->setWindowIcon(logo);

    horizontalLayout = new QHBoxLayout(SubMainWindow);
    horizontalLayout->setObjectName("horizontalLayout");
    sca_panel = new PanelScrollArea(SubMainWindow);
    sca_panel->setObjectName("sca_panel");
    // Made without a parent; it is handed to sca_panel with setWidget once all the groups are in
    // it.
    widget = new QWidget();
    widget->setObjectName("widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    widget->setMinimumSize(0, 0);
    verticalLayout_2 = new QVBoxLayout(widget);
    verticalLayout_2->setObjectName("verticalLayout_2");
    // The window's own margin is room enough beside the panel.
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    grp_param = makePanelGroup(widget, "grp_param", 160, "::title { color:blue;}");
    gridLayout_2 = new QGridLayout(grp_param);
    gridLayout_2->setObjectName("gridLayout_2");
    gridLayout_2->setHorizontalSpacing(4);
    // Keeps the style's top and bottom margins and narrows only the sides to 6, which leaves the
    // slider column more width.
    const QMargins margins = gridLayout_2->contentsMargins();
    gridLayout_2->setContentsMargins(6, margins.top(), 6, margins.bottom());
    lbl_zoomFactor = makeLabel(grp_param, "lbl_zoomFactor");
    lbl_zoomFactorValue = makeLabel(grp_param, "lbl_zoomFactorValue");
    // Zoom runs from 100 to 400 in hundredths and starts at 200, shown as 2.00. One page step
    // moves it by a whole 1.00.
    hsl_zoomFactor = makeSlider(grp_param, "hsl_zoomFactor", {100, 400, 100, 200});
    lbl_nIteration = makeLabel(grp_param, "lbl_nIteration");
    // Iterations run from 5 to 20 and start at 10, with a page step of 5.
    hsl_nIteration = makeSlider(grp_param, "hsl_nIteration", {5, 20, 5, 10});
    lbl_nIterationValue = makeLabel(grp_param, "lbl_nIterationValue");
    lbl_wtDeconv = makeLabel(grp_param, "lbl_wtDeconv");
    lbl_wtDeconvValue = makeLabel(grp_param, "lbl_wtDeconvValue");
    // Weight runs from 1 to 50 in thousandths and starts at 20, shown as 0.020.
    hsl_wtDeconv = makeSlider(grp_param, "hsl_wtDeconv", {1, 50, 10, 20});
    lbl_sigmaValue = makeLabel(grp_param, "lbl_sigmaValue");
    // Sigma runs from 10 to 40 in tenths and starts at 13, shown as 1.3. One page step moves it by
    // 0.2.
    hsl_sigma = makeSlider(grp_param, "hsl_sigma", {10, 40, 2, 13});
    lbl_sigma = makeLabel(grp_param, "lbl_sigma");
    // The rows are listed in screen order (zoom, iterations, sigma, weight), which differs from
    // the order the widgets were made in.
    const struct {
        QLabel* caption;
        QSlider* slider;
        QLabel* value;
    } rows[] = {
        {lbl_zoomFactor, hsl_zoomFactor, lbl_zoomFactorValue},
        {lbl_nIteration, hsl_nIteration, lbl_nIterationValue},
        {lbl_sigma, hsl_sigma, lbl_sigmaValue},
        {lbl_wtDeconv, hsl_wtDeconv, lbl_wtDeconvValue},
    };
    // The width of the widest value text, measured in grp_param's font, becomes each value label's
    // minimum. Showing a shorter value such as 10 then neither narrows column 2 nor shifts the
    // sliders.
    const int valueWidth = grp_param->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestValue));
    for (int row = 0; row < 4; ++row) {
        gridLayout_2->addWidget(rows[row].caption, row, 0);
        gridLayout_2->addWidget(rows[row].slider, row, 1);
        rows[row].value->setMinimumWidth(valueWidth);
        gridLayout_2->addWidget(rows[row].value, row, 2);
    }
    // Auto sets the sliders above to values fitted to the photo; its bar shows the fit going.
    btn_auto = new QPushButton(grp_param);
    btn_auto->setObjectName("btn_auto");
    gridLayout_2->addWidget(btn_auto, 4, 0);
    // The bar shares row 4 with Auto and spans the slider and value columns. It starts hidden and
    // runs from 0 to 100.
    pgb_auto = new QProgressBar(grp_param);
    pgb_auto->setObjectName("pgb_auto");
    pgb_auto->setRange(0, 100);
    pgb_auto->setVisible(false);
    gridLayout_2->addWidget(pgb_auto, 4, 1, 1, 2);
    // What the run with these values will make and take: size, memory, time.
    lbl_figures = makeLabel(grp_param, "lbl_figures");
    // The figures are rich text and selectable, so they can be copied with the mouse or the
    // keyboard.
    lbl_figures->setTextFormat(Qt::RichText);
    lbl_figures->setWordWrap(true);
    lbl_figures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    gridLayout_2->addWidget(lbl_figures, 5, 0, 1, 3);
    // What Preview will make of what the current tab shows, and how long it takes.
    lbl_previewFigures = makeLabel(grp_param, "lbl_previewFigures");
    lbl_previewFigures->setWordWrap(true);
    lbl_previewFigures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    gridLayout_2->addWidget(lbl_previewFigures, 6, 0, 1, 3);
    // What Auto, fitting in the background, offers for this photo, and whether it may trade quality for time.
    lbl_autoSuggestion = makeLabel(grp_param, "lbl_autoSuggestion");
    lbl_autoSuggestion->setWordWrap(true);
    lbl_autoSuggestion->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The suggestion and Apply start hidden, while the Best quality box beside Apply in row 8 does
    // not.
    lbl_autoSuggestion->setVisible(false);
    gridLayout_2->addWidget(lbl_autoSuggestion, 7, 0, 1, 3);
    btn_applyAuto = new QPushButton(grp_param);
    btn_applyAuto->setObjectName("btn_applyAuto");
    btn_applyAuto->setVisible(false);
    gridLayout_2->addWidget(btn_applyAuto, 8, 0);
    chk_autoBest = new QCheckBox(grp_param);
    chk_autoBest->setObjectName("chk_autoBest");
    gridLayout_2->addWidget(chk_autoBest, 8, 1, 1, 2);
    verticalLayout_2->addWidget(grp_param);
    // Tab follows the rows as they are seen, not the order the sliders are made in.
    QWidget::setTabOrder(hsl_nIteration, hsl_sigma);
    QWidget::setTabOrder(hsl_sigma, hsl_wtDeconv);

    grp_processor = makePanelGroup(widget, "grp_processor", 65, "::title { color:blue; }");
    // Laid out in two equal columns from x 20, where the buttons would be placed.
    gridLayout_processor = new QGridLayout(grp_processor);
    gridLayout_processor->setObjectName("gridLayout_processor");
    const QMargins processorMargins = gridLayout_processor->contentsMargins();
    // Only the left margin changes, to 20; the other three keep the style's values.
    gridLayout_processor->setContentsMargins(20, processorMargins.top(), processorMargins.right(),
                                                   processorMargins.bottom());
    rdb_cpu = new QRadioButton(grp_processor);
    rdb_cpu->setObjectName("rdb_cpu");
    gridLayout_processor->addWidget(rdb_cpu, 0, 0);
    rdb_gpu = new QRadioButton(grp_processor);
    rdb_gpu->setObjectName("rdb_gpu");
    // GPU is the starting choice.
    rdb_gpu->setChecked(true);
    gridLayout_processor->addWidget(rdb_gpu, 0, 1);
    // The device the GPU choice runs on, under both choices; hidden without one.
    lbl_gpuName = makeLabel(grp_processor, "lbl_gpuName");
    lbl_gpuName->setWordWrap(true);
    lbl_gpuName->setVisible(false);
    gridLayout_processor->addWidget(lbl_gpuName, 1, 0, 1, 2);
    // Equal stretch keeps the two radio buttons in columns of the same width, and the device label
    // spans both of them.
    gridLayout_processor->setColumnStretch(0, 1);
    gridLayout_processor->setColumnStretch(1, 1);
    verticalLayout_2->addWidget(grp_processor);

    widget_2 = new QWidget(widget);
    widget_2->setObjectName("widget_2");
    // The Fixed policy keeps this strip at its size hint, at least 220 by 60, however wide the
    // panel gets.
    widget_2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    widget_2->setMinimumSize(220, 60);
    // Laid out at x 60, y 10, at least 75 wide, as tall as its font needs.
    horizontalLayout_run = new QHBoxLayout(widget_2);
    horizontalLayout_run->setObjectName("horizontalLayout_run");
    horizontalLayout_run->setContentsMargins(60, 10, 0, 0);
    btn_run = new QPushButton(widget_2);
    btn_run->setObjectName("btn_run");
    btn_run->setMinimumWidth(75);
    horizontalLayout_run->addWidget(btn_run, 0, Qt::AlignTop);
    btn_preview = new QPushButton(widget_2);
    btn_preview->setObjectName("btn_preview");
    btn_preview->setMinimumWidth(75);
    horizontalLayout_run->addWidget(btn_preview, 0, Qt::AlignTop);
    // The trailing stretch keeps both buttons packed at the left margin instead of spreading them
    // across the row.
    horizontalLayout_run->addStretch();
    verticalLayout_2->addWidget(widget_2);

    grp_info = makePanelGroup(widget, "grp_info", 100, "::title { color:red; }");
    gridLayout = new QGridLayout(grp_info);
    gridLayout->setObjectName("gridLayout");
    tbl_info = new QTableWidget(grp_info);
    tbl_info->setObjectName("tbl_info");
    setUpInfoTable(tbl_info);
    gridLayout->addWidget(tbl_info, 0, 0, 1, 1);
    verticalLayout_2->addWidget(grp_info);
    // Under the information: what went wrong with the file's metadata, when
    // something did. As wide as the panel, as high as its lines need.
    lbl_notice = makeLabel(widget, "lbl_notice");
    lbl_notice->setWordWrap(true);
    lbl_notice->setTextFormat(Qt::PlainText);
    lbl_notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbl_notice->setStyleSheet("QLabel { color: #a04000; }");
    // An Ignored width lets a long notice wrap at the panel's width instead of widening the panel.
    lbl_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbl_notice->setVisible(false);
    verticalLayout_2->addWidget(lbl_notice);

    widget_3 = new QWidget(widget);
    widget_3->setObjectName("widget_3");
    // This empty widget has stretch 1 while everything above has 0, so it takes all spare height
    // and the groups stay packed at the top.
    verticalLayout_2->addWidget(widget_3, 1);
    sca_panel->setWidget(widget);
    horizontalLayout->addWidget(sca_panel);

    tabs = new QTabWidget(SubMainWindow);
    tabs->setObjectName("tabs");
    // Tabs can be closed and dragged into a new order.
    tabs->setDocumentMode(false);
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    horizontalLayout->addWidget(tabs);

    // Runs only after every widget exists, because retranslateUi reaches all of them, including
    // the table items.
    retranslateUi(SubMainWindow);
    // -1 is the index meaning no current tab.
    tabs->setCurrentIndex(-1);
    // Connects slots on SubMainWindow whose names follow the on_objectName_signal pattern, which
    // is why every child was given an object name.
    QMetaObject::connectSlotsByName(SubMainWindow);
}

void SubMainWindow::retranslateUi(QWidget* SubMainWindow)
{
    // Every text is looked up in the SubMainWindow context, the same one parameterToolTip uses.
    const auto tr = [](const char* text) { return QCoreApplication::translate("SubMainWindow", text); };
    SubMainWindow->setWindowTitle(tr("Form"));
    grp_param->setTitle(tr("Parameters"));
    lbl_zoomFactor->setText(tr("Zoom Factor"));
    // The starting texts match the sliders' starting positions: 200, 10, 20 and 13 read 2.00, 10,
    // 0.020 and 1.3.
    setShownText(lbl_zoomFactorValue, tr("2.00"));
    // Screen readers read a tool tip as the description, here its markup too: theirs is its plain text.
    for (QLabel* caption : {lbl_nIteration, lbl_wtDeconv, lbl_sigma})
        exposeShownText(caption, parameterToolTip());
    lbl_nIteration->setToolTip(parameterToolTip());
    lbl_nIteration->setText(tr("Iterations"));
    setShownText(lbl_nIterationValue, tr("10"));
    lbl_wtDeconv->setToolTip(parameterToolTip());
    lbl_wtDeconv->setText(tr("Deconv Weight"));
    setShownText(lbl_wtDeconvValue, tr("0.020"));
    setShownText(lbl_sigmaValue, tr("1.3"));
    lbl_sigma->setToolTip(parameterToolTip());
    lbl_sigma->setText(tr("Sigma"));
    grp_processor->setTitle(tr("Processor"));
    rdb_cpu->setText(tr("CPU"));
    rdb_gpu->setText(tr("GPU"));
    btn_run->setText(tr("Run"));
    // The range text comes from each slider's current limits, which setupUi has already set.
    setSliderToolTips();
    grp_info->setTitle(tr("Image Information"));
    hsl_zoomFactor->setAccessibleName(tr("Zoom Factor"));
    lbl_zoomFactorValue->setAccessibleName(tr("Zoom Factor value"));
    hsl_nIteration->setAccessibleName(tr("Iterations"));
    lbl_nIterationValue->setAccessibleName(tr("Iterations value"));
    hsl_sigma->setAccessibleName(tr("Sigma"));
    lbl_sigmaValue->setAccessibleName(tr("Sigma value"));
    hsl_wtDeconv->setAccessibleName(tr("Deconv Weight"));
    lbl_wtDeconvValue->setAccessibleName(tr("Deconv Weight value"));
    rdb_cpu->setAccessibleName(tr("Run on the CPU"));
    rdb_gpu->setAccessibleName(tr("Run on the GPU"));
    lbl_gpuName->setAccessibleName(tr("GPU device"));
    btn_run->setAccessibleName(tr("Run"));
    btn_run->setToolTip(Shortcuts::withKey(tr("Enlarge the image with these parameters in a new tab"),
                                           Shortcuts::run()));
    btn_preview->setText(tr("Preview"));
    btn_preview->setAccessibleName(tr("Preview the visible part"));
    btn_preview->setToolTip(Shortcuts::withKey(tr("Enlarge only the part of the picture visible in the current tab, "
                                                  "with these parameters, in a new tab"),
                                               Shortcuts::preview()));
    lbl_figures->setAccessibleName(tr("Result size, memory and time of the run"));
    lbl_previewFigures->setAccessibleName(tr("Size and time of a preview"));
    btn_auto->setText(tr("Auto"));
    btn_auto->setAccessibleName(tr("Auto: fit sigma, weight and iterations to this photo"));
    btn_auto->setToolTip(tr("Sets Iterations, Sigma and Deconv Weight to the values that enlarge this photo best "
                            "at the current zoom, found by shrinking parts of it by the zoom and enlarging them "
                            "back. Takes a few seconds; press again to stop."));
    pgb_auto->setAccessibleName(tr("Fitting the parameters"));
    lbl_autoSuggestion->setAccessibleName(tr("Auto's suggestion"));
    btn_applyAuto->setText(tr("Apply"));
    btn_applyAuto->setAccessibleName(tr("Apply Auto's suggestion"));
    btn_applyAuto->setToolTip(tr("Sets Iterations, Sigma and Deconv Weight to the values Auto suggests"));
    chk_autoBest->setText(tr("Best quality"));
    chk_autoBest->setAccessibleName(tr("Auto: the best values found, however long the run takes"));
    chk_autoBest->setToolTip(tr("Auto chooses the best values it finds, however long their run takes. Unchecked, "
                                "it chooses the quickest run within 0.05 dB of them."));
    tbl_info->setAccessibleName(tr("Image Information"));
    lbl_notice->setAccessibleName(tr("Note on the image file"));
    sca_panel->setAccessibleName(tr("Parameters panel"));
    tabs->setAccessibleName(tr("Input and results"));
    // These strings are translated at run time from the arrays. The indexes match the two columns
    // and four rows that setUpInfoTable made.
    const char* const columnHeaders[] = {"Name", "Value"};
    for (int column = 0; column < 2; ++column)
        tbl_info->horizontalHeaderItem(column)->setText(tr(columnHeaders[column]));
    const char* const rowHeaders[] = {"FileName", "FileType", "Width", "Height"};
    // The hidden vertical headers get the longer names, while the visible first column shows the
    // short captions.
    const char* const rowCaptions[] = {"Name", "Type", "Width", "Height"};
    for (int row = 0; row < 4; ++row) {
        tbl_info->verticalHeaderItem(row)->setText(tr(rowHeaders[row]));
        tbl_info->item(row, 0)->setText(tr(rowCaptions[row]));
    }
}

void SubMainWindow::setSliderToolTips()
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("SubMainWindow", text); };
    // A slider's value in the unit the panel shows: hundredths, tenths, thousandths.
    const auto range = [](const QSlider* slider, double unit, int decimals) {
        // Both ends use the same scale and decimals. Weight 1 to 50 at 0.001 reads from 0.001 to
        // 0.050, and zoom 100 to 400 at 0.01 reads from 1.00 to 4.00.
        return QCoreApplication::translate("SubMainWindow", "from %1 to %2")
            .arg(QString::number(slider->minimum() * unit, 'f', decimals),
                 QString::number(slider->maximum() * unit, 'f', decimals));
    };
    // Each sentence is translated with a %1 placeholder and filled afterwards, so a translation
    // can put the range wherever it fits.
    hsl_zoomFactor->setToolTip(tr("Zoom Factor, %1: how many times larger the result is, per side. Moving it also "
                                  "sets Sigma and Deconv Weight to the values this zoom suggests.")
                                   .arg(range(hsl_zoomFactor, 0.01, 2)));
    // Iterations use a unit of 1 and no decimals, so the tip reads from 5 to 20.
    hsl_nIteration->setToolTip(tr("Iterations, %1: rounds of sharpening, each checked against the photo. More "
                                  "rounds sharpen further and the run takes longer in proportion.")
                                   .arg(range(hsl_nIteration, 1.0, 0)));
    // Sigma 10 to 40 in tenths reads from 1.0 to 4.0.
    hsl_sigma->setToolTip(tr("Sigma, %1: the width, in pixels of the result, of the blur the enlargement undoes. "
                             "Too wide over-sharpens, with halos along edges; too narrow undoes too little.")
                              .arg(range(hsl_sigma, 0.1, 1)));
    hsl_wtDeconv->setToolTip(tr("Deconv Weight, %1: how strongly each round keeps to the picture rather than "
                                "smoothing it. Lower keeps more fine texture and noise; higher gives cleaner, "
                                "flatter areas.")
                                 .arg(range(hsl_wtDeconv, 0.001, 3)));
}

} // namespace Ui
