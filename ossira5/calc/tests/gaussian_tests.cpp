// Multivariate normal densities and their likelihood ratio.
//
// Expected figures: reference_figures.py (densities by a Cholesky
// factorisation, independent of the cofactor expansion used here) or by hand.
#include "calc/gaussian.h"

#include <gtest/gtest.h>
#include <cmath>

namespace ossira5 {
namespace {

// The unaffected covariance of the quadruple model of the default database
// (SDs 0.1417, 0.2279, 0.1284, 0.2078 and their correlations).
TMatrix4 QuadCovariance() {
    const double sd[] = {0.1417, 0.2279, 0.1284, 0.2078};
    const double r[4][4] = {{1, 0.134, 0.247, 0.19}, {0.134, 1, -0.101, 0.423}, {0.247, -0.101, 1, -0.108},
                            {0.19, 0.423, -0.108, 1}};
    TMatrix4 m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = r[i][j] * sd[i] * sd[j];
    return m;
}

TEST(GaussianTest, DensitiesOfKnownCases) {
    const TMatrix3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_NEAR(NormalDensity<3>({0, 0, 0}, {0, 0, 0}, identity), 0.06349363593424097, 1e-15);
    // q = 1: exp(-0.5) / (2 pi * 2).
    EXPECT_NEAR(NormalDensity<2>({2, 0}, {0, 0}, {{{4, 0}, {0, 1}}}), 0.04826617631502696, 1e-15);
    EXPECT_NEAR(NormalDensity<4>({0.1, -0.2, 0.05, 0.3}, {0, 0, 0, 0}, QuadCovariance()), 2.6203825546041863, 1e-9);
}

TEST(GaussianTest, DeterminantAndInverseOfTheQuadCovariance) {
    const TMatrix4 m = QuadCovariance();
    EXPECT_NEAR(Determinant<4>(m), 5.316157626834755e-07, 1e-18);
    const std::optional<TMatrix4> inv = Inverse<4>(m);
    ASSERT_TRUE(inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += m[i][k] * (*inv)[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
    // A non-symmetric matrix: the transpose of the cofactors, not the cofactors.
    const TMatrix2 a{{{1, 2}, {3, 4}}};
    const TMatrix2 expected{{{-2, 1}, {1.5, -0.5}}};
    EXPECT_EQ(*Inverse<2>(a), expected);
    // By hand: 2 (3·2 - 2·1) - 0 + 1 (1·1 - 3·1) = 6.
    EXPECT_DOUBLE_EQ(Determinant<3>({{{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}}), 6.0);
}

TEST(GaussianTest, CofactorsAndQuadraticForm) {
    EXPECT_EQ(CofactorSign(0, 0), 1.0);
    EXPECT_EQ(CofactorSign(0, 1), -1.0);
    const TMatrix3 m{{{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}};
    // Row 1, column 0 dropped: [[0, 1], [1, 2]], determinant -1, sign -1.
    EXPECT_DOUBLE_EQ(Cofactor<3>(1, 0, m), 1.0);
    // Row 0, column 2 dropped: [[1, 3], [1, 1]], determinant -2, sign +1.
    EXPECT_DOUBLE_EQ(Cofactor<3>(0, 2, m), -2.0);
    EXPECT_DOUBLE_EQ(QuadraticForm<2>({1, 2}, {{{1, 2}, {3, 4}}}), 1 + 2 * 2 + 2 * 3 + 4 * 4);
}

TEST(GaussianTest, ASingularCovarianceHasDensityZero) {
    const TMatrix3 equalRows{{{1, 0.5, 0.2}, {1, 0.5, 0.2}, {0.2, 0.1, 1}}};
    EXPECT_EQ(NormalDensity<3>({0, 0, 0}, {0, 0, 0}, equalRows), 0.0);
    const TMatrix2 negative{{{1, 2}, {2, 1}}}; // determinant -3
    EXPECT_EQ(NormalDensity<2>({0, 0}, {0, 0}, negative), 0.0);
}

TEST(GaussianTest, LikelihoodRatio) {
    const TMatrix4 cov = QuadCovariance();
    for (const TVektor4& x : {TVektor4{0, 0, 0, 0}, TVektor4{0.3, -0.2, 0.1, 0.5}, TVektor4{-1, 2, 0.4, -0.7}})
        EXPECT_EQ(LikelihoodRatio<4>(x, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}, cov, cov), 1.0);
    // Two independent unit normals, affected mean (1, 0): LR = exp(x1 - 0.5).
    const TMatrix2 id{{{1, 0}, {0, 1}}};
    EXPECT_NEAR(*LikelihoodRatio<2>({2, 0.7}, {1, 0}, {0, 0}, id, id), std::exp(1.5), 1e-12);
    // No unaffected density: no ratio; no affected density: ratio 0.
    const TMatrix2 singular{{{1, 1}, {1, 1}}};
    EXPECT_FALSE(LikelihoodRatio<2>({0, 0}, {0, 0}, {0, 0}, id, singular));
    EXPECT_EQ(LikelihoodRatio<2>({0, 0}, {0, 0}, {0, 0}, singular, id), 0.0);
}

} // namespace
} // namespace ossira5
