#pragma once
// Parameter sets of the default database's risk tests, built in memory for
// the tests of the risk functions.
#include "calc/lrparams.h"

namespace ossira5::test {

// A Gaussian set on log10 MoMs with unaffected means 0, from the affected
// means, the SDs and the correlations (pairs in the order 12, 13, 23, 14,
// 24, 34).
template <int N>
TLRParamsK<N> GaussianSet(const std::array<TTestAnalyte, N>& analytes, const std::array<double, N>& meanAffected,
                          const std::array<double, N>& sdNormals, const std::array<double, N>& sdAffected,
                          const std::array<double, 6>& rNormals, const std::array<double, 6>& rAffected) {
    const int pair[4][4] = {{-1, 0, 1, 3}, {0, -1, 2, 4}, {1, 2, -1, 5}, {3, 4, 5, -1}};
    TLRParamsK<N> s;
    s.Methode = 1;
    s.Analytes = analytes;
    for (int i = 0; i < N; ++i) {
        s.Gauss.MeanAffected[i] = meanAffected[i];
        s.Gauss.Log[i] = true;
        for (int j = 0; j < N; ++j) {
            const double rN = i == j ? 1.0 : rNormals[pair[i][j]];
            const double rA = i == j ? 1.0 : rAffected[pair[i][j]];
            s.Gauss.CovNormals[i][j] = rN * sdNormals[i] * sdNormals[j];
            s.Gauss.CovAffected[i][j] = rA * sdAffected[i] * sdAffected[j];
        }
    }
    return s;
}

// The second-trimester trisomy 21 model of the default database (OsTests 60
// and its marginals 1 and 3): AFP, HCG, uE3, Inh.
inline constexpr std::array<double, 4> QuadMeanAffected{-0.1308, 0.3118, -0.1549, 0.3384};
inline constexpr std::array<double, 4> QuadSDNormals{0.1417, 0.2279, 0.1284, 0.2078};
inline constexpr std::array<double, 4> QuadSDAffected{0.1416, 0.2397, 0.137, 0.2679};
inline constexpr std::array<double, 6> QuadRNormals{0.134, 0.247, -0.101, 0.19, 0.423, -0.108};
inline constexpr std::array<double, 6> QuadRAffected{0.172, -0.029, -0.401, 0.166, 0.415, -0.318};

template <int N>
TLRParamsK<N> QuadModel() {
    std::array<TTestAnalyte, N> a{};
    std::array<double, N> m{}, sn{}, sa{};
    const TTestAnalyte order[] = {TTestAnalyte::AFP, TTestAnalyte::HCG, TTestAnalyte::uE3, TTestAnalyte::Inh};
    for (int i = 0; i < N; ++i) {
        a[i] = order[i];
        m[i] = QuadMeanAffected[i];
        sn[i] = QuadSDNormals[i];
        sa[i] = QuadSDAffected[i];
    }
    return GaussianSet<N>(a, m, sn, sa, QuadRNormals, QuadRAffected);
}

// A one-analyte set narrowed to 32-bit floats, as loading does.
inline TLRParams1 OneAnalyteSet(TTestAnalyte analyte, double meanAffected, double meanNormals, double sdAffected,
                                double sdNormals, bool log = true) {
    TLRParams1 s;
    s.MeanAffected = static_cast<float>(meanAffected);
    s.MeanNormals = static_cast<float>(meanNormals);
    s.SDAffected = static_cast<float>(sdAffected);
    s.SDNormals = static_cast<float>(sdNormals);
    s.Log = log;
    s.Analyte = analyte;
    s.Usable = true;
    return s;
}

} // namespace ossira5::test
