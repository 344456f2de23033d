#pragma once
// The weight-regression window: the MoMs of one marker against the maternal
// weight, the regression in use and a new reciprocal fit, applied as a new
// weight-regression list and printed.
#include "medians/windows/fitwindow.h"
#include "calc/fitting.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace platform::db {
class Query;
}
namespace platform::ui {
class DBDateEdit;
class DBText;
class WorkProgress;
} // namespace platform::ui

namespace ossira5 {

class TDM;
class TMedianChart;
struct TMeasurementSelection;

class TF_WeightRegression : public TFitWindow {
public:
    explicit TF_WeightRegression(TDM& dm, QWidget* parent = nullptr);
    ~TF_WeightRegression() override;

    QLabel *Label1, *Label2, *Label3, *Label10;
    platform::ui::DBText *DBText1, *DBText2, *DBText3;
    platform::ui::DBDateEdit *EdMinDat, *EdMaxDat;
    QGroupBox* gbDisplayOptions;
    QCheckBox *cbOldRegression, *cbNewRegression;
    QLabel *Label4, *Label5, *Label6, *Label7; // "a=", a, "b=", b of the new fit
    TMedianChart* Chart1; // Series: old regression, measurements, new regression

    int RecordCount = 0;
    qint64 LeftOutCount = 0; // weights and MoMs of the last query that cannot be real measurements
    std::vector<double> WeightX, WeightY;
    TFitResult Fit;
    int FitRecordCount = 0; // the measurements the fit was made of

    void FormShow() override;
    void MarkActualWeightLists();
    void wwDBLookupCombo1Change();
    void BitBtn1Click();
    void BtnUseNewClick();
    void BtnPrintClick();
    void cbNewRegressionClick();
    // Runs the measurement query; false (nothing run) for an inverted range.
    // With `progress` the reading reports there (and may be cancelled).
    bool OpenWeightQuery(int marker, platform::ui::WorkProgress* progress = nullptr);
    // The marker, the exclusions and the list's row (its dates).
    TDisplayInputs DisplayInputs() const override;

protected:
    void activated() override;
    void displayWithdrawn() override;

private:
    void buildLayout();
    // The chart cleared; with `keepFit` the fit on offer (its labels, Print
    // and Apply) stays.
    void clearDisplay(bool keepFit = false);
    TMeasurementSelection selection() const;
};

extern TF_WeightRegression* F_WeightRegression;
void ShowWeightRegressionWindow(TDM& dm);

} // namespace ossira5
