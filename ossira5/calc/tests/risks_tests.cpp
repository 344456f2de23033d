// Likelihood-ratio risks, the posterior risk, the NT likelihood ratio, the
// NTD combination, the method text and the corresponding age, on plain values.
//
// Expected figures: reference_figures.py (published model parameters of the
// default database; Gaussian densities by Cholesky factorisation; the
// one-analyte sets narrowed to 32-bit floats) or worked by hand.
#include "calcsettings.h"
#include "lrsets.h"
#include "riskparams.h"

#include "calc/riskrounding.h"
#include "calc/risks.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

using test::QuadModel;

class RiskFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings = Settings;
        Settings = test::RiskSettings();
        AvailableMarkers = TMarkerSet::fromValue(71); // AFP, HCG, uE3, Inh
    }
    void TearDown() override {
        Settings = savedSettings;
        AvailableMarkers = TMarkerSet();
        Params = TParams{};
    }
    TConfig savedSettings;
};

TEST_F(RiskFunctionTest, GaussianRisksForOneToFourAnalytes) {
    struct Case {
        std::array<double, 4> moms;
        qint32 quad, triple, dbl;
        qint32 single; // AFP alone
    };
    // Prior 1:250. The last row reaches the ratio's lower limit 0.05 (250 / 0.05).
    const Case cases[] = {{{0.75, 2.1, 0.7, 1.9}, 35, 39, 54, 170},
                          {{1.0, 1.0, 1.0, 1.0}, 2661, 1474, 1200, 383},
                          {{1.2, 0.6, 1.3, 0.8}, 5000, 5000, 5000, 642}};
    const TLRParams1 afp = test::OneAnalyteSet(TTestAnalyte::AFP, -0.1308, 0, 0.1416, 0.1417);
    for (const Case& c : cases) {
        const auto& m = c.moms;
        EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 250.0, m, QuadModel<4>()), c.quad) << m[0];
        EXPECT_EQ(RiskFromMoMs<3>(riskmode::T21, 250.0, {m[0], m[1], m[2]}, QuadModel<3>()), c.triple) << m[0];
        EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, 250.0, {m[0], m[1]}, QuadModel<2>()), c.dbl) << m[0];
        EXPECT_EQ(ToNearest(RiskFromMoMs1(riskmode::T21, 250.0, m[0], afp)), c.single) << m[0];
    }
    EXPECT_NEAR(RiskFromMoMs1(riskmode::T21, 250.0, 0.75, afp), 169.50843601831696, 1e-6);
}

TEST_F(RiskFunctionTest, TheRatioIsTruncatedButTheGaussianRiskIsNotClamped) {
    // The ratio 4377 is cut to 20: 300 / 20 = 15, not raised to the MaxRisk 50.
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 300.0, {0.3, 5.0, 0.4, 2.5}, QuadModel<4>()), 15);
    // The ratio 1.4e-5 is raised to 0.05: 300 / 0.05.
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 300.0, {3.0, 0.2, 2.5, 0.7}, QuadModel<4>()), 6000);
    // MoMs beyond the limits count as the limits.
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 300.0, {0.1, 9.0, 0.2, 4.0}, QuadModel<4>()), 15);
    // Beyond the 32-bit range.
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 1e12, {3.0, 0.2, 2.5, 0.7}, QuadModel<4>()), 2147483647);
}

TEST_F(RiskFunctionTest, MoMLimitsFollowTheSetsOwnAnalytes) {
    // Two independent analytes, affected means 0.3, all SDs 0.2 (no turning
    // point): the ratio grows with the first MoM.
    const auto set = [](TTestAnalyte first, TTestAnalyte second) {
        return test::GaussianSet<2>({first, second}, {0.3, 0.3}, {0.2, 0.2}, {0.2, 0.2}, {}, {});
    };
    // hCG listed first: position 1 takes the hCG limits (0.2 .. 5.0), so an
    // hCG MoM of 4 is not cut to the AFP maximum of 3; listed as AFP it is.
    const TLRParams2 hcgFirst = set(TTestAnalyte::HCG, TTestAnalyte::AFP);
    EXPECT_NE(RiskFromMoMs<2>(riskmode::T21, 250.0, {3.0, 1.0}, hcgFirst),
              RiskFromMoMs<2>(riskmode::T21, 250.0, {4.0, 1.0}, hcgFirst));
    const TLRParams2 afpFirst = set(TTestAnalyte::AFP, TTestAnalyte::HCG);
    EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, 250.0, {3.0, 1.0}, afpFirst),
              RiskFromMoMs<2>(riskmode::T21, 250.0, {4.0, 1.0}, afpFirst));
    // Inhibin has no trisomy 18 limits: not truncated for T18, cut at 2.5 for T21.
    const TLRParams2 inh = set(TTestAnalyte::Inh, TTestAnalyte::AFP);
    EXPECT_NE(RiskFromMoMs<2>(riskmode::T18, 250.0, {2.6, 1.0}, inh),
              RiskFromMoMs<2>(riskmode::T18, 250.0, {3.0, 1.0}, inh));
    EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, 250.0, {2.6, 1.0}, inh),
              RiskFromMoMs<2>(riskmode::T21, 250.0, {3.0, 1.0}, inh));
}

