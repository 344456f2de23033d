// Maternal-age risks of trisomy 21 and 18 on plain values.
//
// Expected figures: reference_figures.py (the published formula p = K1 +
// exp(K2 + K3 (age - 0.5)), odds (1 - p) / p, with the default constants of
// OsCalcs 27, 37 and 60), or worked by hand where the comment says so.
#include "calcsettings.h"
#include "riskparams.h"

#include "calc/calcglobals.h"
#include "calc/maternalagerisk.h"

#include <gtest/gtest.h>
#include <cmath>

namespace ossira5 {
namespace {

class AgeRiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings = Settings;
        Settings = test::RiskSettings();
        Params = TParams{};
        test::SetDefaultAgeParams(Params);
        RiskAtDelivery = 1;
    }
    void TearDown() override {
        Settings = savedSettings;
        Params = TParams{};
        RiskAtDelivery = 0;
    }
    TParamRec& age(int k) { return Params[analyte::Age][k]; }
    TConfig savedSettings;
};

TEST_F(AgeRiskTest, TermRiskFollowsTheFormulaWithTheAgeLimits) {
    struct Case {
        double age;
        double n;
    };
    // Age 16 is taken as 17 and 52 as 50 (the warning limits); 0 stays 0.
    const Case cases[] = {{0, 1593.7011},  {16, 1569.0447}, {17, 1569.0447}, {20, 1536.5002},
                          {25, 1378.6749}, {30, 964.5194},  {35, 427.2868},  {40, 127.8040},
                          {45, 31.8415},   {50, 6.9843},    {52, 6.9843}};
    for (const Case& c : cases)
        EXPECT_NEAR(AgeRiskT21AtTerm(c.age), c.n, 1e-3) << "age " << c.age;
}

TEST_F(AgeRiskTest, GestationalRatiosAreThoseOfTheAdjustment) {
    // The published prevalence ratios at 10, 12, 14, 16 and 20 weeks.
    struct Case {
        int weeks;
        double ratio;
    };
    const Case cases[] = {{10, 1.5535}, {12, 1.4290}, {14, 1.3398}, {16, 1.2728}, {20, 1.1793}};
    for (const Case& c : cases)
        EXPECT_NEAR(AdjustRiskToGA(7 * c.weeks, 0.001) / 0.001, c.ratio, 1e-4) << c.weeks << " weeks";
}

TEST_F(AgeRiskTest, AdjustmentLeavesImpossibleInputsUnchanged) {
    EXPECT_EQ(AdjustRiskToGA(0, 0.002), 0.002);
    EXPECT_EQ(AdjustRiskToGA(84, 0.0), 0.0);
    EXPECT_EQ(AdjustRiskToGA(84, 1.5), 1.5);
    EXPECT_GT(AdjustRiskToGA(84, 1.0), 1.0); // 1 itself is adjusted
}

TEST_F(AgeRiskTest, RiskAtSamplingDate) {
    RiskAtDelivery = 0;
    EXPECT_NEAR(CalcAgeRiskT21(84, false, 35), 298.7023, 1e-3);
    EXPECT_NEAR(CalcAgeRiskT21(112, false, 35), 335.4846, 1e-3);
}

TEST_F(AgeRiskTest, AtTermTheTwoRoutinesAgree) {
    for (double a : {18.0, 27.5, 35.0, 44.0})
        EXPECT_DOUBLE_EQ(CalcAgeRiskT21(110, false, a), AgeRiskT21AtTerm(a));
}

TEST_F(AgeRiskTest, PreviousT21IncrementByGestationalAge) {
    age(kind::PrevT21AtDelivery).K1 = 0.001;
    age(kind::PrevT21GA98to160).K1 = 0.002;
    age(kind::PrevT21GA56to97).K1 = 0.003;
    RiskAtDelivery = 0;
    struct Case {
        int ga;
        double increment;
    };
    const Case cases[] = {{55, 0}, {56, 0.003}, {97, 0.003}, {98, 0.002}, {160, 0.002}, {161, 0}};
    for (const Case& c : cases) {
        const double p = AdjustRiskToGA(c.ga, 0.000627 + std::exp(-16.2395 + 0.286 * 29.5));
        EXPECT_NEAR(CalcAgeRiskT21(c.ga, true, 30), (1 - (p + c.increment)) / (p + c.increment), 1e-9)
            << "GA " << c.ga;
    }
    RiskAtDelivery = 1;
    const double p = 0.000627 + std::exp(-16.2395 + 0.286 * 29.5);
    EXPECT_NEAR(CalcAgeRiskT21(130, true, 30), (1 - (p + 0.001)) / (p + 0.001), 1e-9);
}

