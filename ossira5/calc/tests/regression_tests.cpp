// The curve evaluator of the median and weight-regression lists.
#include "calc/regression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace ossira5 {
namespace {

struct Case {
    const char* code;
    double A, B, C, x;
    std::optional<double> expected;
};

class EvalRegressionTest : public ::testing::TestWithParam<Case> {};

TEST_P(EvalRegressionTest, GivesTheCurveValueOrNone) {
    const Case& c = GetParam();
    // D and E are part of a list row but change no curve.
    const std::optional<double> y = EvalRegression(QString::fromLatin1(c.code), c.A, c.B, c.C, 7.0, 9.0, c.x);
    ASSERT_EQ(y.has_value(), c.expected.has_value()) << c.code << " at " << c.x;
    if (c.expected) {
        EXPECT_NEAR(*y, *c.expected, 1e-12 * std::max(1.0, std::fabs(*c.expected))) << c.code << " at " << c.x;
    }
}

const double e = std::exp(1.0);

INSTANTIATE_TEST_SUITE_P(
    Codes, EvalRegressionTest,
    ::testing::Values(
        // Each code at an ordinary point.
        Case{"Exp2", 1.0, 0.01, 0, 100, e * e},              // e^(1 + 1)
        Case{"Exp3", 1.0, 0.01, 5, 100, e * e + 5},          // C added
        Case{"Lin2", 3.0, 0.5, 99, 100, 53.0},               // C ignored
        Case{"Log2", 2.0, 3.0, 0, e, 5.0},                   // 2 + 3·ln e
        Case{"Par3", 1.0, 2.0, 3.0, 10, 321.0},              // 1 + 20 + 300
        Case{"Log10", 1.0, 0.5, 0, 2, 100.0},                // 10^(1 + 1)
        Case{"Log10", -2.0, 0.01, 0, 100, 0.1},              // 10^-1
        Case{"Rec", 1.0, 2.0, 0, 4, 1.5},                    // 1 + 2/4
        // A computed 0 is a value.
        Case{"Lin2", -100.0, 1.0, 0, 100, 0.0},
        // Edges of the curves' domains.
        Case{"Log2", 2.0, 3.0, 0, 1, 2.0},                   // ln 1 = 0
        Case{"Log2", 2.0, 3.0, 0, 0, std::nullopt},          // x <= 0
        Case{"Log2", 2.0, 3.0, 0, -1, std::nullopt},
        Case{"Rec", 1.0, 2.0, 0, 0, std::nullopt},           // division by zero
        Case{"Rec", 1.0, 2.0, 0, -2, 0.0},
        Case{"Exp2", 1.0, 1.0, 0, 1000, std::nullopt},       // overflow
        // An empty row: A and B both 0 give no value whatever the code.
        Case{"Lin2", 0.0, 0.0, 5, 100, std::nullopt},
        Case{"Exp2", 0.0, 0.0, 0, 100, std::nullopt},
        Case{"Par3", 0.0, 0.0, 3, 10, std::nullopt},
        Case{"Lin2", 0.0, 2.0, 0, 3, 6.0},                   // only one of them 0
        Case{"Lin2", 4.0, 0.0, 0, 3, 4.0},
        // Codes are compared exactly.
        Case{"lin2", 3.0, 0.5, 0, 100, std::nullopt},
        Case{"EXP2", 1.0, 0.01, 0, 100, std::nullopt},
        Case{"Lin2 ", 3.0, 0.5, 0, 100, std::nullopt},
        Case{"", 3.0, 0.5, 0, 100, std::nullopt},
        Case{"Log", 3.0, 0.5, 0, 100, std::nullopt}));

} // namespace
} // namespace ossira5
