/*
 * Evaluates normal densities in two to four dimensions and divides one by another to get a
 * likelihood ratio. LikelihoodRatio calls NormalDensity for each group, which takes the
 * determinant, builds the inverse from cofactors and feeds the quadratic form into the
 * exponential. Failure travels as a density of 0 or an empty optional, not as an exception. The
 * template bodies live here, so other sources can link only the sizes instantiated at the end.
 */
#include "gaussian.h"

#include <cmath>

namespace ossira5 {

namespace {

// The matrix without row `row` and column `col`.
template <int K>
TMatrixK<K - 1> MinorOf(const TMatrixK<K>& m, int row, int col) {
    TMatrixK<K - 1> minor{};
    for (int i = 0, mi = 0; i < K; ++i) {
        if (i == row)
            continue;
        for (int j = 0, mj = 0; j < K; ++j) {
            if (j == col)
                continue;
            // mj moves on only for kept columns, which closes the gap: with K = 3 and row 1,
            // column 0 left out, m[2][1] lands in minor[1][0].
            minor[mi][mj++] = m[i][j];
        }
        ++mi;
    }
    return minor;
}

// The recursion ends at K = 1. `if constexpr` drops the other branch there, which would otherwise
// instantiate size 0.
template <int K>
long double ExtendedDeterminant(const TMatrixK<K>& m) {
    if constexpr (K == 1) {
        return m[0][0];
    } else {
        long double sum = 0;
        for (int i = 0; i < K; ++i) {
            // Skipping a zero entry saves expanding its minor and keeps 0 times an infinite minor
            // from turning the sum into NaN.
            if (m[i][0] == 0)
                continue;
            const long double term =
                static_cast<long double>(m[i][0]) * ExtendedDeterminant<K - 1>(MinorOf<K>(m, i, 0));
            // The signs alternate down the column: {{1, 2}, {3, 4}} gives 1 * 4 - 3 * 2 = -2.
            sum += (i % 2 == 0) ? term : -term;
        }
        return sum;
    }
}

} // namespace

template <int K>
TVektorK<K> VectorDiff(const TVektorK<K>& a, const TVektorK<K>& b) {
    TVektorK<K> d{};
    for (int i = 0; i < K; ++i)
        d[i] = a[i] - b[i];
    return d;
}

template <int K>
double Determinant(const TMatrixK<K>& m) {
    return static_cast<double>(ExtendedDeterminant<K>(m));
}

template <int K>
TMatrixK<K> Transpose(const TMatrixK<K>& m) {
    TMatrixK<K> t{};
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j)
            t[j][i] = m[i][j];
    return t;
}

template <int K>
double Cofactor(int i, int j, const TMatrixK<K>& m) {
    return CofactorSign(i, j) * Determinant<K - 1>(MinorOf<K>(m, i, j));
}

namespace {

// The adjugate of `m` divided by its determinant `d`.
template <int K>
std::optional<TMatrixK<K>> InverseWithDeterminant(const TMatrixK<K>& m, double d) {
    // Only an exact 0, an infinity or a NaN is refused; a tiny determinant passes and gives large
    // entries.
    if (d == 0 || !std::isfinite(d))
        return std::nullopt;
    TMatrixK<K> c{};
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j)
            c[i][j] = Cofactor<K>(i, j, m) / d;
    // The cofactors belong in transposed places: {{1, 2}, {3, 4}} with d = -2 fills c with {{-2,
    // 1.5}, {1, -0.5}}, and the inverse is {{-2, 1}, {1.5, -0.5}}.
    return Transpose<K>(c);
}

} // namespace

template <int K>
std::optional<TMatrixK<K>> Inverse(const TMatrixK<K>& m) {
    return InverseWithDeterminant<K>(m, Determinant<K>(m));
}

template <int K>
double QuadraticForm(const TVektorK<K>& d, const TMatrixK<K>& m) {
    double result = 0;
    for (int i = 0; i < K; ++i) {
        double s = 0;
        // Runs down column i of m, so s is element i of d^T m.
        for (int j = 0; j < K; ++j)
            s += d[j] * m[j][i];
        result += d[i] * s;
    }
    return result;
}

double GaussNormaliser(int k) {
    // log(twoPi) * k is already long double when it is halved, so an odd k keeps its half power; k
    // = 2 gives about 0.159.
    const long double twoPi = 6.283185307179586L;
    return static_cast<double>(1.0L / std::exp(std::log(twoPi) * k / 2.0L));
}

template <int K>
double NormalDensity(const TVektorK<K>& x, const TVektorK<K>& mean, const TMatrixK<K>& cov) {
    // The determinant serves the inverse and the normaliser.
    const double det = Determinant<K>(cov);
    // Written as a negation so that NaN is caught too; a negative determinant would make the
    // square root below NaN.
    if (!(det > 0))
        return 0.0;
    const std::optional<TMatrixK<K>> inverse = InverseWithDeterminant<K>(cov, det);
    // With det above 0, only an infinite determinant gets here.
    if (!inverse)
        return 0.0;
    const double q = QuadraticForm<K>(VectorDiff<K>(x, mean), *inverse);
    const double density = GaussNormaliser(K) * std::sqrt(1.0 / det) * std::exp(-0.5 * q);
    return std::isfinite(density) ? density : 0.0;
}

template <int K>
std::optional<double> LikelihoodRatio(const TVektorK<K>& x, const TVektorK<K>& meanAffected,
                                      const TVektorK<K>& meanNormals, const TMatrixK<K>& covAffected,
                                      const TMatrixK<K>& covNormals) {
    const double normals = NormalDensity<K>(x, meanNormals, covNormals);
    if (normals == 0)
        return std::nullopt;
    const double ratio = NormalDensity<K>(x, meanAffected, covAffected) / normals;
    // A very small unaffected density can push the quotient to infinity, which also counts as no
    // ratio.
    if (!std::isfinite(ratio))
        return std::nullopt;
    return ratio;
}

#define OSSIRA5_GAUSSIAN_INSTANCES(K)                                                                            \
    template TVektorK<K> VectorDiff<K>(const TVektorK<K>&, const TVektorK<K>&);                                  \
    template double Determinant<K>(const TMatrixK<K>&);                                                          \
    template TMatrixK<K> Transpose<K>(const TMatrixK<K>&);                                                       \
    template std::optional<TMatrixK<K>> Inverse<K>(const TMatrixK<K>&);                                          \
    template double QuadraticForm<K>(const TVektorK<K>&, const TMatrixK<K>&);                                    \
    template double NormalDensity<K>(const TVektorK<K>&, const TVektorK<K>&, const TMatrixK<K>&);                \
    template std::optional<double> LikelihoodRatio<K>(const TVektorK<K>&, const TVektorK<K>&, const TVektorK<K>&, \
                                                      const TMatrixK<K>&, const TMatrixK<K>&);

template double Determinant<1>(const TMatrixK<1>&);
template double Cofactor<2>(int, int, const TMatrixK<2>&);
template double Cofactor<3>(int, int, const TMatrixK<3>&);
template double Cofactor<4>(int, int, const TMatrixK<4>&);
OSSIRA5_GAUSSIAN_INSTANCES(2)
OSSIRA5_GAUSSIAN_INSTANCES(3)
OSSIRA5_GAUSSIAN_INSTANCES(4)
#undef OSSIRA5_GAUSSIAN_INSTANCES

} // namespace ossira5
