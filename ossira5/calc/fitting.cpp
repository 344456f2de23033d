/*
 * Fits curves to weighted points by least squares. FitCurve checks the input, then sends the
 * two-parameter types to fitLine, which solves them from running sums, and the polynomial types to
 * PolyFit, which builds a matrix of powers, turns it into a square system with NormalEquations and
 * solves that with GaussJordan. Both paths finish with FitState, which replaces the state by
 * NotFinite when a number in the result is not finite. Errors are thrown before the result is
 * written, so a caller's earlier curve survives a failed fit.
 */
#include "fitting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

namespace ossira5 {

namespace {

double logOf(double v, const char* what) {
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(v > 0))
        throw MathError(std::string("FitCurve: logarithm of a value that is not positive (") + what + " = " +
                        std::to_string(v) + ")");
    return std::log(v);
}

double weightOf(const std::vector<double>& W, size_t i) {
    // There is no bounds check here; the callers must make sure that non-empty weights cover the
    // index.
    return W.empty() ? 1.0 : W[i];
}

void checkWeights(const TFitPoints& points) {
    if (points.W.empty())
        return;
    if (points.W.size() != points.X.size())
        throw std::invalid_argument("FitCurve: the weights are not as many as the points");
    for (const double w : points.W)
        if (!(w >= 0) || !std::isfinite(w))
            throw std::invalid_argument("FitCurve: a weight is negative or not a finite number");
}

// The straight line v = a + b·u through the transformed points.
void fitLine(const TFitPoints& points, quint8 fitType, TFitResult& result) {
    double n = 0, su = 0, sv = 0, suv = 0, suu = 0, svv = 0;
    for (size_t i = 0; i < points.X.size(); ++i) {
        const double x = points.X[i], y = points.Y[i];
        const double w = weightOf(points.W, i);
        // Skipped before the transformation, so a point with weight 0 and a negative y raises no
        // error in a logarithmic fit.
        if (x * y == 0 || w == 0)
            continue;
        double u = x, v = y;
        switch (fitType) {
        case fit::Exponential: v = logOf(y, "y"); break;
        case fit::Linear: break;
        case fit::Logarithmic: u = logOf(x, "x"); break;
        case fit::Power: u = logOf(x, "x"); v = logOf(y, "y"); break;
        case fit::Reciprocal: u = 1.0 / x; break;
        }
        su += w * u;
        sv += w * v;
        suv += w * u * v;
        suu += w * u * u;
        svv += w * v * v;
        n += w;
    }
    double a = 0, b = 0, r = 0;
    TFitState state = TFitState::NoSpreadX;
    // Example for the linear type with (1,3), (2,5), (3,7): n = 3, su = 6, sv = 15, suv = 34, suu
    // = 14, svv = 83. Then dn = 6, num = 12, b = 2, a = (15 - 12) / 3 = 1, spreadV = 24 and r = 12
    // / sqrt(6 · 24) = 1.
    const double dn = n * suu - su * su;
    const double spreadV = n * svv - sv * sv;
    if (!std::isfinite(dn) || !std::isfinite(spreadV) || !std::isfinite(n * suv - su * sv)) {
        // An infinite point makes every sum meaningless.
        a = b = r = std::numeric_limits<double>::quiet_NaN();
        state = TFitState::NotFinite;
    } else if (std::fabs(dn) > 1e-10) {
        const double num = n * suv - su * sv;
        b = num / dn;
        a = (sv - b * su) / n;
        // The state advances as the fit succeeds. With a flat y the line itself is valid (b = 0),
        // but r would divide by zero, so it stays 0.
        state = TFitState::NoSpreadY;
        if (std::fabs(spreadV) > 1e-10) {
            r = num / std::sqrt(dn * spreadV);
            state = TFitState::Fitted;
        }
    }
    result.A = a;
    result.B = b;
    result.C = result.D = result.E = 0;
    result.R = r;
    result.State = state;
    // The state must be stored first, because FitState returns it when all numbers are finite.
    result.State = FitState(result);
}

} // namespace

TFitState FitState(const TFitResult& fit) {
    for (const double v : {fit.A, fit.B, fit.C, fit.D, fit.E, fit.R})
        if (!std::isfinite(v))
            return TFitState::NotFinite;
    return fit.State;
}

