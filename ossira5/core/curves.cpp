/*
 * Evaluates exponential, linear, logarithmic and parabolic curves from their coefficients, without
 * keeping any state.
 */
#include "curves.h"

#include <cmath>

namespace ossira5 {

double EvalExp2(double A, double B, double x) { return std::exp(A + B * x); }
double EvalExp3(double A, double B, double C, double x) { return std::exp(A + B * x) + C; }
double EvalLin2(double A, double B, double x) { return A + B * x; }
// The logarithm has no finite value at x = 0 or below, so the result there is 0, not A.
double EvalLog2(double A, double B, double x) { return x > 0 ? A + B * std::log(x) : 0.0; }
double EvalPar3(double A, double B, double C, double x) { return A + B * x + C * x * x; }

} // namespace ossira5
