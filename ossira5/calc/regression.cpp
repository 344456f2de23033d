/*
 * Evaluates a regression curve chosen by its text code. EvalRegression rejects empty coefficient
 * sets first, lets curveValue pick the formula and check its domain, then drops results that are
 * not finite.
 */
#include "regression.h"

#include "core/curves.h"

#include <cmath>
#include <numbers>

namespace ossira5 {

namespace {
std::optional<double> curveValue(const QString& code, double A, double B, double C, double x) {
    if (code == QLatin1String("Exp2"))
        return EvalExp2(A, B, x);
    if (code == QLatin1String("Exp3"))
        return EvalExp3(A, B, C, x);
    if (code == QLatin1String("Lin2"))
        return EvalLin2(A, B, x);
    if (code == QLatin1String("Log2")) {
        if (x <= 0)
            return std::nullopt;
        return EvalLog2(A, B, x);
    }
    if (code == QLatin1String("Par3"))
        return EvalPar3(A, B, C, x);
    // Computes the power of ten through e: A = 1, B = 0.01 and x = 100 give e^(2 ln 10) = 100.
    if (code == QLatin1String("Log10"))
        return std::exp(A * std::numbers::ln10 + B * std::numbers::ln10 * x);
    if (code == QLatin1String("Rec")) {
        if (x == 0)
            return std::nullopt;
        return A + B / x;
    }
    return std::nullopt;
}
} // namespace

std::optional<double> EvalRegression(const QString& code, double A, double B, double C, double /*D*/,
                                     double /*E*/, double x) {
    // This also covers a Par3 row with only C set, which gives no value.
    if (A == 0 && B == 0)
        return std::nullopt;
    const std::optional<double> y = curveValue(code, A, B, C, x);
    if (y && !std::isfinite(*y))
        return std::nullopt;
    return y;
}

} // namespace ossira5