void FitCurve(const TFitPoints& points, quint8 fitType, TFitResult& result) {
    if (points.X.size() != points.Y.size())
        throw std::invalid_argument("FitCurve: X and Y differ in length");
    checkWeights(points);
    // Relies on the numbering of the fit types: the line models come first and the polynomials
    // follow without a gap.
    if (fitType <= fit::Reciprocal) {
        fitLine(points, fitType, result);
        return;
    }
    if (fitType > fit::Poly5)
        throw std::invalid_argument("FitCurve: unknown fit type " + std::to_string(fitType));
    // Poly3 gives 3 terms, Poly4 gives 4 and Poly5 gives 5.
    const int terms = fitType - fit::Poly3 + 3;
    double r = 0;
    const std::vector<double> c = PolyFit(points.X, points.Y, terms, static_cast<int>(points.X.size()), r, points.W);
    double* members[] = {&result.A, &result.B, &result.C, &result.D, &result.E};
    for (int j = 0; j < terms; ++j)
        *members[j] = c[static_cast<size_t>(j)];
    result.R = r;
    result.State = TFitState::Fitted;
    // Without spread in y (among the points that count), R is not defined.
    bool spread = false;
    // Holds the first y of non-zero weight; one later y that differs from it is enough to prove
    // spread.
    std::optional<double> first;
    for (size_t i = 0; i < points.Y.size() && !spread; ++i) {
        if (weightOf(points.W, i) == 0)
            continue;
        if (!first)
            first = points.Y[i];
        else
            spread = points.Y[i] != *first;
    }
    if (!spread)
        result.State = TFitState::NoSpreadY;
    result.State = FitState(result);
}

// M is the weighted product of the design's transpose with the design. It is symmetric, so only
// the entries with j <= k are summed and then mirrored. For x = 1, 2, 3 with unit weights, M[1][0]
// = 6 and M[1][1] = 14.
void NormalEquations(const TMatrix& design, const std::vector<double>& y, TMatrix& M, std::vector<double>& V,
                     const std::vector<double>& W) {
    const size_t terms = design.empty() ? 0 : design.front().size();
    M.assign(terms, std::vector<double>(terms, 0.0));
    V.assign(terms, 0.0);
    for (size_t k = 0; k < terms; ++k) {
        for (size_t j = 0; j <= k; ++j) {
            double s = 0;
            for (size_t i = 0; i < design.size(); ++i)
                s += weightOf(W, i) * design[i][j] * design[i][k];
            M[k][j] = M[j][k] = s;
        }
        double s = 0;
        for (size_t i = 0; i < design.size(); ++i)
            s += weightOf(W, i) * y[i] * design[i][k];
        V[k] = s;
    }
}

std::vector<double> PolyFit(const std::vector<double>& X, const std::vector<double>& Y, int terms, int points,
                            double& R, const std::vector<double>& W) {
    if (terms < 1)
        throw MathError("PolyFit called with less than one term");
    const size_t n = static_cast<size_t>(std::max(0, points));
    if (!W.empty() && W.size() < n)
        throw std::invalid_argument("PolyFit: fewer weights than points");
    double count = 0; // the points as often as they count
    for (size_t i = 0; i < n; ++i)
        count += weightOf(W, i);
    // This tests the sum of the weights, not the number of points: one point of weight 5 passes
    // here and is stopped below if there is more than one term.
    if (count < 2)
        throw MathError("PolyFit called with less than two points");
    // Must come before the loop below, which indexes X up to n.
    if (X.size() < n || Y.size() < n)
        throw std::invalid_argument("PolyFit: fewer values than points");
    // In floating point the elimination seldom meets an exact zero pivot, so
    // a rank-deficient system is recognised from the points themselves.
    std::set<double> distinct;
    for (size_t i = 0; i < n; ++i)
        if (weightOf(W, i) > 0)
            distinct.insert(X[i]);
    // Three terms with x = 1, 1, 2 have only two distinct x and are refused.
    if (distinct.size() < static_cast<size_t>(terms))
        throw MathError("Error in GaussJordan: matrix is singular");

    TMatrix design(n, std::vector<double>(static_cast<size_t>(terms)));
    for (size_t i = 0; i < n; ++i) {
        design[i][0] = 1.0;
        // Each power comes from the one before: x = 3 gives 1, 3, 9.
        for (int j = 1; j < terms; ++j)
            design[i][j] = design[i][j - 1] * X[i];
    }
    // A zero or negative `points` has already failed the count test, so the iterator range is
    // valid.
    std::vector<double> y(Y.begin(), Y.begin() + points);
    TMatrix M;
    std::vector<double> V;
    NormalEquations(design, y, M, V, W);
    // GaussJordan works in place on M and V; the residuals below therefore use design and y.
    const std::vector<double> c = GaussJordan(M, V, terms);

    double sse = 0, sy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
        double fitted = 0;
        for (int j = 0; j < terms; ++j)
            fitted += c[static_cast<size_t>(j)] * design[i][static_cast<size_t>(j)];
        const double w = weightOf(W, i);
        sse += w * (fitted - y[i]) * (fitted - y[i]);
        sy += w * y[i];
        syy += w * y[i] * y[i];
    }
    // The weighted sum of squares about the mean: y = 1, 2, 3 gives 14 - 36 / 3 = 2. With sse =
    // 0.5, R = sqrt(0.75), about 0.87. Unlike the r of fitLine, this R carries no sign.
    const double st = syy - sy * sy / count;
    R = (st > 0 && sse / st < 1) ? std::sqrt(1 - sse / st) : 0.0;
    return c;
}

} // namespace ossira5
