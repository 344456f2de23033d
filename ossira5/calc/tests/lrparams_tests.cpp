// Parameter sets from risk-test rows, MoM limits and truncation.
#include "calcdb.h"
#include "calcsettings.h"

#include "calc/lrparams.h"
#include "db/dberror.h"

#include <cmath>

namespace ossira5 {
namespace {

using platform::db::Table;

// For two normal curves with different SDs the likelihood ratio turns round at one log10 MoM, so
// beyond that point a more extreme MoM would move the ratio back. TurningPoint takes affected
// mean, unaffected mean, affected SD, unaffected SD: 0.3 × 0.04 / (0.04 - 0.09) = -0.24.
TEST(TruncationTest, TurningPointNarrowsTheConfiguredRange) {
    // Means 0 (unaffected) and 0.3 (affected), SDs 0.2 and 0.3: 10^-0.24.
    const std::optional<double> c = TurningPoint(0.3, 0.0, 0.3, 0.2);
    ASSERT_TRUE(c);
    EXPECT_NEAR(*c, 0.5754399373371568, 1e-12);
    const TMoMRange afp{0.3, 3.0};
    // 0.4 lies inside the configured 0.3 to 3.0 but below the turning point, so the turning point
    // itself comes back.
    EXPECT_DOUBLE_EQ(TruncateMoM(0.4, 0.3, 0.0, 0.3, 0.2, false, afp), *c); // minimum raised to 0.575
    EXPECT_DOUBLE_EQ(TruncateMoM(3.5, 0.3, 0.0, 0.3, 0.2, false, afp), 3.0); // maximum kept
    // The limit is applied to the plain MoM first; the flag then takes log10 of the limited value.
    EXPECT_DOUBLE_EQ(TruncateMoM(3.5, 0.3, 0.0, 0.3, 0.2, true, afp), std::log10(3.0));
    // A turning point above 1 lowers the maximum only (means 0 / -0.3).
    const double up = *TurningPoint(-0.3, 0.0, 0.3, 0.2);
    // Mirroring the affected mean moves the exponent from -0.24 to +0.24, hence the reciprocal,
    // about 1.738.
    EXPECT_NEAR(up, 1 / 0.5754399373371568, 1e-9);
    EXPECT_DOUBLE_EQ(TruncateMoM(2.5, -0.3, 0.0, 0.3, 0.2, false, afp), up);
    // The configured minimum still holds, because a turning point above 1 leaves the lower end
    // alone.
    EXPECT_DOUBLE_EQ(TruncateMoM(0.1, -0.3, 0.0, 0.3, 0.2, false, afp), 0.3);
}

// With equal SDs the log of the ratio is a straight line in the log MoM, and the turning point
// formula would divide by zero.
TEST(TruncationTest, EqualVariancesHaveNoTurningPoint) {
    EXPECT_FALSE(TurningPoint(0.3, 0.0, 0.2, 0.2));
    // The configured range alone applies here: 0.35 passes unchanged, whereas SDs of 0.3 and 0.2
    // would have raised it to 0.575.
    EXPECT_DOUBLE_EQ(TruncateMoM(0.35, 0.3, 0.0, 0.2, 0.2, false, TMoMRange{0.3, 3.0}), 0.35);
    EXPECT_DOUBLE_EQ(TruncateMoM(0.1, 0.3, 0.0, 0.2, 0.2, false, TMoMRange{0.3, 3.0}), 0.3);
    // Without a range the MoM is only transformed.
    EXPECT_DOUBLE_EQ(TruncateMoM(50.0, 0.3, 0.0, 0.3, 0.2, true, std::nullopt), std::log10(50.0));
}

// The limits depend on more than analyte and mode. FB gets 0.33 to 4.0 with the first-trimester
// set but 0.2 to 5.0 with the second, and NT for trisomy 21 gets a narrower range when it is the
// single analyte.
TEST(TruncationTest, LimitsOfEachAnalyteAndMode) {
    const TConfig s = test::RiskSettings();
    // The sums are marker bits: 8 + 32 + 128 is first-trimester FB, PAPP and NT; 1 + 16 + 4 is
    // AFP, second-trimester FB and uE3.
    const TMarkerSet first = TMarkerSet::fromValue(8 + 32 + 128);
    const TMarkerSet second = TMarkerSet::fromValue(1 + 16 + 4);
    struct Case {
        TTestAnalyte analyte;
        quint8 mode;
        int count;
        TMarkerSet markers;
        // Empty means that no limit is defined for the combination, as for Inh with trisomy 18, so
        // the MoM must stay untruncated.
        std::optional<TMoMRange> range;
    };
    const Case cases[] = {
        {TTestAnalyte::AFP, riskmode::T21, 3, second, TMoMRange{0.3, 3.0}},
        {TTestAnalyte::HCG, riskmode::T21, 3, second, TMoMRange{0.2, 5.0}},
        {TTestAnalyte::uE3, riskmode::T21, 3, second, TMoMRange{0.4, 2.5}},
        {TTestAnalyte::Inh, riskmode::T21, 4, second, TMoMRange{0.7, 2.5}},
        {TTestAnalyte::FB, riskmode::T21, 3, first, TMoMRange{0.33, 4.0}},
        {TTestAnalyte::FB, riskmode::T21, 3, second, TMoMRange{0.2, 5.0}},
        {TTestAnalyte::PAPP, riskmode::T21, 3, first, TMoMRange{0.2, 2.0}},
        {TTestAnalyte::NT, riskmode::T21, 3, first, TMoMRange{0.000001, 10.0}},
        {TTestAnalyte::NT, riskmode::T21, 1, first, TMoMRange{0.1, 2.0}},
        {TTestAnalyte::AFP, riskmode::T18, 3, second, TMoMRange{0.33, 2.0}},
        {TTestAnalyte::HCG, riskmode::T18, 2, second, TMoMRange{0.2, 2.5}},
        {TTestAnalyte::uE3, riskmode::T18, 3, second, TMoMRange{0.4, 1.5}},
        {TTestAnalyte::FB, riskmode::T18, 3, first, TMoMRange{0.1, 3.0}},
        {TTestAnalyte::PAPP, riskmode::T18, 3, first, TMoMRange{0.1, 3.0}},
        {TTestAnalyte::NT, riskmode::T18, 3, first, TMoMRange{0.1, 3.0}},
        {TTestAnalyte::Inh, riskmode::T18, 4, second, std::nullopt},
        {TTestAnalyte::None, riskmode::T21, 2, second, std::nullopt},
        {TTestAnalyte::AFP, riskmode::NTD, 1, second, TMoMRange{0.1, 10.0}},
    };
    for (const Case& c : cases) {
        const std::optional<TMoMRange> r = MoMLimitOf(c.analyte, c.mode, c.count, c.markers, s);
        // The assertion ends the test on a mismatch, so c.range is known to hold a value wherever
        // it is dereferenced below.
        ASSERT_EQ(r.has_value(), c.range.has_value()) << int(c.analyte) << " mode " << int(c.mode);
        if (r) {
            EXPECT_EQ(r->Min, c.range->Min) << int(c.analyte) << " mode " << int(c.mode);
            EXPECT_EQ(r->Max, c.range->Max) << int(c.analyte) << " mode " << int(c.mode);
        }
    }
}

TEST(TruncationTest, LikelihoodRatioLimitsByMode) {
    TConfig s = test::RiskSettings();
    // Raising only the trisomy 18 maximum shows that each mode reads its own limit: 25 is cut to
    // 20 for trisomy 21 but passes for trisomy 18.
    s.LRTruncT18Max = 30;
    EXPECT_EQ(TruncateLR(0.01, riskmode::T21, s), 0.05);
    EXPECT_EQ(TruncateLR(25, riskmode::T21, s), 20);
    EXPECT_EQ(TruncateLR(25, riskmode::T18, s), 25);
    EXPECT_EQ(TruncateLR(0.01, riskmode::NTD, s), 0.02);
    EXPECT_EQ(TruncateLR(60, riskmode::NTD, s), 50);
    EXPECT_EQ(TruncateLR(3, riskmode::T21, s), 3);
}

TEST(TruncationTest, PowerAndLogarithm) {
    EXPECT_EQ(PowerOf(0, 2), 0.0);
    // A negative base gives 0 even where the power exists mathematically (-8 to the power 1), so
    // callers get a number and not NaN.
    EXPECT_EQ(PowerOf(-8, 1), 0.0);
    EXPECT_NEAR(PowerOf(10, 0.8), 6.309573444801933, 1e-12);
    EXPECT_NEAR(Log10Of(1000), 3.0, 1e-15);
}

// Lookup ignores case and surrounding blanks, and NT_F2 also counts as NT. Empty or unknown names
// give None and raise no error.
TEST(TruncationTest, AnalyteNames) {
    EXPECT_EQ(TestAnalyteFromName(QStringLiteral("ue3")), TTestAnalyte::uE3);
    EXPECT_EQ(TestAnalyteFromName(QStringLiteral(" Inh ")), TTestAnalyte::Inh);
    EXPECT_EQ(TestAnalyteFromName(QStringLiteral("NT_F2")), TTestAnalyte::NT);
    EXPECT_EQ(TestAnalyteFromName(QStringLiteral("PAPP")), TTestAnalyte::PAPP);
    EXPECT_EQ(TestAnalyteFromName(QString()), TTestAnalyte::None);
    EXPECT_EQ(TestAnalyteFromName(QStringLiteral("XYZ")), TTestAnalyte::None);
}

// The loaders read the current row of the tests table, so each test adds its rows under an Index
// of its own and must locate that row before loading.
class LoadSetTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        create("OsTests");
        create("OsCalcs");
        tests.open();
        calcs.open();
        // Only the rows of this fixture.
        while (!tests.isEmpty()) {
            // Going to the first row before each deletion keeps the loop independent of where the
            // previous deletion left the cursor.
            tests.first();
            tests.deleteRecord();
        }
    }
    Table tests{&conn, QStringLiteral("TblTests"), QStringLiteral("OsTests")};
    Table calcs{&conn, QStringLiteral("TblCalcs"), QStringLiteral("OsCalcs")};
};

