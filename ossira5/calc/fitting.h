#pragma once
// Least-squares fits of median and weight-regression curves to measured
// points: two-parameter models fitted as a straight line after transforming x
// and y, and polynomials of three to five terms by the normal equations.
#include <QtGlobal>
#include <stdexcept>
#include <string>
#include <vector>

namespace ossira5 {

// A failed fit (too few points or terms, a singular system, a logarithm of a
// value that is not positive); the message names the step.
class MathError : public std::runtime_error {
public:
    explicit MathError(const std::string& message) : std::runtime_error(message) {}
};

struct TFitPoints {
    std::vector<double> X;
    std::vector<double> Y; // as long as X
    // How often each point counts (a week's median counts once per
    // measurement of the week): empty when every point counts once, else as
    // long as X. A fit with weights equals the fit of each point repeated its
    // weight's number of times.
    std::vector<double> W{};
};

// Whether the points determined the model, so that the fit may serve as a
// curve.
enum class TFitState : quint8 {
    Fitted,
    NoSpreadX, // fewer than two usable points, or all (transformed) x equal
    NoSpreadY, // the (transformed) y do not vary: R is not defined
    NotFinite, // a coefficient or R is not a finite number
    Singular,  // the system of the model is singular for these points
};

// The coefficients in the order of the regression codes, the correlation
// measure R, and whether the points determined them.
struct TFitResult {
    double A = 0, B = 0, C = 0, D = 0, E = 0;
    double R = 0;
    TFitState State = TFitState::Fitted;
};

// The state of `fit` as a curve: NotFinite when a coefficient or R is not a
// finite number (also for a curve typed by hand), else its own state.
TFitState FitState(const TFitResult& fit);

// Fit types and the regression code a result is stored under.
namespace fit {
inline constexpr quint8 Exponential = 0; // ln y = a + b·x       "Exp2"
inline constexpr quint8 Linear = 1;      // y = a + b·x          "Lin2"
inline constexpr quint8 Logarithmic = 2; // y = a + b·ln x       "Log2"
inline constexpr quint8 Power = 3;       // ln y = a + b·ln x    (no code)
inline constexpr quint8 Reciprocal = 4;  // y = a + b / x        "Rec"
inline constexpr quint8 Poly3 = 5;       // 1, x, x²             "Par3"
inline constexpr quint8 Poly4 = 6;       // 1 .. x³              (no code)
inline constexpr quint8 Poly5 = 7;       // 1 .. x⁴              (no code)
} // namespace fit

// Fits `points` with the model `fitType`.
// Types 0..4: points with x·y exactly 0 are skipped; with fewer than two
// usable points or all transformed x equal (determinant within 1e-10 of 0)
// A = B = R = 0 and the state NoSpreadX. R is the signed correlation of the
// transformed values (0 and the state NoSpreadY when the transformed y do not
// vary). C, D, E are set to 0. A value that is not finite gives the state
// NotFinite. A logarithm of a value that is not positive raises MathError.
// Types 5..7: PolyFit with 3, 4 or 5 terms on all points; the members beyond
// the number of terms keep the values `result` had; the state is NoSpreadY
// when the y do not vary, NotFinite for a value that is not finite.
// Throws std::invalid_argument for an unknown type, X and Y of unequal length
// or weights that are not as many as the points, or negative or not finite.
void FitCurve(const TFitPoints& points, quint8 fitType, TFitResult& result);

// The least-squares polynomial c0 + c1·x + .. of `terms` terms through the
// first `points` points, and R = sqrt(1 - SSE / St) (0 when the y do not vary
// or the fit is no better than their mean). With weights W (empty: each point
// once) a point counts as often as its weight says. Raises MathError "PolyFit
// called with less than one term" / "... less than two points" (the weights'
// sum when weighted) before any work, and "Error in GaussJordan: matrix is
// singular" when the points do not determine the polynomial (fewer distinct x
// of a weight above 0 than terms).
std::vector<double> PolyFit(const std::vector<double>& X, const std::vector<double>& Y, int terms, int points,
                            double& R, const std::vector<double>& W = {});


using TMatrix = std::vector<std::vector<double>>;

// The normal equations M·c = V of the least-squares problem design·c ≈ y,
// each row of the design counting its weight W (empty: each row once).
void NormalEquations(const TMatrix& design, const std::vector<double>& y, TMatrix& M, std::vector<double>& V,
                     const std::vector<double>& W = {});

// Solves M·x = V by Gauss-Jordan elimination with full pivoting (M and V are
// worked on in place). Raises MathError "Error in GaussJordan: matrix is
// singular" (or "Error in GaussJordan2: ...") when no non-zero pivot is left
// or the solution is not finite.
std::vector<double> GaussJordan(TMatrix& M, std::vector<double>& V, int terms);

} // namespace ossira5
