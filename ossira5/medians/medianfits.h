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
// gives (7·w + 3, median), weighted by its count of measurements (each
// point once when not weighted).
TFitPoints WeekMedianPoints(const TMedianData& data, bool weighted);

using TFiveFits = std::array<TFitResult, kMedianModels>;
// The five fits (in model order) through the weekly medians; none when the
// weeks hold 3 measurements or fewer. A model the points do not determine
// (for instance the parabola through two distinct ages) has a state other
// than Fitted; the others are fitted all the same.
std::optional<TFiveFits> CalcNewRegressions(const TMedianData& data, bool weighted);

// The chosen model among the fitted ones: the first of the highest
// correlation, the exponential, linear and parabolic fits by |R|, the
// logarithmic and reciprocal by R; -1 when no model is fitted.
int SelectBestFit(const TFiveFits& fits);

// Why a fit cannot serve as a curve, in the user's words; empty when it can.
QString FitStateText(TFitState state);
// Why the curve `code` with `fit` cannot be put in force as a median list
// used on the days `days`; empty when it can: a function code of the
// window's models, a finite, determined fit, and a median above 0 (a finite
// number) on every whole day of `days`. A curve of coefficients all 0, or one
// that falls to 0 or below within the days, would give examinations there no
// median, no MoM and no risk.
QString CurveDefect(const QString& code, const TFitResult& fit, const TDayRange& days);

// The proposal becomes the curve `code` with `fit`: Function, FunctionFull,
// Fit and the weekly regression values; with MoM also MoM = regression /
// median (0 without a median).
void SetProposedCurve(TMedianData& data, const QString& code, const TFitResult& fit, bool withMoM);

} // namespace ossira5
