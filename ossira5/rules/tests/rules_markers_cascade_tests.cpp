// A whole calculation on a new database, then the risk row's save: with the
// default reference contents (demonstration medians, published parameters) a
// second-trimester quadruple record and a first-trimester combined record get
// their medians, MoMs and risks, and the save records the protocol's tests and
// the smaller tests as the calculation left the marker set.
//
// Expected figures computed independently of the program from the default
// rows (medians exp(A + B GA); the age risk (1 - p) / p with p = 0.000627 +
// exp(-16.2395 + 0.286 (age - 0.5)), at sampling times 10^(0.2718 L^2 -
// 1.023 L + 0.9425), L = log10 weeks; Gaussian ratios on log10 MoMs with the
// MoM limits narrowed by the turning points and the ratio truncated to
// 0.05 .. 20):
// - quadruple, 16+0 weeks, age 35.5 at delivery, MoMs AFP 0.7, hCG 2.0,
//   uE3 0.75, inhibin A 1.8: age risk at term 383.99; ratios quadruple 6.2486,
//   triple 5.6372, double 5.1313, AFP 1.7927, giving 61, 68, 75 and 214;
//   trisomy 18: age risk 3078.96 (1/8 of the probability), triple ratio
//   0.11546, 26667.
// - combined, 12+0 weeks (CRL 60 mm), free beta-hCG 1.3 MoM, PAPP-A 0.6 MoM,
//   NT 2.0 mm (median 1.15345 mm, MoM 1.73392): age risk at sampling 268.41;
//   ratio of free beta-hCG and PAPP-A 1.5134 (177), with NT 4.3762 (61); the
//   risk 1:61 is that of age 42.5 at term.
#include "rules_markers_fixture.h"

#include "calc/correctedmoms.h"
#include "calc/maternalagerisk.h"
#include "calc/medians.h"
#include "calc/moms.h"
#include "calc/ntmom.h"
#include "calc/riskupdates.h"

#include <QDate>

