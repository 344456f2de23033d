// The risk update routines on the record rows of a real database, with the
// first-trimester models of the default database written as test rows here.
//
// Expected figures: reference_figures.py, first_trimester_figures() and
// ntd_figures() (Gaussian densities by Cholesky factorisation, limits and
// rounding as the calculation's rules give them), or worked by hand.
#include "calcdb.h"
#include "calcsettings.h"
#include "riskparams.h"

#include "calc/calcglobals.h"
#include "calc/lrparams.h"
#include "calc/maternalagerisk.h"
#include "calc/riskupdates.h"

#include <deque>

namespace ossira5 {
namespace {

using platform::db::Table;

// One row for the tests table, filled in by addTest. The vectors run in parallel by analyte, and
// addTest indexes them without a check, so each needs at least as many entries as analytes.
struct TTestRowSpec {
    int index;
    QVariant methode;
    std::vector<const char*> analytes;
    std::vector<double> meanAffected, sdNormals, sdAffected;
    // Pairs left out stay 0, meaning uncorrelated. A two-analyte row gives just its first pair,
    // such as {0.22}.
    std::array<double, 3> rNormals{}, rAffected{}; // pairs 12, 13, 23
};

// Holds one open record per patient table plus test rows written by hand, so a test changes one
// value, calls an update routine and reads the result back through at(). The routines also read
// and change globals, which SetUp and TearDown set and reset.
class RiskRowTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        for (const char* t : {"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks", "OsTests", "OsCalcs"})
            create(t);
        for (Table* t : {&patient, &preg, &mark, &scan, &risk, &tests, &calcs})
            t->open();
        // Empties both tables so that a lookup by Index or Calc_ID can meet only rows added by the
        // test itself. Each deletion shortens the table, so the loop starts again from the first
        // row until none is left.
        for (Table* t : {&tests, &calcs})
            while (!t->isEmpty()) {
                t->first();
                t->deleteRecord();
            }
        // Must come before the next line replaces Settings, since TearDown puts this copy back.
        saved = Settings;
        Settings = test::RiskSettings();
        Params = TParams{};
        test::SetDefaultAgeParams(Params);
        ProtocolMarkers = TMarkerSet::fromValue(255);
        RiskAtDelivery = 1;

        // The first-trimester models of the default database (OsTests 4, 2, 50; 14, 12, 51).
        const std::vector<double> ma{0.15272, -0.3338, 0.3121055}, sn{0.195, 0.2495, 0.1329},
            sa{0.2069, 0.2802, 0.2313};
        // Rows 2 and 50 reuse the figures of row 4. The joint calculation and the double test
        // followed by NT therefore differ only through the two correlations with NT, which rows 2
        // and 50 cannot hold.
        addTest({4, "1", {"FB", "PAPP", "NT"}, ma, sn, sa, {0.22, -0.082, -0.056}, {0.128, -0.082, -0.151}});
        addTest({2, "1", {"FB", "PAPP"}, {ma[0], ma[1]}, {sn[0], sn[1]}, {sa[0], sa[1]}, {0.22}, {0.128}});
        addTest({50, "1", {"NT"}, {ma[2]}, {sn[2]}, {sa[2]}});
        const std::vector<double> ma18{-0.429, -0.5541, 0.2977}, sn18{0.2127, 0.3127, 0.1325},
            sa18{0.3259, 0.2309, 0.2943};
        // No correlations are given here, so the joint ratio is the product of the ratios of rows
        // 12 and 51. That is why the joint and the sequential tests both expect 5895.
        addTest({14, "1", {"FB", "PAPP", "NT"}, ma18, sn18, sa18});
        addTest({12, "1", {"FB", "PAPP"}, {ma18[0], ma18[1]}, {sn18[0], sn18[1]}, {sa18[0], sa18[1]}});
        addTest({51, "1", {"NT"}, {ma18[2]}, {sn18[2]}, {sa18[2]}});

        add(patient, {{"LastName", "Test"}, {"Race_ID", 1}});
        add(preg, {{"Pat_ID", 1}, {"GASample", 84}, {"GAMethod_ID", 4}, {"AgeDelivery", 35.0}});
        add(mark, {{"PatPreg_ID", 1}, {"FBCorrMoM", 2.0}, {"PAPPCorrMoM", 0.45}});
        add(scan, {{"PatPreg_ID", 1}, {"NTCorrMoM", 1.6}, {"NTMax", 1.9}, {"CRL1", 62.0}, {"Nasal1", -1}});
        // The priors 1:200 and 1:2000 are written directly and are not derived from the age of 35,
        // for which UpdateAgeRisk gives 427.2868. Round priors keep the expected figures easy to
        // check by hand.
        add(risk, {{"PatPreg_ID", 1}, {"AgeRisk", 200.0}, {"AgeRiskT18", 2000.0}});
        for (Table* t : {&patient, &preg, &mark, &scan, &risk})
            t->first();
        // The risk record stays in edit state for the whole test, and setRow leaves it so. The
        // other tables are edited and posted one change at a time.
        risk.edit();
    }
    // These globals outlive the fixture, so a value left here would reach the next test in the
    // same process.
    void TearDown() override {
        Settings = saved;
        Params = TParams{};
        AvailableMarkers = ProtocolMarkers = TMarkerSet();
        RiskAtDelivery = 0;
    }