TEST_F(RiskFunctionTest, InvalidInputsGiveNoRisk) {
    const TLRParams4 quad = QuadModel<4>();
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 250.0, {0.0000009, 1, 1, 1}, quad), 0);
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 250.0, {1, 1, 1, -1}, quad), 0);
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 0.0, {1, 1, 1, 1}, quad), 0);
    // A negative prior is no prior: not the risk "1 in 1".
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, -250.0, {1, 1, 1, 1}, quad), 0);
    EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, -1.0, {0.75, 2.1}, QuadModel<2>()), 0);
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::NTD, 250.0, {1, 1, 1, 1}, quad), 0);
    EXPECT_NE(RiskFromMoMs<4>(riskmode::T21, 250.0, {0.000001, 1, 1, 1}, quad), 0);
    // No unaffected density (a singular covariance): no risk, no fault.
    TLRParams4 singular = quad;
    singular.Gauss.CovNormals[1] = singular.Gauss.CovNormals[0];
    EXPECT_EQ(RiskFromMoMs<4>(riskmode::T21, 250.0, {1, 1, 1, 1}, singular), 0);
    // One analyte: zero SD, unloaded set, zero prior.
    TLRParams1 afp = test::OneAnalyteSet(TTestAnalyte::AFP, -0.1308, 0, 0.1416, 0.1417);
    EXPECT_EQ(RiskFromMoMs1(riskmode::T21, 0.0, 1.0, afp), 0.0);
    EXPECT_EQ(RiskFromMoMs1(riskmode::T21, -250.0, 1.0, afp), 0.0);
    EXPECT_EQ(RiskFromMoMs1(riskmode::NTD, -0.001, 1.0, afp), 0.0);
    EXPECT_EQ(RiskFromMoMs1(riskmode::T21, 250.0, 0.0, afp), 0.0);
    afp.Usable = false;
    EXPECT_EQ(RiskFromMoMs1(riskmode::T21, 250.0, 1.0, afp), 0.0);
    afp.Usable = true;
    afp.SDNormals = 0;
    EXPECT_EQ(RiskFromMoMs1(riskmode::T21, 250.0, 1.0, afp), 0.0);
}

TEST_F(RiskFunctionTest, NTDPriorProbabilityOfZeroGivesNoRisk) {
    const TLRParams1 ntd = test::OneAnalyteSet(TTestAnalyte::AFP, 0.5686, 0, 0.2116, 0.2116);
    EXPECT_EQ(RiskFromMoMs1(riskmode::NTD, 0.0, 2.5, ntd), 0.0);
    // Equal SDs: LR = exp((x·ma - ma²/2) / s²) at x = log10 2.5 (by hand),
    // within the NTD ratio limits 0.02 .. 50; risk = 1 / (0.001 LR).
    const double x = std::log10(2.5);
    const double ma = static_cast<float>(0.5686), s = static_cast<float>(0.2116);
    const double lr = std::exp((x * ma - ma * ma / 2) / (s * s));
    EXPECT_NEAR(RiskFromMoMs1(riskmode::NTD, 0.001, 2.5, ntd), 1 / (0.001 * lr), 1e-6);
}

