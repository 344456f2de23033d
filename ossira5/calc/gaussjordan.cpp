/*
 * Solves the linear system M x = V in place by Gauss-Jordan elimination with full pivoting.
 * GaussJordan2 reduces M and V and records each pivot's row and column in Pivots; GaussJordan then
 * undoes the implied column exchanges. On return M holds the inverse and V the solution, so the
 * caller's inputs are gone, and after a MathError they may be partly reduced.
 */
#include "fitting.h"

#include <cmath>
#include <utility>

namespace ossira5 {

namespace {

const char* const singularMessage = "Error in GaussJordan: matrix is singular";

// Pivot bookkeeping: per step the pivot's row and column; per column a
// counter, -1 while the column has not been a pivot column.
struct Pivots {
    std::vector<int> rows, cols, counter;
    explicit Pivots(int n) : rows(n), cols(n), counter(n, -1) {}
};

void SwapPivotRows(TMatrix& M, std::vector<double>& V, int r1, int r2) {
    std::swap(M[r1], M[r2]);
    std::swap(V[r1], V[r2]);
}

// The elimination: one pivot per step, the largest remaining element (the
// first found on equal magnitude).
void GaussJordan2(TMatrix& M, std::vector<double>& V, int n, Pivots& p) {
    for (int step = 0; step < n; ++step) {
        double big = 0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            if (p.counter[j] == 0)
                continue; // row already reduced
            for (int k = 0; k < n; ++k) {
                if (p.counter[k] == -1) {
                    if (std::fabs(M[j][k]) > big) {
                        big = std::fabs(M[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (p.counter[k] > 0) {
                    throw MathError("Error in GaussJordan2: matrix is singular");
                }
            }
        }
        // No remaining element has a magnitude above 0. NaN elements fail the comparison as well,
        // so a block of them ends here.
        if (icol < 0)
            throw MathError(singularMessage);
        ++p.counter[icol];
        // Brings the pivot onto the diagonal; from then on counter[icol] marks both row and column
        // as used. For M = {{0, 2}, {4, 0}} and V = {2, 8} the first pivot is 4, the rows swap,
        // and the solution becomes {2, 1}.
        if (irow != icol)
            SwapPivotRows(M, V, irow, icol);
        p.rows[step] = irow;
        p.cols[step] = icol;
        const double pivot = M[icol][icol];
        // Setting 1 before the division leaves 1 / pivot here, which builds the inverse inside M
        // without a second matrix.
        M[icol][icol] = 1.0;
        for (double& x : M[icol])
            x /= pivot;
        V[icol] /= pivot;
        for (int r = 0; r < n; ++r) {
            if (r == icol)
                continue;
            const double factor = M[r][icol];
            M[r][icol] = 0.0;
            for (int c = 0; c < n; ++c)
                M[r][c] -= M[icol][c] * factor;
            V[r] -= V[icol] * factor;
        }
    }
}

} // namespace

std::vector<double> GaussJordan(TMatrix& M, std::vector<double>& V, int terms) {
    Pivots p(terms);
    GaussJordan2(M, V, terms, p);
    // Must run from the last step back to the first, since the exchanges build on each other. V
    // needs no reordering: each unknown already stands at its own column index.
    for (int step = terms - 1; step >= 0; --step)
        if (p.rows[step] != p.cols[step])
            for (auto& row : M)
                std::swap(row[p.rows[step]], row[p.cols[step]]);
    for (int c : p.counter)
        if (c != 0)
            throw MathError(singularMessage);
    // A tiny pivot passes the zero test but can overflow the results, which shows up here.
    for (double x : V)
        if (!std::isfinite(x))
            throw MathError(singularMessage);
    return V;
}

} // namespace ossira5