    // Writes one model row. At most four analytes fit the name table, and covariance columns exist
    // for the first three only.
    void addTest(const TTestRowSpec& s) {
        test::Columns c{{"Index", s.index}, {"Methode", s.methode},
                        {"NumberOfAnalytes", static_cast<int>(s.analytes.size())}};
        static const char* const names[4][6] = {
            {"Analyte1", "Log1", "Mean1Normals", "Mean1Affected", "StdDev1Normals", "StdDev1Affected"},
            {"Analyte2", "Log2", "Mean2Normals", "Mean2Affected", "StdDev2Normals", "StdDev2Affected"},
            {"Analyte3", "Log3", "Mean3Normals", "Mean3Affected", "StdDev3Normals", "StdDev3Affected"},
            {"Analyte4", "Log4", "Mean4Normals", "Mean4Affected", "StdDev4Normals", "StdDev4Affected"}};
        for (size_t i = 0; i < s.analytes.size(); ++i) {
            c.push_back({names[i][0], s.analytes[i]});
            c.push_back({names[i][1], true});
            // The normal mean is 0 because the log of a MoM of 1 is 0; the affected means and
            // deviations are on the same log scale.
            c.push_back({names[i][2], 0.0});
            c.push_back({names[i][3], s.meanAffected[i]});
            c.push_back({names[i][4], s.sdNormals[i]});
            c.push_back({names[i][5], s.sdAffected[i]});
        }
        const char* pairs[] = {"Cov12", "Cov13", "Cov23"};
        // A deque keeps earlier strings in place when it grows, so pointers from c_str() stay
        // valid. A vector could move them, and short strings would then change address.
        static std::deque<std::string> keep; // column names outlive the call
        for (int i = 0; i < 3; ++i) {
            keep.push_back(std::string(pairs[i]) + "Normals");
            c.push_back({keep.back().c_str(), s.rNormals[i]});
            keep.push_back(std::string(pairs[i]) + "Affected");
            c.push_back({keep.back().c_str(), s.rAffected[i]});
        }
        add(tests, c);
    }
    // A failed ASSERT_TRUE returns from this helper only, so the test marks the failure but goes
    // on. After a change of Index the row must be addressed by its new number.
    void setTest(int index, const char* column, const QVariant& value) {
        ASSERT_TRUE(tests.locate(QStringLiteral("Index"), index));
        tests.edit();
        tests[QLatin1String(column)].setValue(value);
        tests.post();
    }
    // Posts only when it opened the edit itself, so a record that was already being edited keeps
    // its pending changes and its state.
    void setRow(Table& t, const char* column, const QVariant& value) {
        const bool editing = t.state() == platform::db::DataSetState::Edit;
        if (!editing)
            t.edit();
        t[QLatin1String(column)].setValue(value);
        if (!editing)
            t.post();
    }
    QVariant at(const char* column) { return risk[QLatin1String(column)].value(); }

    void biochem() { UpdateBiochemRisk(preg, mark, scan, tests, calcs, risk); }
    void combined() { UpdateCombinedRisk(preg, patient, mark, tests, calcs, scan, risk); }
    void combinedT18() { UpdateCombinedRiskT18(preg, mark, tests, calcs, scan, risk); }

    Table patient{&conn, QStringLiteral("TblPatient"), QStringLiteral("OsPatient")};
    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    Table mark{&conn, QStringLiteral("TblPatMark"), QStringLiteral("OsPatMark")};
    Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    Table risk{&conn, QStringLiteral("TblPatRisk"), QStringLiteral("OsPatRisks")};
    Table tests{&conn, QStringLiteral("TblTests"), QStringLiteral("OsTests")};
    Table calcs{&conn, QStringLiteral("TblCalcs"), QStringLiteral("OsCalcs")};
    TConfig saved;
};

