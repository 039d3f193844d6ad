/*
 * Builds by hand the widget tree of a result view: a wrapping parameter line, the scrollable image
 * between two fixed side margins, a progress bar with Cancel, and a centred zoom bar with the
 * Compare toggle. setupUi creates and lays out each widget and gives it the object name that
 * QMetaObject::connectSlotsByName matches against the owner's slots named on_<object>_<signal>. It
 * then calls retranslateUi. retranslateUi sets the visible texts, accessible names and tool tips
 * through the "ImageWidget" translation context, and the tool tips name the keys that Shortcuts
 * defines.
 */
#include "ui_imagewidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "accessibletext.h"
#include "imagelabel.h"
#include "imagescrollarea.h"
#include "shortcuts.h"

namespace {

// Both side margins are pinned to this width, so the image area takes the rest of the row.
constexpr int kMarginWidth = 50;

// The empty columns left and right of the image.
QWidget* makeSideMargin(QWidget* parent, const char* name)
{
    auto* margin = new QWidget(parent);
    margin->setObjectName(name);
    // Equal minimum and maximum widths with a Fixed horizontal policy hold the margin at
    // kMarginWidth at any window size, while Preferred lets it take the row's height.
    margin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    margin->setMinimumSize(kMarginWidth, 0);
    margin->setMaximumSize(kMarginWidth, QWIDGETSIZE_MAX);
    return margin;
}

// The button shows only an icon, added for the normal, unchecked state; its accessible name and
// tool tip come later from retranslateUi.
QPushButton* makeZoomButton(QWidget* parent, const char* name, const QString& iconPath)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QIcon icon;
    icon.addFile(iconPath, QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    button->setFlat(true);
    // Flat, the style shows no keyboard focus on it; a frame does.
    button->setStyleSheet("QPushButton:focus { border: 1px solid palette(highlight); border-radius: 2px; }");
    button->setCheckable(false);
    button->setDefault(false);
    // The button is neither default nor auto-default, so Enter never presses it as a default
    // button.
    button->setAutoDefault(false);
    return button;
}

// Its text is set in retranslateUi; a Fixed policy keeps it at the width its text needs.
QPushButton* makeTextButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    return button;
}

} // namespace