TEST_F(AgeRiskTest, SimpleAdjustmentDividesTheOddsAndLeavesT18Alone) {
    age(kind::SimpleAdjustDivisor).K1 = 1.25;
    age(kind::PrevT21AtDelivery).K1 = 0.01; // not applied with the simple adjustment
    const double t18Before = CalcAgeRiskT18(84, false, 35);
    Settings.SimpleAdjustment = true;
    const double p = 0.000627 + std::exp(-16.2395 + 0.286 * 34.5);
    EXPECT_NEAR(CalcAgeRiskT21(84, true, 35), (1 - p) / (p * 1.25), 1e-9);
    EXPECT_EQ(CalcAgeRiskT18(84, false, 35), t18Before);
}

TEST_F(AgeRiskTest, Trisomy18Risks) {
    EXPECT_NEAR(AgeRiskT18AtTerm(35), 3425.2942, 1e-3);
    // At the sampling date: the T21 term probability over the polynomial (by hand).
    age(kind::T18GAPolynomial) = TParamRec{0.0001, -0.02, 2.0, 0, false};
    RiskAtDelivery = 0;
    const double p = (0.000627 + std::exp(-16.2395 + 0.286 * 34.5)) / (0.0001 * 84 * 84 - 0.02 * 84 + 2.0);
    EXPECT_NEAR(CalcAgeRiskT18(84, false, 35), (1 - p) / p, 1e-9);
    age(kind::PrevT18GA56to97).K1 = 0.004;
    EXPECT_NEAR(CalcAgeRiskT18(84, true, 35), (1 - (p + 0.004)) / (p + 0.004), 1e-9);
}

TEST_F(AgeRiskTest, Trisomy18AtTermWithAPreviousT18PregnancyKeepsTheRatio) {
    // At term the T18 prior is p(age) x ratio (kind 14) plus the increment
    // (kind 20); without an increment a previous T18 pregnancy changes nothing.
    // At 35.6 years p(age) gives the T21 risk 1:375.7; the ratio 0.125 makes
    // the T18 risk about eight times lower, never equal to the T21 risk.
    const double pT21 = 0.000627 + std::exp(-16.2395 + 0.286 * 35.1);
    struct Case {
        bool prev;
        double increment;
        double expectedP;
    };
    const Case cases[] = {{false, 0, pT21 * 0.125},
                          {true, 0, pT21 * 0.125},
                          {false, 0.002, pT21 * 0.125},
                          {true, 0.002, pT21 * 0.125 + 0.002}};
    for (const Case& c : cases) {
        age(kind::PrevT18AtDelivery).K1 = c.increment;
        const double n = CalcAgeRiskT18(120, c.prev, 35.6);
        EXPECT_NEAR(n, (1 - c.expectedP) / c.expectedP, 1e-6) << "prev " << c.prev << " increment " << c.increment;
        if (c.increment == 0) {
            EXPECT_NEAR(n, AgeRiskT18AtTerm(35.6), 1e-6);
            EXPECT_GT(n, 7 * AgeRiskT21AtTerm(35.6));
        }
    }
    age(kind::T18T21Ratio).Missing = true;
    EXPECT_EQ(CalcAgeRiskT18(120, true, 35.6), 0.0);
}

TEST_F(AgeRiskTest, MissingConstantsGiveNoRisk) {
    RiskAtDelivery = 0;
    age(kind::PrevT21GA56to97).K1 = 0.003; // an increment alone must not make a risk
    age(kind::T21GAAdjust).Missing = true;
    EXPECT_EQ(CalcAgeRiskT21(84, true, 35), 0.0);
    age(kind::T18GAPolynomial).Missing = true;
    EXPECT_EQ(CalcAgeRiskT18(84, false, 35), 0.0);
    RiskAtDelivery = 1;
    age(kind::T18T21Ratio).Missing = true;
    EXPECT_EQ(AgeRiskT18AtTerm(35), 0.0);
    Settings.SimpleAdjustment = true;
    age(kind::SimpleAdjustDivisor).Missing = true;
    EXPECT_EQ(CalcAgeRiskT21(84, false, 35), 0.0);
    Settings.SimpleAdjustment = false;
    age(kind::AgeFormula).Missing = true;
    EXPECT_EQ(AgeRiskT21AtTerm(35), 0.0);
    EXPECT_EQ(CalcAgeRiskT21(84, true, 35), 0.0);
}

TEST_F(AgeRiskTest, AProbabilityOfZeroGivesNoRisk) {
    age(kind::AgeFormula) = TParamRec{0, -2000, 0, 0, false}; // exp underflows to 0
    EXPECT_EQ(AgeRiskT21AtTerm(35), 0.0);
    EXPECT_EQ(RiskFromProbability(0.0), 0.0);
    EXPECT_EQ(RiskFromProbability(1.2), 0.0);
    EXPECT_EQ(RiskFromProbability(0.2), 4.0);
}

} // namespace
} // namespace ossira5