TEST_F(RiskRowTest, BiochemicalRiskAndMarkerSet) {
    biochem();
    // The double test (FB, PAPP) at prior 1:200: LR 10.02, risk 20.
    EXPECT_EQ(at("BioChemRisk").toInt(), 20);
    EXPECT_EQ(at("BiochemRiskMethod").toString(), QStringLiteral("FB - PAPP"));
    EXPECT_EQ(AvailableMarkers, TMarkerSet::fromValue(8 + 32 + 128)); // NT put back
    UpdateBiochemRiskT18(preg, mark, tests, calcs, risk);
    // FB at 2.0 MoM lies far from this model's affected mean of -0.429, so the ratio is below 1,
    // about 2000 / 8266 = 0.24, and the figure rises above the prior.
    EXPECT_EQ(at("BioChemRiskT18").toInt(), 8266); // test 12 at prior 1:2000
}

// The first call fills the columns, so the nulls after the next one prove that old results are
// removed and not just left unwritten. Each later step undoes the previous change before making
// its own.
TEST_F(RiskRowTest, BiochemicalRiskClearedWhenItCannotBeComputed) {
    biochem();
    setTest(2, "Methode", QVariant()); // a row not to be used
    biochem();
    EXPECT_TRUE(at("BioChemRisk").isNull());
    EXPECT_TRUE(at("BiochemRiskMethod").isNull());
    setTest(2, "Methode", "1");
    setTest(2, "Analyte2", "PAPPA"); // no column PAPPACorrMoM
    biochem();
    EXPECT_TRUE(at("BioChemRisk").isNull());
    setTest(2, "Analyte2", "PAPP");
    // Renumbering hides the row without losing its contents; it is brought back below through its
    // new number.
    setTest(2, "Index", 702); // test 2 missing
    biochem();
    EXPECT_TRUE(at("BioChemRisk").isNull());
    // The prior is removed before test 2 returns, which leaves the missing prior as the one reason
    // for an empty result.
    setRow(risk, "AgeRisk", QVariant());
    setTest(702, "Index", 2);
    biochem(); // no prior
    EXPECT_TRUE(at("BioChemRisk").isNull());
    EXPECT_TRUE(at("BiochemRiskMethod").isNull());
}

TEST_F(RiskRowTest, JointCombinedRiskWithNasalBone) {
    biochem();
    combined();
    // Test 4 at prior 1:200: LR 19.04, risk 11; no nasal factor for -1.
    EXPECT_EQ(at("CombinedRisk").toInt(), 11);
    EXPECT_EQ(at("CombinedRiskMethod").toString(), QStringLiteral("FB - PAPP - NT"));
    Params[analyte::NasalBoneUnaffected][kind::NasalBone] = TParamRec{3.0, 0.5, 0.01, -0.4, false};
    Params[analyte::NasalBoneAffected][kind::NasalBone] = TParamRec{0.2, 0.3, 0.02, -0.9, false};
    Params[analyte::NasalBoneFixedRatio][kind::NasalBone] = TParamRec{0.2, 0, 0, 0, false};
    struct Case {
        QVariant nasal1;
        qint32 risk;
        const char* text;
    };
    // Found (1): 11 / 0.7143 -> 15 and " - NB"; absent (0): 11 / 0.2 -> 55
    // without " - NB"; unknown (-1, null): no factor.
    const Case cases[] = {{1, 15, "FB - PAPP - NT - NB"},
                          {0, 55, "FB - PAPP - NT"},
                          {-1, 11, "FB - PAPP - NT"},
                          {QVariant(), 11, "FB - PAPP - NT"}};
    // The same record is used for all four cases, and their order matters: 11 after 55 shows that
    // each call starts from the prior and carries over no factor from the stored CombinedRisk.
    for (const Case& c : cases) {
        setRow(scan, "Nasal1", c.nasal1);
        combined();
        EXPECT_EQ(at("CombinedRisk").toInt(), c.risk) << c.nasal1.toString().toStdString();
        EXPECT_EQ(at("CombinedRiskMethod").toString(), QLatin1String(c.text));
    }
    // Without a prior nothing is computed, also with a finding.
    setRow(scan, "Nasal1", 1);
    // A prior of 0 counts as no prior, just as null does for the biochemical risk.
    setRow(risk, "AgeRisk", 0.0);
    combined();
    EXPECT_TRUE(at("CombinedRisk").isNull());
    EXPECT_TRUE(at("CombinedRiskMethod").isNull());
}

