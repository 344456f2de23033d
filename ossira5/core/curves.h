#pragma once
// The regression curves of the median and weight-regression lists; the curve
// variable x comes last.
namespace ossira5 {

double EvalExp2(double A, double B, double x);           // e^(A + B·x)
double EvalExp3(double A, double B, double C, double x); // e^(A + B·x) + C
double EvalLin2(double A, double B, double x);           // A + B·x
double EvalLog2(double A, double B, double x);           // A + B·ln x for x > 0, otherwise 0
double EvalPar3(double A, double B, double C, double x); // A + B·x + C·x²

} // namespace ossira5
