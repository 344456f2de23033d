#pragma once
// Multivariate normal densities of two to four analytes and their likelihood
// ratio, on fixed-size vectors and matrices (indices 0 .. K-1).
#include <array>
#include <optional>

namespace ossira5 {

template <int K>
using TVektorK = std::array<double, K>;
template <int K>
using TMatrixK = std::array<std::array<double, K>, K>;

using TVektor2 = TVektorK<2>;
using TVektor3 = TVektorK<3>;
using TVektor4 = TVektorK<4>;
using TMatrix2 = TMatrixK<2>;
using TMatrix3 = TMatrixK<3>;
using TMatrix4 = TMatrixK<4>;

// a - b.
template <int K>
TVektorK<K> VectorDiff(const TVektorK<K>& a, const TVektorK<K>& b);
// By expansion along the first column, accumulated in extended precision
// (K = 1 .. 4).
template <int K>
double Determinant(const TMatrixK<K>& m);
template <int K>
TMatrixK<K> Transpose(const TMatrixK<K>& m);
// +1 when i + j is even, -1 when odd.
inline double CofactorSign(int i, int j) { return ((i + j) % 2 == 0) ? 1.0 : -1.0; }
// The signed cofactor of row i, column j (0-based) (K = 2 .. 4).
template <int K>
double Cofactor(int i, int j, const TMatrixK<K>& m);
// The adjugate divided by the determinant; nullopt when the determinant is 0.
template <int K>
std::optional<TMatrixK<K>> Inverse(const TMatrixK<K>& m);
// d^T m d.
template <int K>
double QuadraticForm(const TVektorK<K>& d, const TMatrixK<K>& m);
// (2 pi)^(-k/2).
double GaussNormaliser(int k);
// The density of the K-variate normal distribution at x; 0 when it cannot be
// evaluated (a singular or not positive-definite covariance, an overflow).
template <int K>
double NormalDensity(const TVektorK<K>& x, const TVektorK<K>& mean, const TMatrixK<K>& cov);
// The affected density at x divided by the unaffected one; nullopt when the
// unaffected density is 0 (the ratio does not exist). 0 when only the
// affected density is 0.
template <int K>
std::optional<double> LikelihoodRatio(const TVektorK<K>& x, const TVektorK<K>& meanAffected,
                                      const TVektorK<K>& meanNormals, const TMatrixK<K>& covAffected,
                                      const TMatrixK<K>& covNormals);

} // namespace ossira5