// Despite their names, the Cov columns hold correlations; the loader multiplies them by the two
// SDs of the pair. Columns left out of the row, such as Mean3Normals and Mean2Affected, load as 0.
TEST_F(LoadSetTest, GaussianLayoutWithCovariancesFromCorrelations) {
    add(tests, {{"Index", 90}, {"Methode", "2"}, {"NumberOfAnalytes", 3}, {"Analyte1", "HCG"}, {"Analyte2", "afp"},
                {"Analyte3", "NT"}, {"Log1", true}, {"Log2", false}, {"Log3", true},
                {"Mean1Normals", 0.01}, {"Mean2Normals", 0.02}, {"Mean1Affected", 0.3}, {"Mean3Affected", -0.2},
                {"StdDev1Normals", 0.1}, {"StdDev2Normals", 0.2}, {"StdDev3Normals", 0.4},
                {"StdDev1Affected", 0.3}, {"StdDev2Affected", 0.5}, {"StdDev3Affected", 0.2},
                {"Cov12Normals", 0.5}, {"Cov23Normals", -0.25}, {"Cov13Affected", 0.1},
                {"DiscrK1", 9.0}});
    ASSERT_TRUE(tests.locate(QStringLiteral("Index"), 90));
    TLRParams3 p;
    LoadLRParams3(tests, p);
    EXPECT_EQ(p.Methode, 2); // the Gaussian layout
    EXPECT_EQ(p.Analytes, (std::array<TTestAnalyte, 3>{TTestAnalyte::HCG, TTestAnalyte::AFP, TTestAnalyte::NT}));
    EXPECT_EQ(p.Gauss.Log, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(p.Gauss.MeanNormals, (TVektor3{0.01, 0.02, 0}));
    EXPECT_EQ(p.Gauss.MeanAffected, (TVektor3{0.3, 0, -0.2}));
    // 0.5 × 0.1 × 0.2 in both halves; -0.25 × 0.2 × 0.4; diagonal the variances.
    EXPECT_DOUBLE_EQ(p.Gauss.CovNormals[0][1], 0.01);
    // Only Cov12 is stored, so the loader has to mirror it for the matrix to be symmetric.
    EXPECT_DOUBLE_EQ(p.Gauss.CovNormals[1][0], 0.01);
    EXPECT_DOUBLE_EQ(p.Gauss.CovNormals[1][2], -0.02);
    EXPECT_DOUBLE_EQ(p.Gauss.CovNormals[2][1], -0.02);
    // Cov13Normals is null in the row, which means uncorrelated.
    EXPECT_EQ(p.Gauss.CovNormals[0][2], 0.0);
    EXPECT_DOUBLE_EQ(p.Gauss.CovNormals[2][2], 0.16);
    EXPECT_DOUBLE_EQ(p.Gauss.CovAffected[0][2], 0.1 * 0.3 * 0.2);
    EXPECT_DOUBLE_EQ(p.Gauss.CovAffected[1][1], 0.25);
    // The row does carry DiscrK1 9.0; Methode 2 selects the Gaussian fields, so K keeps its
    // initial 0.
    EXPECT_EQ(p.Discr.K[0], 0.0); // the other layout is not loaded
}

// Methode 0 selects the discriminant fields. Mean1Affected 4.0 is in the row only to show that the
// Gaussian part stays untouched.
TEST_F(LoadSetTest, DiscriminantLayout) {
    add(tests, {{"Index", 91}, {"Methode", "0"}, {"NumberOfAnalytes", 2}, {"Analyte1", "AFP"}, {"Analyte2", "HCG"},
                {"DiscrK1", -1.5}, {"DiscrK2", 2.5}, {"DiscrMeanAffected", 0.8}, {"DiscrStdDevAffected", 0.9},
                {"DiscrStdDevNormals", 1.1}, {"DiscrMeanNormals", 7.0}, {"Mean1Affected", 4.0}});
    ASSERT_TRUE(tests.locate(QStringLiteral("Index"), 91));
    TLRParams2 p;
    LoadLRParams2(tests, p);
    EXPECT_EQ(p.Methode, 0);
    EXPECT_EQ(p.Discr.K, (std::array<double, 2>{-1.5, 2.5}));
    EXPECT_EQ(p.Discr.MeanAffected, 0.8);
    EXPECT_EQ(p.Discr.SDAffected, 0.9);
    EXPECT_EQ(p.Discr.SDNormals, 1.1);
    EXPECT_EQ(p.Gauss.MeanAffected[0], 0.0);
}

// Text that is not a number must raise a conversion error, while a null Methode is no error and
// merely gives a result that tests false.
TEST_F(LoadSetTest, MethodeThatIsNotANumberIsReported) {
    add(tests, {{"Index", 92}, {"Methode", "x"}, {"NumberOfAnalytes", 2}});
    add(tests, {{"Index", 93}, {"NumberOfAnalytes", 2}});
    ASSERT_TRUE(tests.locate(QStringLiteral("Index"), 92));
    TLRParams2 p;
    try {
        LoadLRParams2(tests, p);
        // Without this line a loader that did not throw would let the test pass unnoticed.
        FAIL() << "no error";
    } catch (const platform::db::DbError& e) {
        EXPECT_EQ(e.code(), platform::db::ErrConversion);
        // The error has to name the Index of the faulty row so that it can be found in the table.
        EXPECT_TRUE(e.operation().contains(QLatin1String("92")));
    }
    ASSERT_TRUE(tests.locate(QStringLiteral("Index"), 93));
    EXPECT_FALSE(TestMethode(tests));
}

// With a gestational age of 0 the affected mean comes from the test row. With an age given, it is
// computed from the quadratic K1 to K3 of a calcs row chosen by mode.
TEST_F(LoadSetTest, OneAnalyteSetWithGestationalMean) {
    add(tests, {{"Index", 94}, {"Methode", "1"}, {"NumberOfAnalytes", 1}, {"Analyte1", "AFP"}, {"Log1", true},
                {"Mean1Normals", 0.001}, {"Mean1Affected", 0.6466}, {"StdDev1Normals", 0.2116},
                {"StdDev1Affected", 0.25}});
    add(calcs, {{"Calc_ID", 58}, {"K1", 0.0001}, {"K2", -0.01}, {"K3", 0.9}});
    ASSERT_TRUE(tests.locate(QStringLiteral("Index"), 94));
    TLRParams1 p;
    EXPECT_TRUE(LoadLRParams1(riskmode::NTD, 0, tests, calcs, p));
    // The expected values need the f suffix: 0.6466 as a double differs from its 32-bit rounding,
    // and the exact comparison would fail.
    EXPECT_EQ(p.MeanAffected, 0.6466f); // narrowed to 32 bits
    EXPECT_EQ(p.MeanNormals, 0.001f);
    EXPECT_EQ(p.SDNormals, 0.2116f);
    EXPECT_EQ(p.SDAffected, 0.25f);
    EXPECT_TRUE(p.Log);
    EXPECT_EQ(p.Analyte, TTestAnalyte::AFP);
    // At 112 days: 0.0001 × 112² - 0.01 × 112 + 0.9 (row 58 for NTD).
    EXPECT_TRUE(LoadLRParams1(riskmode::NTD, 112, tests, calcs, p));
    // 1.2544 - 1.12 + 0.9 = 1.0344, worked out in double and narrowed only at the end, which
    // replaces the row's 0.6466.
    EXPECT_EQ(p.MeanAffected, static_cast<float>(0.0001 * 112 * 112 - 0.01 * 112 + 0.9));
    // Row 57 (trisomy 21) is missing: the set cannot be used.
    EXPECT_FALSE(LoadLRParams1(riskmode::T21, 112, tests, calcs, p));
    // p still holds the set loaded just before, so a failed load must itself mark it unusable.
    EXPECT_FALSE(p.Usable);
}

} // namespace
} // namespace ossira5
