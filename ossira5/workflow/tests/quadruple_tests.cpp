// A second-trimester quadruple test typed into the main window of a new
// installation: every input entered in the control the shipped design has for
// it and left, so that the control's field exit runs the cascade; the results
// are then read from the record rows.
//
// Expected figures: ossira5/calc/tests/reference_figures.py,
// end_to_end_figures() ("E2E2"), computed from the published formulas and the
// reference data of the default database, not from this code. The record is
// the one of that calculation: 16+0 weeks, 64 kg, AFP 30, hCG 60000, uE3 0.7,
// inhibin A 0.25, risks at term, with the laboratory's neural-tube-defect
// constants. The mother is 12784 days old at the due date, 35.0014 years of
// the settings' 365.2425 days (the script takes 35.0); the same script's
// functions (term_p, odds, gaussian_risk) at that age give the age risks
// 427.16106 and 3424.28849 and the trisomy 18 risk 1:21428.
#include "defaultdesign.h"

#include "calc/tests/quadruplefigures.h"

#include "calc/calcglobals.h"
#include "core/dm.h"
#include "core/tablepasswords.h"

#include "db/query.h"
#include "db/table.h"
#include "ui/colors.h"
#include "ui/dbtext.h"

#include <QPushButton>
#include <cmath>

namespace ossira5::test {
namespace {

const QDate kSampleDate(2026, 3, 2);
const QDate kEDD = kSampleDate.addDays(280 - 112);
const QDate kDOB = kEDD.addDays(-12784); // 17.08.1991

class QuadrupleTest : public DefaultDesignTest {
protected:
    void SetUp() override {
        DefaultDesignTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The laboratory's neural-tube-defect constants (a new database leaves
        // them to the laboratory): priors 0.001 and 0.0005, affected means
        // -0.1 + 0.002 GA and -0.15 + 0.002 GA.
        exec("DELETE FROM OsCalcs WHERE Calc_ID IN (35, 36, 56, 58)");
        insert("OsCalcs", {{"Calc_ID", 35}, {"K1", 0.001}});
        insert("OsCalcs", {{"Calc_ID", 36}, {"K1", 0.0005}});
        insert("OsCalcs", {{"Calc_ID", 56}, {"K1", 0.0}, {"K2", 0.002}, {"K3", -0.1}});
        insert("OsCalcs", {{"Calc_ID", 58}, {"K1", 0.0}, {"K2", 0.002}, {"K3", -0.15}});
    }
    void TearDown() override {
        AvailableMarkers = ProtocolMarkers = TMarkerSet();
        RiskAtDelivery = 0;
        MainFormTest::TearDown();
    }
    void typeRecord() {
        click(form->BitBtn1);
        typeText("DBEDTLastName", "Quadrat");
        typeText("DBEDTFirstName", "Lea");
        typeDate("dbdtp_DOB", kDOB);
        typeDate("dbdtp_SampleDate", kSampleDate);
        typeText("DBEDTGAWSample", "16");
        typeText("DBEDTGADIWSample", "0");
        typeText("DBEDTWeight", "64");
        typeText("DBEDTAFP", "30");
        typeText("DBEDTHCG", "60000");
        typeText("DBEDTUE3", "0.7");
        typeText("DBEDTInh", "0.25");
    }
    static void expectNear(platform::db::Dataset& t, const char* column, double expected, double relative = 1e-9) {
        ASSERT_FALSE(t[QLatin1String(column)].isNull()) << column;
        EXPECT_NEAR(t[QLatin1String(column)].asFloat() / expected, 1.0, relative) << column;
    }
    // A value of the current pregnancy as stored (`:g` is its PatPreg_ID).
    QVariant stored(const QString& sql) { return scalar(sql, {{"g", dm->TblPatPreg["PatPreg_ID"].value()}}); }
};

TEST_F(QuadrupleTest, TypedInputsGiveTheRisksOfTheReferenceCalculation) {
    build();
    typeRecord();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join(" | ").toStdString();

    auto& preg = dm->TblPatPreg;
    auto& mark = dm->TblPatMark;
    auto& risk = dm->TblPatRisk;
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Quadrat");
    EXPECT_EQ(preg["GASample"].asInteger(), 112);
    EXPECT_EQ(preg["GAMethod_ID"].asInteger(), 3); // typed weeks and days
    EXPECT_EQ(preg["EDD"].asDate(), kEDD);
    EXPECT_NEAR(preg["AgeDelivery"].asFloat(), 12784 / 365.2425, 1e-6);

    // E2E2 medians, MoMs and weight-corrected MoMs.
    for (const auto& [column, expected] : kQuadrupleMarkerFigures)
        expectNear(mark, column, expected);
    for (const char* c : kQuadrupleEmptyMarkerColumns)
        EXPECT_TRUE(mark[QLatin1String(c)].isNull()) << c;
    EXPECT_TRUE(dm->TblPatScan["NTCorrMoM"].isNull());

    // The age risks at 35.0014 years; E2E2 quadruple 1:120 (LR 3.5466),
    // trisomy 18 triple 1:21428 at this age (1:21435 at 35.0), corresponding
    // age 40, NTD 1:1059 (1749.7 and 2679.7 combined).
    expectNear(risk, "AgeRisk", 427.1610606797016, 1e-6);
    expectNear(risk, "AgeRiskT18", 3424.288485437613, 1e-6);
    EXPECT_EQ(risk["BioChemRisk"].asInteger(), 120);
    EXPECT_EQ(risk["BiochemRiskMethod"].asString(), QStringLiteral("AFP - HCG - UE3 - Inh"));
    EXPECT_NEAR(risk["BioChemRiskT18"].asInteger(), 21428, 1);
    EXPECT_TRUE(risk["CombinedRisk"].isNull()); // no NT
    EXPECT_TRUE(risk["CombinedRiskT18"].isNull());
    EXPECT_EQ(risk["CorrespondingRiskAge"].asFloat(), 40.0);
    EXPECT_EQ(risk["NTDRisk"].asInteger(), 1059);

    // The risk panel shows what the record holds as one in N with the
    // cut-offs of a new database: 1:120 is at or above the trisomy 21 risk of
    // 1:250, so red; the NTD display keeps its colour.
    auto* biochemical = component<platform::ui::DBText>("SrcPatRiskBioChemRiskDbTxt");
    auto* ntd = component<platform::ui::DBText>("SrcPatRiskNTDRiskDbTxt");
    ASSERT_TRUE(biochemical && ntd);
    EXPECT_EQ(biochemical->text(), " 1:120");
    EXPECT_EQ(platform::ui::controlColor(biochemical), platform::ui::clRed);
    EXPECT_EQ(ntd->text(), " 1:1059");
    EXPECT_NE(platform::ui::controlColor(ntd), platform::ui::clRed);
    EXPECT_NE(platform::ui::controlColor(ntd), platform::ui::clLime);
    for (auto* shown : {biochemical, ntd})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();

    // Saved, the rows on disk hold the same results.
    click(form->BitBtn3);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(stored("SELECT BioChemRisk FROM OsPatRisks WHERE PatPreg_ID = :g").toInt(), 120);
    EXPECT_EQ(stored("SELECT NTDRisk FROM OsPatRisks WHERE PatPreg_ID = :g").toInt(), 1059);
    EXPECT_NEAR(stored("SELECT InhCorrMoM FROM OsPatMark WHERE PatPreg_ID = :g").toDouble(), 1.4705873501004496,
                1e-9);
    EXPECT_EQ(stored("SELECT GASample FROM OsPatPreg WHERE PatPreg_ID = :g").toInt(), 112);
}

TEST_F(QuadrupleTest, ChangingOneMarkerInItsControlRecomputesOnlyFromThatValue) {
    build();
    typeRecord();
    ASSERT_FALSE(HasFatalFailure());
    auto& mark = dm->TblPatMark;
    auto& risk = dm->TblPatRisk;
    // Twice the AFP: its MoM doubles, the other MoMs stay, and a raised AFP
    // raises the neural-tube-defect risk (a smaller N).
    typeText("DBEDTAFP", "60");
    expectNear(mark, "AFPMoM", 2 * 0.7894739050471775);
    expectNear(mark, "HCGMoM", 1.9999990812887996);
    expectNear(mark, "InhCorrMoM", 1.4705873501004496);
    EXPECT_LT(risk["NTDRisk"].asInteger(), 1059);
    EXPECT_NE(risk["BioChemRisk"].asInteger(), 120);
    // Back to the first value: the first figures again.
    typeText("DBEDTAFP", "30");
    EXPECT_EQ(risk["BioChemRisk"].asInteger(), 120);
    EXPECT_EQ(risk["NTDRisk"].asInteger(), 1059);
}

// Two workstations on one server: this window, and the fixture's own
// connection as the other workstation.
class QuadrupleServerTest : public QuadrupleTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
};

// The reference tables are kept between recalculations on a server; a median
// list that another workstation changes is used by the next recalculation,
// and so is the change back.
TEST_F(QuadrupleServerTest, AMedianListChangedByAnotherWorkstationIsUsedByTheNextRecalculation) {
    build();
    typeRecord();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join(" | ").toStdString();
    auto& mark = dm->TblPatMark;
    for (const auto& [column, expected] : kQuadrupleMarkerFigures)
        expectNear(mark, column, expected);
    const double median = mark["AFPMedian"].asFloat(), mom = mark["AFPMoM"].asFloat();
    const int risk = dm->TblPatRisk["BioChemRisk"].asInteger();
    form->RecalcFromLevel(6, {}); // nothing changed: the kept tables give the same figures
    expectNear(mark, "AFPMedian", median);
    EXPECT_EQ(dm->TblPatRisk["BioChemRisk"].asInteger(), risk);

    // exp(A + B GA): A + ln 2 doubles every AFP median of the list.
    exec("UPDATE OsMedlists SET A = A + :d WHERE Analyte = 'AFP'", {{"d", std::log(2.0)}});
    form->RecalcFromLevel(6, {});
    expectNear(mark, "AFPMedian", 2 * median);
    expectNear(mark, "AFPMoM", mom / 2);
    EXPECT_NE(dm->TblPatRisk["BioChemRisk"].asInteger(), risk);
    exec("UPDATE OsMedlists SET A = A - :d WHERE Analyte = 'AFP'", {{"d", std::log(2.0)}});
    form->RecalcFromLevel(6, {});
    expectNear(mark, "AFPMedian", median);
    EXPECT_EQ(dm->TblPatRisk["BioChemRisk"].asInteger(), risk);
}

} // namespace
} // namespace ossira5::test