TEST_F(RiskFunctionTest, DiscriminantModel) {
    TLRParams2 set;
    set.Methode = 0;
    set.Discr.K = {1.0, 1.0};
    set.Discr.MeanAffected = 0.5;
    set.Discr.SDAffected = 0.3;
    set.Discr.SDNormals = 0.4;
    struct Case {
        double mom1, mom2;
        qint32 n;
    };
    // Prior 1:300. (10, 10) has its score capped at 0.5 / (1 - 0.75²): 1 / q
    // = 38.6, so MaxRisk 50 (without the cap 225); (0.5, 0.5) gives 61541,
    // so MinRisk 10000. No MoM truncation: (1e-6, 1) is a valid score.
    const Case cases[] = {{2.0, 1.5, 111}, {1.0, 1.0, 900}, {10.0, 10.0, 50}, {0.5, 0.5, 10000}};
    for (const Case& c : cases)
        EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, 300.0, {c.mom1, c.mom2}, set), c.n) << c.mom1;

    // A neutral score (K 0, equal SDs, mean 0): the posterior is the prior.
    TLRParams2 neutral;
    neutral.Methode = 0;
    neutral.Discr.SDAffected = neutral.Discr.SDNormals = 1.0;
    const struct {
        double prior;
        qint32 n;
    } priors[] = {{242.5, 242}, {243.5, 244}, {30.0, 50}, {20000.0, 10000}};
    for (const auto& p : priors)
        EXPECT_EQ(RiskFromMoMs<2>(riskmode::T21, p.prior, {1.0, 1.0}, neutral), p.n) << p.prior;
    Settings.T18MaxRisk = 100;
    EXPECT_EQ(RiskFromMoMs<2>(riskmode::T18, 60.0, {1.0, 1.0}, neutral), 100);
}

TEST_F(RiskFunctionTest, PosteriorRisk) {
    struct Case {
        qint32 n;
        double lr;
        qint32 expected;
    };
    const Case cases[] = {{300, 10, 31},  {251, 0.5, 501}, {0, 2, 0},   {1, 5, 1},
                          {300, 0, 0},    {-3, 2, 0},      {6, 2, 3},   {4, 2, 3}, // 2.5 -> 2, 1.5 -> 2
                          {2000000000, 0.5, 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(PosteriorRisk(c.n, c.lr), c.expected) << c.n << " " << c.lr;
}

TEST_F(RiskFunctionTest, NTLikelihoodRatioOfTheSequentialRisk) {
    // The NT-alone set of the default database; the range is the T21 AFP
    // range 0.3 .. 3.0, raised to the turning point 0.7017.
    const TLRParams1 nt = test::OneAnalyteSet(TTestAnalyte::NT, 0.3121055, 0, 0.2313, 0.1329);
    struct Case {
        double mom, lr;
    };
    const Case cases[] = {{1.8, 3.5268478455084264}, {0.9, 0.1842002005296095}, {0.2, 0.14761080927409342},
                          {4.0, 280.26039463092997}};
    for (const Case& c : cases)
        EXPECT_NEAR(NTLikelihoodRatio(c.mom, nt) / c.lr, 1.0, 1e-9) << c.mom;
    EXPECT_EQ(NTLikelihoodRatio(0.0, nt), 0.0);
    T18LRSet1 = nt;
    EXPECT_DOUBLE_EQ(NTLikelihoodRatioT18(1.8), NTLikelihoodRatio(1.8, nt));
    T18LRSet1 = TLRParams1{};
    EXPECT_EQ(NTLikelihoodRatioT18(1.8), 0.0);
}

TEST_F(RiskFunctionTest, NTDCombination) {
    struct Case {
        double r1, r2;
        qint32 n;
    };
    const Case cases[] = {{2000, 3000, 1200}, {0, 3000, 3000}, {2000, 0, 0}, {0.4, 0.6, 1}, {0, 0.3, 1}, {0, 2.5, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CombineNTDRisks(c.r1, c.r2), c.n) << c.r1 << " " << c.r2;
}

TEST_F(RiskFunctionTest, MethodText) {
    EXPECT_EQ(RiskMethodText(120, {"AFP", "HCG", "UE3", ""}), QStringLiteral("AFP - HCG - UE3"));
    EXPECT_EQ(RiskMethodText(120, {"FB", " ", "NT", ""}), QStringLiteral("FB - NT"));
    EXPECT_EQ(RiskMethodText(0, {"AFP", "HCG", "", ""}), QString());
}

TEST_F(RiskFunctionTest, CorrespondingAge) {
    test::SetDefaultAgeParams(Params);
    struct Case {
        qint32 n;
        double age;
    };
    // The term risks of reference_figures.py: 35 -> 427.29, 20 -> 1536.5,
    // 50 and above -> 6.98; 34.5 -> 473.5 and 35.5 -> 384.0 (half years).
    const Case cases[] = {{427, 35}, {474, 34.5}, {384, 35.5}, {1536, 20}, {5000, 20}, {7, 50}, {2, 50}, {1520, 21}};
    for (const Case& c : cases)
        EXPECT_EQ(AgeForRisk(c.n), c.age) << c.n;
    EXPECT_EQ(AgeForRisk(0), 0.0);
    Params[analyte::Age][kind::AgeFormula].Missing = true;
    EXPECT_EQ(AgeForRisk(427), 0.0);
}

} // namespace
} // namespace ossira5
