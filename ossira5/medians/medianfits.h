#pragma once
// The five regression models of a median curve through the weekly medians,
// the choice of the best one, and the proposed curve's weekly values and MoMs.
#include "mediandata.h"

#include "calc/fitting.h"

#include <QString>
#include <array>
#include <optional>

namespace ossira5 {

// The models in the order of their codes: Exp2, Lin2, Par3, Log2, Rec.
struct TMedianModel {
    const char* Code;
    quint8 FitType;     // of FitCurve
    int NameId;         // text id of the model's name
    const char* Name;   // its English default
    const char* Formula;
};
inline constexpr int kMedianModels = 5;
const std::array<TMedianModel, kMedianModels>& MedianModels();
// The model of a function code (exact); -1 for any other code.
int MedianModelIndex(const QString& code);

// Name and formula ("Exponential: y=exp(a+bx)"); empty for another code.
QString FitCaption(const QString& code);
// Name and formula as the overview shows them ("Exponential y=exp(a+bx)").
QString FitTitle(const QString& code);

// The value of the curve `code` with a, b, c of `fit` (d = e = 0) at x; 0
// where the evaluator has none.
double CurveAt(const QString& code, const TFitResult& fit, double x);

// The points the curves are fitted to, in week order: each week with a median
// gives (7·w + 3, median), weighted as often as it has measurements.
TFitPoints WeekMedianPoints(const TMedianData& data, bool weighted);

using TFiveFits = std::array<TFitResult, kMedianModels>;
// The five fits (in model order) through the weekly medians; none when the
// weeks hold 3 measurements or fewer. A fit the points do not determine
// raises MathError.
std::optional<TFiveFits> CalcNewRegressions(const TMedianData& data, bool weighted);

// The chosen model: the first of the highest correlation, the exponential,
// linear and parabolic fits by |R|, the logarithmic and reciprocal by R.
int SelectBestFit(const TFiveFits& fits);

// The proposal becomes the curve `code` with `fit`: Function, FunctionFull,
// Fit and the weekly regression values; with MoM also MoM = regression /
// median (0 without a median).
void SetProposedCurve(TMedianData& data, const QString& code, const TFitResult& fit, bool withMoM);

} // namespace ossira5
