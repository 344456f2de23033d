// Least-squares fits of the median and weight-regression curves.
#include "calc/fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace ossira5 {
namespace {

// The start value is passed by copy and returned, so a test can see which coefficients a fit
// overwrites and which it leaves as they were.
TFitResult fitted(const TFitPoints& points, quint8 type, TFitResult start = {}) {
    FitCurve(points, type, start);
    return start;
}

// Compares the whole text of the MathError. An exception of another type is not caught here and
// fails the test through the framework.
void expectMessage(const std::function<void()>& work, const char* message) {
    try {
        work();
        ADD_FAILURE() << "no MathError, expected: " << message;
    } catch (const MathError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

struct LineCase {
    const char* what;
    quint8 type;
    TFitPoints points;
    // Intercept, slope and correlation of the line after the type's transformation; for the
    // exponential type they belong to ln y = A + B·x.
    double A, B, R;
};

class LineFitTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineFitTest, GivesTheTransformedLineAndItsCorrelation) {
    const LineCase& c = GetParam();
    TFitResult start;
    start.C = start.D = start.E = 9; // set to 0 by these types
    const TFitResult r = fitted(c.points, c.type, start);
    EXPECT_NEAR(r.A, c.A, 1e-12) << c.what;
    EXPECT_NEAR(r.B, c.B, 1e-12) << c.what;
    EXPECT_NEAR(r.R, c.R, 1e-12) << c.what;
    EXPECT_EQ(r.C, 0);
    EXPECT_EQ(r.D, 0);
    EXPECT_EQ(r.E, 0);
}

// Points built from e have whole logarithms: x = 1, e, e² gives ln x = 0, 1, 2, and y = 3, 5, 7 is
// then 3 + 2·ln x.
const double e1 = std::exp(1.0);

INSTANTIATE_TEST_SUITE_P(
    Types, LineFitTest,
    ::testing::Values(
        LineCase{"linear", fit::Linear, {{1, 2, 3}, {2, 4, 6}}, 0, 2, 1},
        LineCase{"linear, (0, 5) skipped", fit::Linear, {{0, 1, 2, 3}, {5, 2, 4, 6}}, 0, 2, 1},
        LineCase{"linear, (4, 0) skipped", fit::Linear, {{1, 2, 3, 4}, {2, 4, 6, 0}}, 0, 2, 1},
        LineCase{"linear, falling", fit::Linear, {{1, 2, 3}, {5, 3, 1}}, 7, -2, -1},
        LineCase{"linear, least squares", fit::Linear, {{1, 2, 3, 4}, {1, 3, 2, 4}}, 0.5, 0.8, 0.8},
        LineCase{"reciprocal", fit::Reciprocal, {{1, 2, 4}, {3, 2, 1.5}}, 1, 2, 1},
        LineCase{"exponential", fit::Exponential, {{1, 2, 3}, {std::exp(0.6), std::exp(0.7), std::exp(0.8)}}, 0.5, 0.1, 1},
        LineCase{"logarithmic", fit::Logarithmic, {{1, e1, e1 * e1}, {3, 5, 7}}, 3, 2, 1},
        LineCase{"power", fit::Power, {{1, 2, 3}, {e1, e1 * 4, e1 * 9}}, 1, 2, 1},
        // Degenerate sets give zeros.
        LineCase{"one usable point", fit::Linear, {{0, 2}, {1, 4}}, 0, 0, 0},
        LineCase{"no points", fit::Linear, {{}, {}}, 0, 0, 0},
        LineCase{"all x equal", fit::Linear, {{2, 2, 2}, {1, 2, 3}}, 0, 0, 0},
        // y constant: a flat line, no correlation.
        LineCase{"all y equal", fit::Linear, {{1, 2, 3}, {4, 4, 4}}, 4, 0, 0}));

// The exponential type takes the logarithm of y and the logarithmic type that of x, so each fails
// on its own axis. The linear type takes none and accepts the same negative x.
TEST(LineFitTest, ALogarithmOfANegativeValueIsAMathError) {
    TFitResult r;
    EXPECT_THROW(FitCurve({{1, 2}, {-1, 2}}, fit::Exponential, r), MathError);
    EXPECT_THROW(FitCurve({{-1, 2}, {1, 2}}, fit::Logarithmic, r), MathError);
    EXPECT_NO_THROW(FitCurve({{-1, 2}, {1, 2}}, fit::Linear, r));
}

TEST(FitCurveTest, RefusesUnknownTypesAndUnequalPoints) {
    TFitResult r;
    EXPECT_THROW(FitCurve({{1, 2, 3}, {1, 2, 3}}, 8, r), std::invalid_argument);
    EXPECT_THROW(FitCurve({{1, 2, 3}, {1, 2}}, fit::Linear, r), std::invalid_argument);
    EXPECT_THROW(FitCurve({{1, 2, 3}, {1, 2, 3}, {1, 2}}, fit::Linear, r), std::invalid_argument);
    EXPECT_THROW(FitCurve({{1, 2, 3}, {1, 2, 3}, {1, -1, 2}}, fit::Poly3, r), std::invalid_argument);
    // NaN makes every ordered comparison false, so a check for weights below 0 alone would let it
    // through.
    EXPECT_THROW(FitCurve({{1, 2, 3}, {1, 2, 3}, {1, NAN, 2}}, fit::Linear, r), std::invalid_argument);
}

// The reference is the same fit on a set where each point is written out as often as its weight
// says, so the weights here must be whole numbers. In the second set the y of 99 is far off the
// curve and would show at once if its weight of 0 were ignored.
TEST(FitCurveTest, AWeightCountsAsThatManyCopiesOfItsPointInEveryModel) {
    struct Case {
        const char* what;
        TFitPoints points; // with weights
    } cases[] = {
        {"uneven", {{98, 105, 112, 119, 126}, {20.1, 24.9, 30.2, 35.0, 41.3}, {3, 7, 12, 5, 1}}},
        {"a weight of 0 is no point", {{98, 105, 112, 119, 126}, {20.1, 24.9, 30.2, 99, 41.3}, {3, 7, 12, 0, 1}}},
        {"a point of x·y = 0 skipped by the lines", {{0, 105, 112, 119, 126}, {7, 24.9, 30.2, 35.0, 41.3}, {2, 7, 12, 5, 1}}},
        {"y equal where it counts", {{98, 105, 112, 119}, {20, 20, 20, 35}, {3, 7, 12, 0}}},
    };
    for (const Case& c : cases) {
        TFitPoints repeated;
        for (size_t i = 0; i < c.points.X.size(); ++i) {
            repeated.X.insert(repeated.X.end(), static_cast<size_t>(c.points.W[i]), c.points.X[i]);
            repeated.Y.insert(repeated.Y.end(), static_cast<size_t>(c.points.W[i]), c.points.Y[i]);
        }
        // Relies on the type numbers running without a gap from Linear to Poly5.
        for (quint8 type = fit::Linear; type <= fit::Poly5; ++type) {
            if (c.points.X[0] == 0 && (type == fit::Logarithmic || type == fit::Power || type >= fit::Poly3))
                continue; // a logarithm of 0 or the polynomial through (0, 7)
            // A MathError becomes an empty result, so that a fit impossible with weights must be
            // impossible with copies too. The last set has three x that count, too few for the
            // four terms of Poly4.
            auto tried = [type](const TFitPoints& p) -> std::optional<TFitResult> {
                try {
                    return fitted(p, type);
                } catch (const MathError&) {
                    return std::nullopt;
                }
            };
            const auto wf = tried(c.points), rf = tried(repeated);
            // Has to be an ASSERT: with only one of the two present, the code below would
            // dereference an empty optional.
            ASSERT_EQ(wf.has_value(), rf.has_value()) << c.what << ", type " << int(type);
            if (!wf)
                continue; // too few distinct x for this polynomial, either way
            const TFitResult &w = *wf, &r = *rf;
            // The tolerance is relative for coefficients above 1 and absolute below, since their
            // sizes differ widely between the models.
            for (const auto& [a, b] : {std::pair{w.A, r.A}, std::pair{w.B, r.B}, std::pair{w.C, r.C},
                                       std::pair{w.D, r.D}, std::pair{w.E, r.E}, std::pair{w.R, r.R}})
                EXPECT_NEAR(a, b, 1e-7 * std::max(1.0, std::abs(b))) << c.what << ", type " << int(type);
            EXPECT_EQ(w.State, r.State) << c.what << ", type " << int(type);
        }
    }
}

TEST(PolynomialFitTest, WeightsDecideTheCountOfPointsAndOfDistinctX) {
    double R = 0;
    // One point of weight 5 determines no parabola; two of weight 1 and 0.5 are too few.
    expectMessage([&] { PolyFit({100, 107}, {1, 2}, 3, 2, R, {5, 0}); }, "Error in GaussJordan: matrix is singular");
    // The weights are added up to count the points: 1 + 0.5 = 1.5 is less than two. In the case
    // before, 5 + 0 passes that count, but with a single distinct x the matrix is singular.
    expectMessage([&] { PolyFit({100, 107}, {1, 2}, 2, 2, R, {1, 0.5}); }, "PolyFit called with less than two points");
    EXPECT_NO_THROW(PolyFit({100, 107}, {1, 2}, 2, 2, R, {1, 1}));
}

// Poly3 means three terms, a parabola: at x = 2 it gives 1 + 4 + 12 = 17.
TEST(PolynomialFitTest, ThreeTermsThroughThreePointsOfAParabola) {
    TFitResult start;
    start.D = 7;
    start.E = 8;
    const TFitResult r = fitted({{1, 2, 3}, {6, 17, 34}}, fit::Poly3, start); // 1 + 2x + 3x²
    EXPECT_NEAR(r.A, 1, 1e-9);
    EXPECT_NEAR(r.B, 2, 1e-9);
    EXPECT_NEAR(r.C, 3, 1e-9);
    EXPECT_NEAR(r.R, 1, 1e-9);
    EXPECT_EQ(r.D, 7); // beyond the terms: as the caller had them
    EXPECT_EQ(r.E, 8);
}

TEST(PolynomialFitTest, FourAndFiveTermsFillTheirCoefficients) {
    auto cubic = [](double x) { return 1 - x + 0.5 * x * x + 0.25 * x * x * x; };
    auto quartic = [](double x) { return 2 + 0.5 * x - x * x + 0.1 * x * x * x - 0.02 * x * x * x * x; };
    TFitPoints p4, p5;
    // Five distinct x are just enough for the five terms of the quartic, which therefore passes
    // through each point; the cubic has one point to spare.
    for (double x : {-2.0, -1.0, 0.5, 1.0, 3.0}) {
        p4.X.push_back(x);
        p4.Y.push_back(cubic(x));
        p5.X.push_back(x);
        p5.Y.push_back(quartic(x));
    }
    TFitResult start;
    start.E = 5;
    const TFitResult r4 = fitted(p4, fit::Poly4, start);
    EXPECT_NEAR(r4.A, 1, 1e-9);
    EXPECT_NEAR(r4.B, -1, 1e-9);
    EXPECT_NEAR(r4.C, 0.5, 1e-9);
    EXPECT_NEAR(r4.D, 0.25, 1e-9);
    EXPECT_EQ(r4.E, 5);
    const TFitResult r5 = fitted(p5, fit::Poly5);
    EXPECT_NEAR(r5.A, 2, 1e-9);
    EXPECT_NEAR(r5.B, 0.5, 1e-9);
    EXPECT_NEAR(r5.C, -1, 1e-9);
    EXPECT_NEAR(r5.D, 0.1, 1e-9);
    EXPECT_NEAR(r5.E, -0.02, 1e-9);
    EXPECT_NEAR(r5.R, 1, 1e-9);
}

TEST(PolynomialFitTest, LeastSquaresParabolaOfFivePoints) {
    // Normal equations [5 0 10; 0 10 0; 10 0 34]·c = [11 0 34]: c = 17/35, 0, 6/7;
    // SSE = 18/35 and St = 10.8, so R = sqrt(20/21).
    double R = 0;
    // The last two numbers are the count of terms and the count of points.
    const auto c = PolyFit({-2, -1, 0, 1, 2}, {4, 1, 1, 1, 4}, 3, 5, R);
    EXPECT_NEAR(c[0], 17.0 / 35, 1e-12);
    EXPECT_NEAR(c[1], 0, 1e-12);
    EXPECT_NEAR(c[2], 6.0 / 7, 1e-12);
    EXPECT_NEAR(R, std::sqrt(20.0 / 21), 1e-12);
}

// The x run from 101 to 129 days, and the normal equations sum powers up to x⁴, about 2.8e8 at the
// upper end. The intercept lies far outside the points and loses the most digits, hence its wider
// tolerance.
TEST(PolynomialFitTest, AParabolaInGestationalDaysIsRecovered) {
    // Weekly medians at 7·week + 3 days, as the median window fits them.
    TFitPoints p;
    for (int week = 14; week <= 18; ++week) {
        const double x = 7 * week + 3;
        p.X.push_back(x);
        p.Y.push_back(12.5 - 0.31 * x + 0.0042 * x * x);
    }
    const TFitResult r = fitted(p, fit::Poly3);
    EXPECT_NEAR(r.A, 12.5, 1e-7);
    EXPECT_NEAR(r.B, -0.31, 1e-9);
    EXPECT_NEAR(r.C, 0.0042, 1e-11);
    EXPECT_NEAR(r.R, 1, 1e-12);
}

TEST(PolynomialFitTest, ConstantYHasNoCorrelation) {
    // Starts at 5 to show that R is set to 0 and not just left alone. With all y equal the total
    // sum of squares is 0, and the usual quotient for R would be undefined.
    double R = 5;
    const auto c = PolyFit({1, 2, 3, 4}, {7, 7, 7, 7}, 3, 4, R);
    EXPECT_NEAR(c[0], 7, 1e-9);
    EXPECT_EQ(R, 0);
}

TEST(PolynomialFitTest, TooFewTermsOrPointsAreRefusedFirst) {
    double R = 0;
    // Both the terms and the points are too few here; the message shows that the terms are checked
    // first.
    expectMessage([&] { PolyFit({1}, {1}, 0, 1, R); }, "PolyFit called with less than one term");
    expectMessage([&] { PolyFit({1}, {1}, 3, 1, R); }, "PolyFit called with less than two points");
    TFitResult r;
    expectMessage([&] { FitCurve({{1}, {1}}, fit::Poly3, r); }, "PolyFit called with less than two points");
}

// Repeated measurements add points but no new x: six points on three days cannot determine four
// coefficients. The count of points passes, and the solver is what refuses.
TEST(PolynomialFitTest, FewerDistinctXThanTermsIsSingular) {
    double R = 0;
    // GA-like points: three weeks measured twice each, four terms.
    expectMessage([&] { PolyFit({98, 105, 112, 98, 105, 112}, {30, 34, 39, 31, 35, 38}, 4, 6, R); },
                  "Error in GaussJordan: matrix is singular");
    expectMessage([&] { PolyFit({1, 2, 3}, {1, 2, 3}, 4, 3, R); }, "Error in GaussJordan: matrix is singular");
    expectMessage([&] { PolyFit({2, 2}, {1, 3}, 2, 2, R); }, "Error in GaussJordan: matrix is singular");
}

TEST(GaussJordanTest, SolvesWithFullPivoting) {
    // The first diagonal element is 0, so elimination without an exchange would divide by it. The
    // rows read y = 2 and x = 3.
    TMatrix M{{0, 1}, {1, 0}}; // needs a row exchange
    std::vector<double> V{2, 3};
    const auto x = GaussJordan(M, V, 2);
    EXPECT_DOUBLE_EQ(x[0], 3);
    EXPECT_DOUBLE_EQ(x[1], 2);

    TMatrix M3{{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}};
    std::vector<double> V3{8, -11, -3};
    const auto y = GaussJordan(M3, V3, 3);
    EXPECT_NEAR(y[0], 2, 1e-12);
    EXPECT_NEAR(y[1], 3, 1e-12);
    EXPECT_NEAR(y[2], -1, 1e-12);
}

TEST(GaussJordanTest, ASingularMatrixIsAMathError) {
    // A row that is twice another, a matrix of zeros, and a 3×3 matrix whose first and third rows
    // are equal, where the lack of a pivot appears only after some elimination.
    for (TMatrix M : {TMatrix{{1, 2}, {2, 4}}, TMatrix{{0, 0}, {0, 0}}, TMatrix{{1, 0, 1}, {0, 1, 0}, {1, 0, 1}}}) {
        std::vector<double> V(M.size(), 1.0);
        expectMessage([&] { GaussJordan(M, V, static_cast<int>(V.size())); },
                      "Error in GaussJordan: matrix is singular");
    }
}

} // namespace
} // namespace ossira5
