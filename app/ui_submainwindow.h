#pragma once

class PanelScrollArea;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace Ui {

// The widgets of a document window: the parameter panel on the left (scrolled
// when the window is short), the tabs on the right.
class SubMainWindow {
public:
    void setupUi(QWidget* SubMainWindow);
    void retranslateUi(QWidget* SubMainWindow);
    // The sliders' tool tips say what each value does and the range the slider
    // offers now (Auto may widen it).
    void setSliderToolTips();

    QHBoxLayout* horizontalLayout = nullptr;
    PanelScrollArea* sca_panel = nullptr;
    QWidget* widget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QGroupBox* grp_param = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* lbl_zoomFactor = nullptr;
    QLabel* lbl_zoomFactorValue = nullptr;
    QSlider* hsl_zoomFactor = nullptr;
    QLabel* lbl_nIteration = nullptr;
    QSlider* hsl_nIteration = nullptr;
    QLabel* lbl_nIterationValue = nullptr;
    QLabel* lbl_wtDeconv = nullptr;
    QLabel* lbl_wtDeconvValue = nullptr;
    QSlider* hsl_wtDeconv = nullptr;
    QLabel* lbl_sigmaValue = nullptr;
    QSlider* hsl_sigma = nullptr;
    QLabel* lbl_sigma = nullptr;
    QPushButton* btn_auto = nullptr;
    QProgressBar* pgb_auto = nullptr;
    QLabel* lbl_figures = nullptr;
    QLabel* lbl_previewFigures = nullptr;
    QLabel* lbl_autoSuggestion = nullptr;
    QPushButton* btn_applyAuto = nullptr;
    QCheckBox* chk_autoBest = nullptr;
    QGroupBox* grp_processor = nullptr;
    QGridLayout* gridLayout_processor = nullptr;
    QRadioButton* rdb_cpu = nullptr;
    QRadioButton* rdb_gpu = nullptr;
    QLabel* lbl_gpuName = nullptr;
    QWidget* widget_2 = nullptr;
    QHBoxLayout* horizontalLayout_run = nullptr;
    QPushButton* btn_run = nullptr;
    QPushButton* btn_preview = nullptr;
    QGroupBox* grp_info = nullptr;
    QGridLayout* gridLayout = nullptr;
    QTableWidget* tbl_info = nullptr;
    QLabel* lbl_notice = nullptr;
    QWidget* widget_3 = nullptr;
    QTabWidget* tabs = nullptr;
};

} // namespace Ui
