#pragma once
// The regression curves of the median and weight-regression lists, by their
// function code, shared by the calculation and the list maintenance windows.
#include <QString>
#include <optional>

namespace ossira5 {

// The value at `x` of the curve with function `code` (compared exactly, case
// included) and coefficients A..E (D and E belong to a list row but no code
// uses them):
//   "Exp2"  e^(A + B·x)            "Exp3"  e^(A + B·x) + C
//   "Lin2"  A + B·x                "Log2"  A + B·ln x
//   "Par3"  A + B·x + C·x²         "Log10" 10^(A + B·x)
//   "Rec"   A + B / x
// No value (nullopt) for: an unknown code; A and B both exactly 0 (an empty
// list row, whatever the code); "Log2" at x <= 0; "Rec" at x = 0; a result
// that is not a finite number (an overflow).
std::optional<double> EvalRegression(const QString& code, double A, double B, double C, double D, double E,
                                     double x);

} // namespace ossira5