namespace Ui {

void ImageWidget::setupUi(QWidget* ImageWidget)
{
    if (ImageWidget->objectName().isEmpty())
        ImageWidget->setObjectName("ImageWidget");
    // The owner's layout governs the size once the view is placed, so this size applies only at
    // the start.
    ImageWidget->resize(653, 460);
    // The view itself never takes keyboard focus; the scroll area and the buttons inside it do.
    ImageWidget->setFocusPolicy(Qt::NoFocus);

    verticalLayout = new QVBoxLayout(ImageWidget);
    verticalLayout->setObjectName("verticalLayout");

    lbl_param = new QLabel(ImageWidget);
    lbl_param->setObjectName("lbl_param");
    lbl_param->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A Fixed vertical policy keeps the label at its size hint's height, and never below 40 px.
    lbl_param->setMinimumHeight(40);
    QFont paramFont = lbl_param->font();
    paramFont.setPointSize(10);
    lbl_param->setFont(paramFont);
    // Rich text lets the parameter line carry markup.
    lbl_param->setTextFormat(Qt::RichText);
    lbl_param->setAlignment(Qt::AlignCenter);
    // Wrapped, the parameters never set a minimum width for the whole view.
    lbl_param->setWordWrap(true);
    verticalLayout->addWidget(lbl_param);

    widget_4 = new QWidget(ImageWidget);
    widget_4->setObjectName("widget_4");
    horizontalLayout_3 = new QHBoxLayout(widget_4);
    horizontalLayout_3->setObjectName("horizontalLayout_3");
    // The side margins are room enough around the image.
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    widget_5 = makeSideMargin(widget_4, "widget_5");
    horizontalLayout_3->addWidget(widget_5);

    sca_imgArea = new ImageScrollArea(widget_4);
    sca_imgArea->setObjectName("sca_imgArea");
    // Bars only when the image does not fit.
    sca_imgArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sca_imgArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The contents widget fills the viewport but shrinks no smaller than its layout's minimum,
    // which the fixed-size label sets; a small image is then centred and a large one brings the
    // scroll bars.
    sca_imgArea->setWidgetResizable(true);
    sca_imgArea->setAlignment(Qt::AlignCenter);
    // The frame says when the image has the keyboard (its arrow keys scroll), as the style does not.
    sca_imgArea->setStyleSheet("ImageScrollArea { border: 1px solid palette(mid); }"
                               "ImageScrollArea:focus { border: 1px solid palette(highlight); }");
    // It is created without a parent; setWidget below hands it to the scroll area, which then owns
    // it.
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName("scrollAreaWidgetContents");
    scrollAreaWidgetContents->setGeometry(QRect(0, 0, 485, 275));
    horizontalLayout_2 = new QHBoxLayout(scrollAreaWidgetContents);
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    lbl_img = new ImageLabel(scrollAreaWidgetContents);
    lbl_img->setObjectName("lbl_img");
    // Fixed, the label keeps its size hint instead of stretching over the viewport.
    lbl_img->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lbl_img->setMinimumSize(0, 0);
    lbl_img->setAlignment(Qt::AlignCenter);
    horizontalLayout_2->addWidget(lbl_img);
    sca_imgArea->setWidget(scrollAreaWidgetContents);
    horizontalLayout_3->addWidget(sca_imgArea);

    widget_6 = makeSideMargin(widget_4, "widget_6");
    horizontalLayout_3->addWidget(widget_6);
    verticalLayout->addWidget(widget_4);

    // The layout has no parent until addLayout puts it into verticalLayout, which then owns it.
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName("horizontalLayout_4");
    pgb_progress = new QProgressBar(ImageWidget);
    pgb_progress->setObjectName("pgb_progress");
    // The range of 0 to 1000 matches progressBarValue, and "%p%" shows it as a percentage, so a
    // value of 500 reads 50%.
    pgb_progress->setRange(0, 1000);
    pgb_progress->setValue(1);
    pgb_progress->setFormat("%p%");
    horizontalLayout_4->addWidget(pgb_progress);
    btn_cancel = new QPushButton(ImageWidget);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    btn_cancel->setAutoDefault(false);
    horizontalLayout_4->addWidget(btn_cancel);
    verticalLayout->addLayout(horizontalLayout_4);

    widget = new QWidget(ImageWidget);
    widget->setObjectName("widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget->setMinimumHeight(50);
    horizontalLayout = new QHBoxLayout(widget);
    horizontalLayout->setObjectName("horizontalLayout");
    // The fillers centre the controls; margins at the sides would only widen the view.
    const QMargins barMargins = horizontalLayout->contentsMargins();
    horizontalLayout->setContentsMargins(0, barMargins.top(), 0, barMargins.bottom());
    // widget_2 here and widget_3 at the end are the empty fillers; they share the spare width on
    // both sides while the fixed controls keep their size.
    widget_2 = new QWidget(widget);
    widget_2->setObjectName("widget_2");
    horizontalLayout->addWidget(widget_2);
    btn_zoomIn = makeZoomButton(widget, "btn_zoomIn", ":/Zoom/zoom_in.png");
    horizontalLayout->addWidget(btn_zoomIn);
    lbl_zoom = new QLabel(widget);
    lbl_zoom->setObjectName("lbl_zoom");
    lbl_zoom->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout->addWidget(lbl_zoom);
    btn_zoomOut = makeZoomButton(widget, "btn_zoomOut", ":/Zoom/zoom_out.png");
    horizontalLayout->addWidget(btn_zoomOut);
    btn_fit = makeTextButton(widget, "btn_fit");
    horizontalLayout->addWidget(btn_fit);
    btn_actualSize = makeTextButton(widget, "btn_actualSize");
    horizontalLayout->addWidget(btn_actualSize);
    btn_compare = new QPushButton(widget);
    btn_compare->setObjectName("btn_compare");
    // Its room is kept while it is hidden, so that the zoom controls stay put
    // and the view needs the same width before and after a run.
    QSizePolicy comparePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    comparePolicy.setRetainSizeWhenHidden(true);
    btn_compare->setSizePolicy(comparePolicy);
    // Checkable, it emits toggled(bool), which reaches on_btn_compare_toggled.
    btn_compare->setCheckable(true);
    btn_compare->setAutoDefault(false);
    btn_compare->hide(); // offered once a result is there
    horizontalLayout->addWidget(btn_compare);
    widget_3 = new QWidget(widget);
    widget_3->setObjectName("widget_3");
    horizontalLayout->addWidget(widget_3);
    verticalLayout->addWidget(widget);

    // The texts are set before the slots are connected, and retranslateUi needs every widget above
    // to exist.
    retranslateUi(ImageWidget);
    // This connects each named child's signals to the owner's matching slots, such as btn_cancel's
    // clicked() to on_btn_cancel_clicked and the scroll area's zoomInRequested to
    // on_sca_imgArea_zoomInRequested. It runs last because it finds only the children that exist
    // when it is called.
    QMetaObject::connectSlotsByName(ImageWidget);
}

void ImageWidget::retranslateUi(QWidget* ImageWidget)
{
    // Each text is looked up under the "ImageWidget" context, so its translations must be filed
    // under that name.
    const auto tr = [](const char* text) { return QCoreApplication::translate("ImageWidget", text); };
    ImageWidget->setWindowTitle(tr("Form"));
    setShownText(lbl_param, tr("Parameters"));
    lbl_param->setAccessibleName(tr("Run parameters"));
    sca_imgArea->setAccessibleName(tr("Image area"));
    setShownText(lbl_img, tr("Image Here"));
    lbl_img->setAccessibleName(tr("Image"));
    pgb_progress->setAccessibleName(tr("Progress"));
    btn_cancel->setText(tr("Cancel"));
    btn_cancel->setAccessibleName(tr("Cancel run"));
    btn_cancel->setToolTip(Shortcuts::withKey(tr("Stop this run"), Shortcuts::cancelRun()));
    // The zoom buttons show only their icons; the accessible name gives a screen reader the words.
    btn_zoomIn->setText(QString());
    btn_zoomIn->setAccessibleName(tr("Zoom in"));
    // Only the first binding of zoom in is named, here the platform's standard zoom-in key.
    btn_zoomIn->setToolTip(Shortcuts::withKey(tr("Zoom in"), Shortcuts::zoomIn().constFirst()));
    // This stands until the owner's magnification text replaces it.
    setShownText(lbl_zoom, tr("1.0x"));
    lbl_zoom->setAccessibleName(tr("Magnification"));
    btn_zoomOut->setText(QString());
    btn_zoomOut->setAccessibleName(tr("Zoom out"));
    btn_zoomOut->setToolTip(Shortcuts::withKey(tr("Zoom out"), Shortcuts::zoomOut().constFirst()));
    btn_fit->setText(tr("Fit"));
    btn_fit->setAccessibleName(tr("Fit in the view"));
    btn_fit->setToolTip(Shortcuts::withKey(tr("Show the whole image, as large as the view allows"), Shortcuts::fit()));
    btn_actualSize->setText(tr("100%"));
    btn_actualSize->setAccessibleName(tr("Actual size"));
    // The tool tip names the key in the platform's native text, as withKey formats it.
    btn_actualSize->setToolTip(
        Shortcuts::withKey(tr("Show the image at 100 %: one image pixel on one screen pixel"), Shortcuts::actualSize()));
    btn_compare->setText(tr("Compare"));
    btn_compare->setAccessibleName(tr("Compare with the input"));
    // The Compare button's tool tip names no key, unlike the other buttons here.
    btn_compare->setToolTip(tr("Show the input left of a divider and the result right of it"));
}

} // namespace Ui
