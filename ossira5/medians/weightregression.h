#pragma once
// The laboratory's own maternal-weight correction of a marker's MoMs: the
// selection of the MoMs and weights, the reciprocal fit MoM = A + B / weight,
// its curve over the weight range, and the apply as a new weight-regression
// list in one transaction.
#include "measurementselection.h"

#include "calc/fitting.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <QStringList>
#include <utility>
#include <vector>

namespace ossira5 {

class TDM;

// The statement of the MoMs of marker `marker` (1 AFP .. 7 inhibin) with the
// maternal weight, for weights from `minWeight` to `maxWeight`, with the
// exclusions (no origin box) and the dates of `selection` (its Analyte is
// taken from the marker). The two free beta-hCG markers read FBMoM; each takes
// only the MoMs of its own trimester (FBTrimester 1 or 2), since the two
// trimesters have medians, MoMs and corrections of their own. Throws
// std::invalid_argument for another marker number.
QStringList WeightQueryLines(const TMeasurementSelection& selection, int marker, int minWeight, int maxWeight);

// The reciprocal least-squares fit MoM = A + B / weight (points whose product
// is 0 skipped).
TFitResult FitWeightRegression(const TFitPoints& points);

// The curve `code` with A..E at every whole weight from `minWeight` to
// `maxWeight` (none when the range is empty); 0 where the curve has no value.
std::vector<std::pair<double, double>> WeightCurve(const QString& code, const TFitResult& coefficients, int minWeight,
                                                   int maxWeight);

// The function a new weight-regression list carries: the reciprocal curve
// the window fits ("Rec"), under the name of the list it replaces when that
// list is reciprocal too, else "A + B / weight" (the risk calculation
// evaluates A and B by the list's function).
struct TWeightListFunction {
    QString Function, FunctionFull;
};
TWeightListFunction NewWeightListFunction(const QString& replacedFunction, const QString& replacedFunctionFull);

struct TWeightApplyResult {
    enum Outcome {
        Applied,
        NoCurrentList,  // the marker has no actual list
        ConfigMissing,  // no ActWeightRegr row of the marker: nothing written
        Collision,      // the new number is taken: nothing written
    } outcome = NoCurrentList;
    int NewList = 0;
    QString AnalyteDisplay;
    // Set when the change log's line is kept with the change but could not
    // be written into the log file after the commit (the next start does).
    QString LogError;
};

// Applies `fit` (A and B) as list (current list + 1) of `marker`: the
// configuration row ActWeightRegr / <marker> gets the new number, the current
// list is closed (End `today`) and the new list appended with the analyte,
// display name and unit of the list it replaces, the function of
// NewWeightListFunction and Start `today`,
// all in one transaction on the data module's TblWeightRegr and TblConfig.
// The configuration row and the new (number, analyte) are checked before
// anything is written. After the commit the settings and the parameter array
// in memory use the new list, and TblWeightRegr stands on it. A database
// error rolls everything back and passes out.
// With `logUser` the change log's line (WeightChangeLine, by that user at
// `now`) is written in the same transaction (LogChangesInTransaction).
TWeightApplyResult ApplyWeightRegression(TDM& dm, int marker, const TFitResult& fit, const QDate& today,
                                         const std::optional<QString>& logUser = std::nullopt,
                                         const QDateTime& now = QDateTime::currentDateTime());

// The log line of an applied list.
QString WeightChangeLine(const QDateTime& when, const QString& user, const TWeightApplyResult& result);

} // namespace ossira5