// Methode "2" in rows 4 and 14 makes the combined routines divide the double-test risk by the NT
// ratio. For trisomy 21, 19 / 1.676 = 11.34 rounds to 11, plus 1 gives 12, where the joint model
// gives 11.
TEST_F(RiskRowTest, SequentialCombinedRisk) {
    setTest(4, "Methode", "2");
    setTest(14, "Methode", "2");
    biochem();
    combined();
    // Double test 20, NT ratio 1.676 of test 50: round(19 / 1.676) + 1.
    EXPECT_EQ(at("CombinedRisk").toInt(), 12);
    EXPECT_EQ(at("CombinedRiskMethod").toString(), QStringLiteral("FB - PAPP - NT"));
    // The biochemical routine leaves NT in the set, as the first test shows, so it is the
    // sequential calculation that takes it out.
    EXPECT_FALSE(AvailableMarkers.contains(TMarker::NT)); // stays out
    combinedT18();
    // Double test 12: 8266; NT ratio 1.4022 of test 51: round(8265 / 1.4022) + 1.
    EXPECT_EQ(at("CombinedRiskT18").toInt(), 5895);
    EXPECT_EQ(at("CombinedRiskMethodT18").toString(), QStringLiteral("FB - PAPP - NT"));
    // Without the NT rows both risks and texts are cleared.
    setTest(50, "Index", 750);
    setTest(51, "Index", 751);
    combined();
    combinedT18();
    for (const char* c : {"CombinedRisk", "CombinedRiskMethod", "CombinedRiskT18", "CombinedRiskMethodT18"})
        EXPECT_TRUE(at(c).isNull()) << c;
}

// No biochemical call comes first: the joint row works from the MoMs and the prior without a
// stored double-test risk.
TEST_F(RiskRowTest, CombinedT18JointAndItsClears) {
    combinedT18();
    EXPECT_EQ(at("CombinedRiskT18").toInt(), 5895); // test 14 at prior 1:2000
    EXPECT_EQ(at("CombinedRiskMethodT18").toString(), QStringLiteral("FB - PAPP - NT")); // ends in T: as is
    setTest(14, "Methode", QVariant());
    combinedT18();
    EXPECT_TRUE(at("CombinedRiskT18").isNull());
    EXPECT_TRUE(at("CombinedRiskMethodT18").isNull());
}

TEST_F(RiskRowTest, CombinedRiskNeedsAnNTMoM) {
    biochem();
    combined();
    ASSERT_FALSE(at("CombinedRisk").isNull());
    // NTMax keeps its 1.9, so a raw measurement does not stand in for the missing MoM.
    setRow(scan, "NTCorrMoM", QVariant());
    combined();
    EXPECT_TRUE(at("CombinedRisk").isNull());
    EXPECT_TRUE(at("CombinedRiskMethod").isNull());
}

// The combined risk takes precedence: with both present, 427 gives 35, the age whose own risk is
// 427.2868. The biochemical 1536 counts only once the combined one is null, and gives 20.
TEST_F(RiskRowTest, CorrespondingRiskAge) {
    setRow(risk, "CombinedRisk", 427);
    setRow(risk, "BioChemRisk", 1536);
    UpdateCorrespondingRiskAge(risk);
    EXPECT_EQ(at("CorrespondingRiskAge").toDouble(), 35.0);
    setRow(risk, "CombinedRisk", QVariant());
    UpdateCorrespondingRiskAge(risk);
    EXPECT_EQ(at("CorrespondingRiskAge").toDouble(), 20.0);
    setRow(risk, "BioChemRisk", 0);
    UpdateCorrespondingRiskAge(risk); // no risk: no age
    EXPECT_TRUE(at("CorrespondingRiskAge").isNull());
}

TEST_F(RiskRowTest, AgeRiskColumns) {
    UpdateAgeRisk(preg, risk);
    UpdateAgeRiskT18(preg, risk);
    EXPECT_NEAR(at("AgeRisk").toDouble(), 427.2868, 1e-3);
    EXPECT_NEAR(at("AgeRiskT18").toDouble(), 3425.2942, 1e-3);
    setRow(preg, "AgeDelivery", 12.0); // MinAge: cleared
    UpdateAgeRisk(preg, risk);
    UpdateAgeRiskT18(preg, risk);
    EXPECT_TRUE(at("AgeRisk").isNull());
    EXPECT_TRUE(at("AgeRiskT18").isNull());
    // The lower limit itself is excluded, while an age just above it is accepted and raised to 17
    // for the calculation.
    setRow(preg, "AgeDelivery", 12.01);
    UpdateAgeRisk(preg, risk);
    EXPECT_NEAR(at("AgeRisk").toDouble(), 1569.0447, 1e-3); // computed at 17
    // The simple adjustment takes AgeSampling + 0.5 (34.5 + 0.5).
    Settings.SimpleAdjustment = true;
    // A divisor of 1 leaves the result unchanged. AgeDelivery is still 12.01, so 427.2868 instead
    // of 1569.0447 shows that AgeSampling was used.
    Params[analyte::Age][kind::SimpleAdjustDivisor].K1 = 1.0;
    setRow(preg, "AgeSampling", 34.5);
    UpdateAgeRisk(preg, risk);
    EXPECT_NEAR(at("AgeRisk").toDouble(), 427.2868, 1e-3);
}

