#pragma once
// TF_Mediane
// The median window: the laboratory's own median curve of one serum marker,
// derived from the marker values of the examination records (selection,
// weekly percentiles, five fits or a curve entered by hand), shown, printed
// and put in force as a new median list.
#include "medians/windows/fitwindow.h"
#include "medians/mediandata.h"
#include "medians/medianfits.h"
#include "medians/measurementselection.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QLineSeries;
class QXYSeries;

namespace platform::db {
class Query;
}
namespace platform::ui {
class DBCheckBox;
class DBDateEdit;
class DBEdit;
class DBText;
class WorkProgress;
} // namespace platform::ui

namespace ossira5 {

class TDM;
class TMedianChart;

class TF_Mediane : public TFitWindow {
public:
    explicit TF_Mediane(TDM& dm, QWidget* parent = nullptr);
    ~TF_Mediane() override;

    // The chosen marker's actual list.
    QLabel *Label11, *Label12, *Label13, *Label19, *Label10;
    platform::ui::DBText *DBText1, *DBText2, *DBText3, *DBText4;
    platform::ui::DBDateEdit *EdMinDate, *EdMaxDate;
    // Calculation options.
    QGroupBox* GroupBox1; // the calculation options
    QCheckBox* cbWeightedRegression;
    // Manual entry.
    QGroupBox* GroupBox3;
    QLabel* Label23;
    QComboBox* ComboBox1;
    QLineEdit *Edit1, *Edit2, *Edit3;
    QCheckBox* CheckBox1; // "Calculate"
    // Display options.
    QGroupBox* gbDisplayOptions;
    platform::ui::DBCheckBox *DBcbLowPerc, *DBcbMidPerc, *DBcbHighPerc;
    platform::ui::DBEdit *DBEdit7, *DBEdit8, *DBEdit9;
    QCheckBox *cbNewRegression, *cbOldRegression;
    QLabel *Label7, *Label8, *Label16, *Label17, *Label18, *Label9, *Label14;
    // Pages: the selected chart, the week table, the overview.
    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3;
    TMedianChart* Chart1;
    QTableWidget* StringGrid1;
    TMedianChart *Chart2, *Chart3, *Chart4, *Chart5, *Chart6; // Parabolic, Linear, Exponential, Reciprocal, Logarithmic
    QLabel *Label1, *Label2, *Label27, *Label28, *Label29, *Label30, *Label31, *Label32;
    QProgressBar* ProgressBar1;

    // State of the showing.
    int MeasurementCount = 0;
    qint64 LeftOutCount = 0; // stored values of the last query that cannot be real measurements
    bool MedianListApplied = false;
    bool MedianExclusiveOK = false;
    TFiveFits Fits{};
    TFitResult ManualFit;
    TMedianData MedianData;
    std::vector<double> PointsX, PointsY; // the measurements: gestational age, value

    // Lifecycle.
    void FormShow() override;
    void FormClose();
    void CheckBox1Click();
    void cbParameterChange();
    void BitBtn1Click();   // display
    void BtnUseNewClick(); // apply
    void BtnPrintClick();
    void BitBtn4Click();   // help
    void SelectChartClick(TMedianChart* chart);
    void cbNewRegressionClick();
    void WMLangChanged();

    // The selection of the window's boxes and the actual list's dates.
    TMeasurementSelection Selection(int marker) const;
    // The marker, the boxes, the actual list's row (its dates, levels and
    // shown percentiles) and, for a curve entered by hand, its type and
    // coefficients as typed.
    TDisplayInputs DisplayInputs() const override;

    // With `progress` the reading reports there (and may be cancelled).
    bool OpenMedianQuery(const QString& analyte, int week, platform::ui::WorkProgress* progress = nullptr);
    // Why a display found too few measurements: the count each exclusion
    // ticked leaves out, after a blank line; empty when none leaves any out.
    QString NotEnoughMeasurementsReason(const QString& analyte, platform::ui::WorkProgress* progress = nullptr);
    void CalcWeekPercentiles(const TWeekValues& weeks, char kind, double level);
    void SetPercentileLimits();
    void CanOpenExclusive();
    void MarkActualMedianLists();
    void ShowActualRegression(bool bind);
    void ResetMedianDisplay();
    void InitWeekGrid();

    // The display steps.
    void PlotMeasurements(const QString& analyte);
    void DrawOldRegression();
    void ShowPercentileCurves();
    void CalcNewRegressions();
    void ShowFitOverview(int model);
    void DrawRegressionCurve(QXYSeries* series, const QString& code, const TFitResult& fit);
    void FillWeekGrid(bool withPercentiles);
    // The overview chart of a model (in the order of MedianModels()).
    TMedianChart* OverviewChart(int model) const;
    std::array<TMedianChart*, 5> OverviewCharts() const;

    // After an applied list the program restarts when the window closes:
    // called once the user confirmed (the main window sets it).
    std::function<void()> OnRestart;
    // Where the statements of the measurement queries are written.
    QString SqlLogFolder() const;

protected:
    void done(int r) override;
    bool event(QEvent* e) override;
    void activated() override;
    void displayWithdrawn() override;

private:
    void buildLayout();
    void drawPercentileCurve(char kind, TMedianChart* chart, QLineSeries* series, bool inLegend);
    void chooseModel(int model);
    bool readManualFit(QString& code);
    // Apply is offered for a curve that can be put in force; otherwise the
    // window says why: at once, or (`later` given) added to what the
    // Display says once its charts are drawn.
    void offerCurve(const QString& code, const TFitResult& fit, QStringList* later = nullptr);
    void showMinimumColumn();
    // Nothing displayed, nothing to choose, print or apply.
    void clearProposal();
    bool m_fitsReady = false; // the five fits of the current display
    bool m_fitsTooFew = false; // the display had too few measurements to fit
    bool m_proposalCalculated = false; // the display on screen calculated its curve (else it was typed)
};

// The median window of the run, created at its first use; shown modally.
extern TF_Mediane* F_Mediane;
void ShowMedianWindow(TDM& dm, const std::function<void()>& onRestart);

} // namespace ossira5