namespace ossira5 {
namespace {

class CascadeOnNewDatabase : public test::MarkerRulesFixture {
protected:
    void setPregnancy(double ageDelivery) {
        dm->TblPatPreg.edit();
        dm->TblPatPreg["AgeDelivery"].setValue(ageDelivery);
        dm->TblPatPreg["AgeSampling"].setValue(ageDelivery - 0.5);
        dm->TblPatPreg.post();
    }
    void setMarkers(const std::vector<std::pair<const char*, double>>& values) {
        auto& mark = dm->TblPatMark;
        mark.edit();
        for (const auto& [c, v] : values)
            mark[QLatin1String(c)].setValue(v);
        CalcMedians(mark, dm->TblPatPreg, dm->TblMedList);
        CalcMoMs(mark, {});
        CalcCorrectedMoMs(dm->TblPatPreg, dm->TblPatient, dm->TblWeightRegr, mark);
        mark.post();
    }
    void calculateRisks(qint32 riskAtDelivery) {
        TDM& m = *dm;
        RiskAtDelivery = riskAtDelivery;
        m.TblPatRisk.edit();
        UpdateAgeRisk(m.TblPatPreg, m.TblPatRisk);
        UpdateBiochemRisk(m.TblPatPreg, m.TblPatMark, m.TblPatScan, m.TblTests, m.TblCalcs, m.TblPatRisk);
        UpdateAgeRiskT18(m.TblPatPreg, m.TblPatRisk);
        UpdateBiochemRiskT18(m.TblPatPreg, m.TblPatMark, m.TblTests, m.TblCalcs, m.TblPatRisk);
        UpdateCombinedRisk(m.TblPatPreg, m.TblPatient, m.TblPatMark, m.TblTests, m.TblCalcs, m.TblPatScan,
                           m.TblPatRisk);
        UpdateCombinedRiskT18(m.TblPatPreg, m.TblPatMark, m.TblTests, m.TblCalcs, m.TblPatScan, m.TblPatRisk);
        UpdateCorrespondingRiskAge(m.TblPatRisk);
        UpdateNTDRisk(m.TblPatMark, m.TblPatPreg, m.TblTests, m.TblCalcs, m.TblPatRisk);
        m.TblPatRisk.post(); // the save rule runs here
    }
    double mark(const char* c) { return dm->TblPatMark[QLatin1String(c)].asFloat(); }
};

TEST_F(CascadeOnNewDatabase, AQuadrupleRecordGetsItsRisksAndTheSmallerTests) {
    createExamination(112, 1);
    setPregnancy(35.5);
    setMarkers({{"AFP", 26.6}, {"HCG", 60000.0}, {"UE3", 0.75}, {"Inh", 0.306}});
    EXPECT_NEAR(mark("AFPMedian"), 38.0, 1e-3);
    EXPECT_NEAR(mark("HCGMedian"), 30000.0, 0.1);
    EXPECT_NEAR(mark("UE3Median"), 1.0, 1e-5);
    EXPECT_NEAR(mark("InhMedian"), 0.17, 1e-6);
    EXPECT_NEAR(mark("AFPCorrMoM"), 0.7, 1e-4); // no weight, smoking, ...: the MoM itself
    EXPECT_NEAR(mark("InhCorrMoM"), 1.8, 1e-4);

    calculateRisks(1);
    EXPECT_NEAR(risk("AgeRisk").toDouble(), 383.99, 0.01);
    EXPECT_NEAR(risk("AgeRiskT18").toDouble(), 3078.96, 0.01);
    const struct {
        const char* column;
        QVariant value;
    } expected[] = {
        {"BioChemRisk", 61},           {"BiochemRiskMethod", "AFP - HCG - UE3 - Inh"},
        {"BioChemRiskT18", 26667},     {"CombinedRisk", QVariant()},
        {"CombinedRiskT18", QVariant()}, {"NTDRisk", QVariant()}, // no NTD constants ship
        {"QuadrupleTest", 61},         {"TripleTest", 68},
        {"DoubleTest", 75},            {"AFPAge", 214},
        {"BioChemRiskTest_ID", 60},    {"BioChemRiskT18Test_ID", 11},
        {"TripleTestTest_ID", 1},      {"DoubleTestTest_ID", 3},
        {"AFPAgeTest_ID", 6},
    };
    for (const auto& e : expected)
        EXPECT_EQ(risk(e.column), e.value) << e.column;
}

TEST_F(CascadeOnNewDatabase, AFirstTrimesterCombinedRecordGetsItsRisks) {
    exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, Title, LastName, NTQualification, ID_NTMedian) "
         "VALUES (7, 'DRB', 'Dr.', 'Berger', 'FMF 2019', 1)");
    createExamination(84, 4);
    setPregnancy(35.5);
    auto& scan = dm->TblPatScan;
    scan.edit();
    scan["Ultrasoner_ID"].setValue(7);
    scan["CRLUsed"].setValue(60.0);
    scan["CRL1"].setValue(60.0);
    scan["ScanDateUsed"].setValue(QDate(2026, 3, 2));
    scan["NTMax"].setValue(2.0);
    scan.post(); // the save takes the sonographer's NT median set
    ASSERT_EQ(scan["ID_NTMedian"].asInteger(), 1);
    scan.edit();
    UpdateNTMoM(scan, dm->tblNTMedians, 4, scan["ID_NTMedian"].asInteger());
    scan.post();
    EXPECT_NEAR(scan["NTMedian"].asFloat(), 1.15345, 1e-5);
    EXPECT_NEAR(scan["NTCorrMoM"].asFloat(), 1.73392, 1e-5);

    setMarkers({{"FB", 58.5}, {"PAPP", 0.9}});
    EXPECT_EQ(dm->TblPatMark["FBTrimester"].asInteger(), 1);
    EXPECT_NEAR(mark("FBMedian"), 45.0, 1e-3);
    EXPECT_NEAR(mark("PAPPCorrMoM"), 0.6, 1e-5);

    calculateRisks(0);
    EXPECT_NEAR(risk("AgeRisk").toDouble(), 268.41, 0.01);
    const struct {
        const char* column;
        QVariant value;
    } expected[] = {
        {"BioChemRisk", 177},          {"BiochemRiskMethod", "FB - PAPP"},
        {"CombinedRisk", 61},          {"CombinedRiskMethod", "FB - PAPP - NT"},
        {"CorrespondingRiskAge", 42.5},
        // The trisomy 18 age risk at sampling needs the gestational polynomial
        // (OsCalcs 59), which has no published value: no trisomy 18 risks.
        {"AgeRiskT18", QVariant()},    {"BioChemRiskT18", QVariant()},
        {"CombinedRiskT18", QVariant()},
        {"BioChemRiskTest_ID", 2},     {"CombinedRiskTest_ID", 4},
        {"BioChemRiskT18Test_ID", 12}, {"CombinedRiskT18Test_ID", 14},
        {"DoubleTest", 177},           {"DoubleTestTest_ID", 2},
        {"AFPAge", QVariant()},
    };
    for (const auto& e : expected)
        EXPECT_EQ(risk(e.column), e.value) << e.column;
}

} // namespace
} // namespace ossira5