class NTDRiskTest : public RiskRowTest {
protected:
    void SetUp() override {
        RiskRowTest::SetUp();
        // OsTests 22 / 23 of the default database (placeholders there); the
        // affected means stored in the rows are not used at an age.
        addTest({22, "1", {"AFP"}, {9.0}, {0.2116}, {0.2116}});
        // The stored mean of 9.0 lies about 39 standard deviations above 0.6466, so using it by
        // mistake would throw the expected figures far off.
        addTest({23, "1", {"AFP"}, {9.0}, {0.2116}, {0.2116}});
        // The affected means at a gestational age: constant here (K3 only),
        // 56 for the first component, 58 for the second (dated by the period).
        add(calcs, {{"Calc_ID", 56}, {"K1", 0.0}, {"K2", 0.0}, {"K3", 0.6466}});
        add(calcs, {{"Calc_ID", 58}, {"K1", 0.0}, {"K2", 0.0}, {"K3", 0.5686}});
        // The priors of the two components, 1 in 1000 and 1 in 2000. At 2.8 MoM the likelihood
        // ratios are about 5.98 and 7.91, which gives 1000 / 5.98 = 167.2 and 2000 / 7.91 = 252.8.
        add(calcs, {{"Calc_ID", 35}, {"K1", 0.001}});
        add(calcs, {{"Calc_ID", 36}, {"K1", 0.0005}});
        setRow(preg, "GASample", 112);
        setRow(preg, "GAMethod_ID", 2);
        setRow(preg, "Weight", 64.0);
        // The biochemical routine is not run in these tests, so the marker set is filled by hand.
        AvailableMarkers = TMarkerSet::fromValue(1);
        setRow(mark, "AFPCorrMoM", 2.8);
    }
    void ntd() { UpdateNTDRisk(mark, preg, tests, calcs, risk); }
    // Takes a QVariant so that a test can tell an unknown prior (null) from a prior of 0.
    void setCalc(int id, const QVariant& k1) {
        ASSERT_TRUE(calcs.locate(QStringLiteral("Calc_ID"), id));
        calcs.edit();
        calcs[QStringLiteral("K1")].setValue(k1);
        calcs.post();
    }
};

TEST_F(NTDRiskTest, TwoComponentsAdd) {
    ntd();
    // r1 = 167.18, r2 = 252.84: 1 / (1/r1 + 1/r2) = 100.6.
    EXPECT_EQ(at("NTDRisk").toInt(), 101);
    setCalc(35, 0.0); // a prior of 0: that component adds nothing
    ntd();
    EXPECT_EQ(at("NTDRisk").toInt(), 253);
    // Test 27 is not among the rows added, so neither component is left and the risk is cleared.
    setRow(preg, "GAMethod_ID", 4); // scan-dated: first component none, second test 27
    ntd();
    EXPECT_TRUE(at("NTDRisk").isNull());
}

// The components are not treated alike: a prior of 0 in the first is skipped, while in the second
// it clears the risk. A null first prior clears it too, because unknown is not the same as nothing
// to add.
TEST_F(NTDRiskTest, UnknownPartsLeaveNoRisk) {
    ntd();
    ASSERT_FALSE(at("NTDRisk").isNull());
    setCalc(36, 0.0); // second component prior 0: no risk, not 1:1
    ntd();
    EXPECT_TRUE(at("NTDRisk").isNull());
    setCalc(36, 0.0005);
    setCalc(35, QVariant()); // unknown first prior
    ntd();
    EXPECT_TRUE(at("NTDRisk").isNull());
    setCalc(35, 0.001);
    AvailableMarkers = TMarkerSet();
    ntd();
    EXPECT_TRUE(at("NTDRisk").isNull());
    AvailableMarkers = TMarkerSet::fromValue(1);
    ntd();
    // Shows that the restored values give a risk again, so that the null below can come only from
    // the deleted row.
    ASSERT_FALSE(at("NTDRisk").isNull());
    ASSERT_TRUE(calcs.locate(QStringLiteral("Calc_ID"), 58)); // no affected mean at this age
    calcs.deleteRecord();
    ntd();
    EXPECT_TRUE(at("NTDRisk").isNull());
}

} // namespace
} // namespace ossira5
