/*
 * Fits five curve models to the weekly medians, picks one and writes it into the median data as
 * the proposal. CalcNewRegressions needs the Mid and Counts arrays filled first; its fits go to
 * SelectBestFit, and SetProposedCurve stores a chosen one with its weekly values. CurveDefect is
 * the separate test of whether a curve can serve as a list on all its days. Models, fits and the
 * chosen index share one order.
 */
#include "medianfits.h"

#include "calc/regression.h"
#include "core/translation.h"

#include <QLocale>
#include <cmath>
#include <numeric>

namespace ossira5 {

// The order carries meaning: fits are stored by this index, and SelectBestFit scores indexes 0 to
// 2 differently from 3 and 4.
const std::array<TMedianModel, kMedianModels>& MedianModels() {
    static const std::array<TMedianModel, kMedianModels> models{{
        {"Exp2", fit::Exponential, 350012, "Exponential", "y=exp(a+bx)"},
        {"Lin2", fit::Linear, 350013, "Linear", "y=a+bx"},
        {"Par3", fit::Poly3, 400474, "Parabolic", "y=a+bx+cxx"},
        {"Log2", fit::Logarithmic, 350014, "Logarithmic", "y=ln(a+bx)"},
        {"Rec", fit::Reciprocal, 400475, "Reciprocal", "y=a+b/x"},
    }};
    return models;
}

int MedianModelIndex(const QString& code) {
    const auto& models = MedianModels();
    for (int i = 0; i < kMedianModels; ++i)
        if (code == QLatin1String(models[static_cast<size_t>(i)].Code))
            return i;
    return -1;
}

QString FitCaption(const QString& code) {
    const int i = MedianModelIndex(code);
    if (i < 0)
        return {};
    const TMedianModel& m = MedianModels()[static_cast<size_t>(i)];
    return GetText(m.NameId, QLatin1String(m.Name)) + QStringLiteral(": ") + QLatin1String(m.Formula);
}

QString FitTitle(const QString& code) {
    const int i = MedianModelIndex(code);
    if (i < 0)
        return {};
    const TMedianModel& m = MedianModels()[static_cast<size_t>(i)];
    return GetText(m.NameId, QLatin1String(m.Name)) + QLatin1Char(' ') + QLatin1String(m.Formula);
}

double CurveAt(const QString& code, const TFitResult& fit, double x) {
    // A result of 0 can therefore also mean that there is no value. CurveDefect calls the
    // evaluator directly to tell the two apart.
    return EvalRegression(code, fit.A, fit.B, fit.C, 0, 0, x).value_or(0.0);
}

TFitPoints WeekMedianPoints(const TMedianData& data, bool weighted) {
    TFitPoints points;
    for (int w = data.FirstWeek; w <= data.LastWeek; ++w) {
        const size_t i = data.at(w);
        // A Mid of 0 stands for a week without a median; as a point it would pull the curve
        // towards zero.
        if (data.Mid[i] == 0)
            continue;
        const int times = weighted ? data.Counts[i] : 1;
        if (times <= 0)
            continue;
        // The middle day of the week stands for all of it: week 16 covers days 112 to 118 and
        // gives x = 115. W is filled only for a weighted fit and otherwise stays empty.
        points.X.push_back(7.0 * w + 3);
        points.Y.push_back(data.Mid[i]);
        if (weighted)
            points.W.push_back(times);
    }
    return points;
}

std::optional<TFiveFits> CalcNewRegressions(const TMedianData& data, bool weighted) {
    // Counts measurements, not weeks, so four in a single week pass this test; whether their one
    // point determines a model is left to each fit's state.
    if (std::accumulate(data.Counts.begin(), data.Counts.end(), 0LL) <= 3)
        return std::nullopt;
    const TFitPoints points = WeekMedianPoints(data, weighted);
    TFiveFits fits{};
    for (int i = 0; i < kMedianModels; ++i) {
        TFitResult& f = fits[static_cast<size_t>(i)];
        try {
            FitCurve(points, MedianModels()[static_cast<size_t>(i)].FitType, f);
        } catch (const MathError&) {
            // This model is not fitted; the others still are.
            f = TFitResult{};
            f.State = TFitState::Singular;
        }
    }
    return fits;
}

int SelectBestFit(const TFiveFits& fits) {
    int chosen = -1;
    double best = 0;
    for (int i = 0; i < kMedianModels; ++i) {
        const TFitResult& f = fits[static_cast<size_t>(i)];
        // Fits in another state are passed over, so their R never enters the comparison.
        if (FitState(f) != TFitState::Fitted)
            continue;
        // The logarithmic and reciprocal fits compete by R itself.
        const double score = i <= 2 ? std::abs(f.R) : f.R;
        // The first fitted model is taken whatever its score, because a logarithmic or reciprocal
        // R can be negative and would not exceed the initial 0. A linear R of -0.95 scores 0.95,
        // while a reciprocal R of -0.97 stays -0.97 and loses to it. With equal scores the earlier
        // model stays.
        if (chosen < 0 || score > best) {
            best = score;
            chosen = i;
        }
    }
    return chosen;
}

QString FitStateText(TFitState state) {
    switch (state) {
    case TFitState::Fitted: return {};
    case TFitState::NoSpreadX:
        return GetText(635420, QStringLiteral("The points do not spread along the x axis, so the curve is not "
                                              "determined."));
    case TFitState::NoSpreadY:
        return GetText(635421, QStringLiteral("The values do not vary, so the correlation R is not defined."));
    case TFitState::NotFinite: return GetText(635422, QStringLiteral("The curve is not a finite number."));
    case TFitState::Singular: return GetText(635423, QStringLiteral("The points do not determine this model."));
    }
    return {};
}

QString CurveDefect(const QString& code, const TFitResult& fit, const TDayRange& days) {
    // The code is tested first, then the fit's state, and the daily values last, so the text names
    // the most basic reason.
    if (MedianModelIndex(code) < 0)
        return GetText(635424, QStringLiteral("No regression type is chosen, so there is no curve."));
    if (const QString state = FitStateText(FitState(fit)); !state.isEmpty())
        return state;
    // Stops at the first day without a usable median and names it in the text. An empty range such
    // as {0, -1} tests no day.
    for (int day = days.First; day <= days.Last; ++day) {
        const std::optional<double> v = EvalRegression(code, fit.A, fit.B, fit.C, 0, 0, day);
        if (!v || !std::isfinite(*v) || *v <= 0)
            return GetText(635430, QStringLiteral("The curve gives no median on day %1 of the pregnancy (its value "
                                                  "there is %2), where the list gives the medians from day %3 to "
                                                  "day %4."))
                .arg(day)
                .arg(v ? QLocale().toString(*v, 'g', 6) : QStringLiteral("-"))
                .arg(days.First)
                .arg(days.Last);
    }
    return {};
}

void SetProposedCurve(TMedianData& data, const QString& code, const TFitResult& fit, bool withMoM) {
    data.Function = code;
    data.FunctionFull = FitCaption(code);
    data.Fit = fit;
    // Regression is sized here, but MoM is not: it must already have the length given by reset.
    // Without withMoM its earlier values remain.
    data.Regression.assign(static_cast<size_t>(std::max(0, data.weeks())), 0);
    for (int w = data.FirstWeek; w <= data.LastWeek; ++w) {
        const size_t i = data.at(w);
        data.Regression[i] = CurveAt(code, fit, 7.0 * w + 3);
        // A regression value of 33 over a median of 30 gives 1.1; a week without a median gets 0
        // instead of a division by zero.
        if (withMoM)
            data.MoM[i] = data.Mid[i] != 0 ? data.Regression[i] / data.Mid[i] : 0;
    }
}

} // namespace ossira5
