// The marker, scan and risk rules as events of the main data module on a new
// installation with the default reference contents: defaults of new rows, the
// sonographer and the anencephaly exclusion at a scan's save, the protocol's
// test ids and the alternative risks at a risk row's save, and the texts.
//
// The expected alternative risks were computed independently of the program
// from the published quadruple-test parameters of the default database
// (Gaussian densities on log10 MoMs, MoM limits narrowed by the turning
// points, the ratio truncated to 0.05 .. 20): prior 1:300 and corrected MoMs
// AFP 0.7, hCG 2.0, uE3 0.75 give the triple-test ratio 5.637 (N 53.2), the
// double-test (AFP, hCG) ratio 5.131 (N 58.5) and the AFP-alone ratio 1.793
// (N 167.3).
#include "rules_markers_fixture.h"

#include "rules/rules_markers.h"
#include "core/settings.h"
#include "core/translation.h"

#include <QDateTime>
#include <initializer_list>

namespace ossira5 {
namespace {

using test::MarkerRulesFixture;

TMarkerSet setOf(std::initializer_list<TMarker> ms) {
    TMarkerSet s;
    for (TMarker m : ms)
        s.include(m);
    return s;
}

using enum TMarker;

TEST_F(MarkerRulesFixture, NewRowsTakeTheActiveListsTheRiskDatesAndAnUnknownNasalBone) {
    createExamination(112, 3);
    dm->TblPatMark.append();
    // The default database: demonstration median lists 1, no second-trimester
    // free beta-hCG list (FB takes the second trimester's ids), weight lists 1.
    const struct {
        const char* column;
        QVariant value;
    } mark[] = {{"AFPMedianList", 1},   {"HCGMedianList", 1},   {"UE3MedianList", 1},   {"FBMedianList", QVariant()},
                {"PAPPAMedianList", 1}, {"InhMedianList", 1},   {"AFPWeightList", 1},   {"HCGWeightList", 1},
                {"UE3WeightList", 1},   {"FBWeightList", 1},    {"PAPPAWeightList", 1}, {"InhWeightList", 1}};
    for (const auto& c : mark)
        EXPECT_EQ(dm->TblPatMark[c.column].value(), c.value) << c.column;
    dm->TblPatMark.cancel();

    dm->TblPatScan.append();
    EXPECT_EQ(dm->TblPatScan["Nasal1"].asInteger(), -1);
    dm->TblPatScan.cancel();

    for (bool first : {false, true}) {
        Settings.DeliveryRisk1st = first;
        Settings.DeliveryRisk2nd = !first;
        dm->TblPatRisk.append();
        EXPECT_EQ(dm->TblPatRisk["RiskAtTerm1st"].asInteger(), first ? 1 : 0);
        EXPECT_EQ(dm->TblPatRisk["RiskAtTerm2nd"].asInteger(), first ? 0 : 1);
        dm->TblPatRisk.cancel();
    }
}

TEST_F(MarkerRulesFixture, AScanSaveTakesTheSonographerAndTheAnencephalyExclusion) {
    exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, Title, LastName, NTQualification, ID_NTMedian) VALUES "
         "(7, 'DRB', 'Dr.', 'Berger', 'FMF 2019', 3), (8, 'NONAME', NULL, NULL, NULL, 4), "
         "(9, 'LONG', 'Prof. Dr. med. habil.', 'Oberhauser-Wittgenstein', NULL, NULL)");
    const struct {
        QVariant doctor;
        int gaMethod;
        QVariant ultrasoner, ntMedian;
        int exclude;
    } cases[] = {
        {7, 4, "Dr. Berger", 3, 1},
        {8, 1, "NONAME", 1, 1},            // no name: the code; not qualified: the set stays
        {9, 5, "Prof. Dr. med. habil. Oberhaus", 1, 1}, // cut to the column
        {42, 2, "kept", 1, 0},             // no such doctor: nothing changes
        {QVariant(), 6, "kept", 1, 0},
        {7, 7, "Dr. Berger", 3, 0},
        {7, 3, "Dr. Berger", 3, -1},
        {7, 8, "Dr. Berger", 3, -1},
    };
    createExamination(84, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doctor.toInt());
        dm->TblPatPreg.edit();
        dm->TblPatPreg["GAMethod_ID"].setValue(c.gaMethod);
        dm->TblPatPreg.post();
        dm->TblPatScan.edit();
        dm->TblPatScan["Ultrasoner"].setValue("kept");
        dm->TblPatScan["ID_NTMedian"].setValue(1);
        dm->TblPatScan["Ultrasoner_ID"].setValue(c.doctor);
        dm->TblPatScan.post();
        EXPECT_EQ(dm->TblPatScan["Ultrasoner"].value(), c.ultrasoner);
        EXPECT_EQ(dm->TblPatScan["ID_NTMedian"].value(), c.ntMedian);
        EXPECT_EQ(dm->TblPatScan["ExcludeAnencephaly"].asInteger(), c.exclude);
    }
}

TEST_F(MarkerRulesFixture, AQuadrupleSaveRecordsTheProtocolsTestsAndComputesTheSmallerTests) {
    createExamination(112, 1);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    saveRisk(setOf({AFP, HCG, uE3, Inh}), {{"AgeRisk", 300.0}, {"BioChemRisk", 48}},
             {{"AFPCorrMoM", 0.7}, {"HCGCorrMoM", 2.0}, {"UE3CorrMoM", 0.75}, {"InhCorrMoM", 1.8}});
    const struct {
        const char* column;
        QVariant value;
    } expected[] = {
        {"BioChemRiskTest_ID", 60},    {"BioChemRiskT18Test_ID", 11}, {"CombinedRiskTest_ID", QVariant()},
        {"CombinedRiskT18Test_ID", QVariant()},
        {"QuadrupleTest", 48},         {"QuadrupleTestTest_ID", 60},  {"TripleTest", 53},
        {"TripleTestTest_ID", 1},      {"DoubleTest", 58},            {"DoubleTestTest_ID", 3},
        {"AFPAge", 167},               {"AFPAgeTest_ID", 6},          {"T21CutOff", 250},
        {"T18CutOff", 100},            {"RiskAtTerm1st", 0},          {"RiskAtTerm2nd", 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(risk(e.column), e.value) << e.column;
    EXPECT_NEAR(risk("UlmIndex").toDouble(), 2.0 * 2.0 / (0.7 * 0.7 * 0.75), 1e-9);
    EXPECT_GE(dm->TblPatRisk["CalculationDate"].asDateTime(), before);
}

TEST_F(MarkerRulesFixture, ATripleSaveStoresTheBiochemicalRiskAsTheTripleTest) {
    createExamination(112, 1);
    saveRisk(setOf({AFP, HCG, uE3, NT}), {{"AgeRisk", 300.0}, {"BioChemRisk", 53}, {"QuadrupleTest", 99}},
             {{"AFPCorrMoM", 0.7}, {"HCGCorrMoM", 2.0}, {"UE3CorrMoM", 0.75}});
    EXPECT_EQ(risk("TripleTest"), 53);
    EXPECT_EQ(risk("TripleTestTest_ID"), 1);
    EXPECT_EQ(risk("BioChemRiskTest_ID"), 1);
    EXPECT_EQ(risk("BioChemRiskT18Test_ID"), 11);
    // NT is in the set: the combined tests are those of the set with NT, which
    // the default protocol does not name; the columns stay empty.
    EXPECT_TRUE(risk("CombinedRiskTest_ID").isNull());
    EXPECT_EQ(risk("QuadrupleTest"), 99); // not a quadruple set: left as it was
    EXPECT_EQ(risk("DoubleTest"), 58);
}

TEST_F(MarkerRulesFixture, AFirstTrimesterSaveRecordsTheCombinedTestsAndNoAfpRisk) {
    createExamination(84, 4);
    saveRisk(setOf({FB1st, PAPP, NT}), {{"AgeRisk", 400.0}, {"BioChemRisk", 210}, {"AFPAge", 77}},
             {{"FBCorrMoM", 1.3}, {"PAPPCorrMoM", 0.6}});
    EXPECT_EQ(risk("BioChemRiskTest_ID"), 2);
    EXPECT_EQ(risk("CombinedRiskTest_ID"), 4);
    EXPECT_EQ(risk("BioChemRiskT18Test_ID"), 12);
    EXPECT_EQ(risk("CombinedRiskT18Test_ID"), 14);
    EXPECT_EQ(risk("DoubleTest"), 210);
    EXPECT_EQ(risk("DoubleTestTest_ID"), 2);
    EXPECT_TRUE(risk("AFPAge").isNull()); // no AFP MoM: no risk, not 0
    EXPECT_TRUE(risk("TripleTest").isNull());
}

// A record typed marker by marker is saved with each: a test id that an
// earlier save with fewer markers found goes once the markers have no test
// of the protocol, so that the record names the same tests in any order of
// typing.
TEST_F(MarkerRulesFixture, ATestIdOfFewerMarkersGoesWhenTheProtocolHasNoTestForTheMarkers) {
    createExamination(112, 4);
    const std::vector<std::pair<const char*, QVariant>> moms{
        {"AFPCorrMoM", 0.7}, {"HCGCorrMoM", 2.0}, {"UE3CorrMoM", 0.75}, {"InhCorrMoM", 1.8}};
    saveRisk(setOf({AFP, HCG, NT}), {{"AgeRisk", 300.0}, {"BioChemRisk", 60}}, moms);
    ASSERT_EQ(risk("CombinedRiskT18Test_ID"), 13); // the double test: the protocol has no combined one
    saveRisk(setOf({AFP, HCG, uE3, Inh, NT}), {{"AgeRisk", 300.0}, {"BioChemRisk", 48}}, moms);
    EXPECT_TRUE(risk("CombinedRiskT18Test_ID").isNull()) << risk("CombinedRiskT18Test_ID").toString().toStdString();
    EXPECT_EQ(risk("CombinedRiskTest_ID"), 60); // the quadruple test, which the protocol names
    EXPECT_EQ(risk("BioChemRiskT18Test_ID"), 11);
}

// A risk row saved outside its record's calculation (a comment typed after
// moving on from the record calculated last, a new record's first save)
// takes the markers its own rows hold: no alternative risk or test of the
// other record, and a calculated record keeps its own.
TEST_F(MarkerRulesFixture, ARiskRowSavedAfterAnotherRecordsCalculationKeepsToItsOwnMarkers) {
    addExamination(2, {{"LastName", "Zweite"}, {"FirstName", "Ida"}, {"DOB", QDate(1991, 5, 6)}},
                   {{"PregSerialNum", 1}, {"SampleDate", QDate(2026, 3, 1)}, {"GASample", 84}, {"GAMethod_ID", 4},
                    {"Fetuses", 1}, {"PrevT21", 0}},
                   1002);
    createExamination(112, 4);
    saveRisk(setOf({AFP, HCG, uE3, Inh}), {{"AgeRisk", 300.0}, {"BioChemRisk", 48}},
             {{"AFPCorrMoM", 0.7}, {"HCGCorrMoM", 2.0}, {"UE3CorrMoM", 0.75}, {"InhCorrMoM", 1.8}});
    const QVariant quadruple = risk("QuadrupleTest"), quadrupleTest = risk("QuadrupleTestTest_ID");
    ASSERT_EQ(quadruple, 48);
    ASSERT_FALSE(quadrupleTest.isNull());

    const auto commentOf = [&](int patId, const char* comment) {
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", patId));
        dm->TblPatRisk.edit();
        dm->TblPatRisk["Comment"].setValue(QLatin1String(comment));
        dm->TblPatRisk.post();
    };
    ASSERT_NO_FATAL_FAILURE(commentOf(2, "seen"));
    for (const char* column : {"QuadrupleTest", "QuadrupleTestTest_ID", "TripleTest", "TripleTestTest_ID",
                               "DoubleTest", "DoubleTestTest_ID", "AFPAge", "AFPAgeTest_ID", "UlmIndex"})
        EXPECT_TRUE(risk(column).isNull()) << column << " " << risk(column).toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(commentOf(1, "seen"));
    EXPECT_EQ(risk("QuadrupleTest"), quadruple);
    EXPECT_EQ(risk("QuadrupleTestTest_ID"), quadrupleTest);
}

TEST_F(MarkerRulesFixture, AMissingTestRowLeavesThatAlternativeRiskEmpty) {
    exec("DELETE FROM OsTests WHERE " + db->engine().quoteIdentifier("Index") + " = 1");
    createExamination(112, 1);
    saveRisk(setOf({AFP, HCG, uE3, Inh}), {{"AgeRisk", 300.0}, {"BioChemRisk", 48}, {"TripleTest", 12}},
             {{"AFPCorrMoM", 0.7}, {"HCGCorrMoM", 2.0}, {"UE3CorrMoM", 0.75}, {"InhCorrMoM", 1.8}});
    EXPECT_TRUE(risk("TripleTest").isNull());
    EXPECT_EQ(risk("TripleTestTest_ID"), 1); // the protocol still names the test
    EXPECT_EQ(risk("DoubleTest"), 58);
}

TEST_F(MarkerRulesFixture, TheRiskTextsFollowTheLimitsAndTheTrimester) {
    createExamination(84, 4);
    saveRisk(setOf({FB1st, PAPP, NT}),
             {{"AgeRisk", 385.4}, {"BioChemRisk", 30}, {"CombinedRisk", 1200}, {"BioChemRiskT18", 20000},
              {"CombinedRiskT18", QVariant()}, {"NTDRisk", QVariant()}},
             {});
    // The save writes RiskAtTerm1st; -1 means "as the settings say".
    dm->TblPatRisk.edit();
    dm->TblPatRisk["RiskAtTerm1st"].setValue(-1);
    const auto text = [&](const char* f) { return dm->TblPatRisk[f].asString(); };
    Settings.DeliveryRisk1st = true;
    dm->TblPatRisk["BioChemRisk"].setValue(120); // recalculates the fields
    EXPECT_EQ(text("_stAgeRisk"), "1:385");
    EXPECT_EQ(text("_stBioChemRisk"), " 1:120");
    dm->TblPatRisk["BioChemRisk"].setValue(31);
    EXPECT_EQ(text("_stBioChemRisk"), ">1:50");
    EXPECT_EQ(text("_stCombinedRisk"), " 1:1200");
    EXPECT_EQ(text("_stT18Risk"), "<1:10000");
    EXPECT_EQ(text("_stCombinedRiskT18"), "<1:10000"); // none of its own: the biochemical one
    EXPECT_EQ(text("_stNTDRisk"), "");
    EXPECT_EQ(text("_sTri13orTri18"), GetText(400632, "Risk for trisomy 13/18"));
    EXPECT_EQ(text("_RiskAtTerm"), GetText(350097, "at term"));
    dm->TblPatRisk["RiskAtTerm1st"].setValue(0);
    EXPECT_EQ(text("_RiskAtTerm"), GetText(350098, "at sampling date"));
    dm->TblPatRisk["AgeRisk"].clear();
    EXPECT_EQ(text("_stAgeRisk"), ""); // no age risk, no "1:0"
    dm->TblPatRisk.cancel();

    dm->TblPatPreg.edit();
    dm->TblPatPreg["GASample"].setValue(112);
    dm->TblPatPreg.post();
    dm->TblPatRisk.edit();
    dm->TblPatRisk["CombinedRiskT18"].setValue(400);
    EXPECT_EQ(text("_sTri13orTri18"), GetText(400541, "Trisomy 18 + NT"));
    dm->TblPatRisk.cancel();
}

TEST_F(MarkerRulesFixture, TheScanRowSplitsTheGestationalAgesOfItsDatingMethod) {
    createExamination(84, 4);
    dm->TblPatScan.edit();
    dm->TblPatScan["GACRLScan"].setValue(80);
    dm->TblPatScan["GACRLSample"].setValue(86);
    dm->TblPatScan["GABPDScan"].setValue(120);
    dm->TblPatScan["Nasal1"].setValue(0);
    dm->TblPatScan.post();
    const auto v = [&](const char* f) { return dm->TblPatScan[f].value(); };
    EXPECT_EQ(v("_GAWCRLScan"), 11);
    EXPECT_EQ(v("_GADIWCRLScan"), 3);
    EXPECT_EQ(v("_GAWCRLSample"), 12);
    EXPECT_EQ(v("_GADIWCRLSample"), 2);
    EXPECT_TRUE(v("_GAWBPDScan").isNull()); // not the BPD method
    EXPECT_EQ(v("_Nasal1").toString(), dm->NasalBoneText0);

    // Method 1: the GA typed for the scan date, carried to the sampling date.
    dm->TblPatPreg.edit();
    dm->TblPatPreg["GAMethod_ID"].setValue(1);
    dm->TblPatPreg.post();
    dm->TblPatScan.edit();
    dm->TblPatScan["GAScan"].setValue(78);
    dm->TblPatScan["ScanDate"].setValue(QDate(2026, 2, 23)); // 7 days before sampling
    dm->TblPatScan["Nasal1"].clear();
    dm->TblPatScan.post();
    EXPECT_EQ(v("_GAWSample"), 12);
    EXPECT_EQ(v("_GADIWSample"), 1);
    EXPECT_TRUE(v("_GAWCRLScan").isNull());
    EXPECT_EQ(v("_Nasal1").toString(), dm->NasalBoneTextUnknown);
}

TEST_F(MarkerRulesFixture, TheFreeBetaFormatOfTheFirstTrimesterWinsWhenBothAreMeasured) {
    createExamination(84, 4);
    Settings.DisplayFormats.FB1st = "0.0";
    Settings.DisplayFormats.FB2nd = "0.000";
    Settings.DisplayFormats.AFP = "0.0000";
    const struct {
        bool trim1, trim2;
        const char* fb;
    } cases[] = {{true, true, "0.0"}, {false, true, "0.000"}, {true, false, "0.0"}};
    for (const auto& c : cases) {
        Settings.Trim1FB = c.trim1;
        Settings.Trim2FB = c.trim2;
        dm->TblPatMark["FB"].displayFormat.clear();
        TblPatMarkAfterOpen(*dm);
        EXPECT_EQ(dm->TblPatMark["FB"].displayFormat, c.fb);
        EXPECT_EQ(dm->TblPatMark["FBMedian"].displayFormat, c.fb);
    }
    EXPECT_EQ(dm->TblPatMark["AFPMedian"].displayFormat, "0.0000");
}

TEST_F(MarkerRulesFixture, TheCustomerVariantGivesStatementCodesAndComments) {
    exec("UPDATE OsConfig SET IntValue = 424 WHERE Section = 'Language' AND \"Entry\" = 'Specialversion'");
    createExamination(112, 1);
    ASSERT_EQ(Settings.Language.Specialversion, 424);
    saveRisk(setOf({AFP, HCG}), {{"AgeRisk", 300.0}, {"BioChemRisk", 120}},
             {{"AFPCorrMoM", 0.3}, {"HCGCorrMoM", 3.0}});
    EXPECT_EQ(dm->TblPatMark["_stCode2"].asString(), "Z" + dm->StatementCode22);
    EXPECT_EQ(dm->TblPatMark["_stRiskComment2"].asString(), Settings.OssiraF.ReportAFPLowHCGHigh);
    EXPECT_EQ(dm->TblPatRisk["_stCode1"].asString(), "Z" + dm->StatementCode25); // 120 < 250: screen-positive
    EXPECT_EQ(dm->TblPatRisk["_stRiskComment1"].asString(), Settings.OssiraF.ReportT21HighRisk);
    // At the cut-off the risk is screen positive, as everywhere else.
    for (const auto& [risk, high] : {std::pair{249, true}, std::pair{250, true}, std::pair{251, false}}) {
        saveRisk(setOf({AFP, HCG}), {{"AgeRisk", 300.0}, {"BioChemRisk", risk}}, {{"AFPCorrMoM", 0.3}, {"HCGCorrMoM", 3.0}});
        EXPECT_EQ(dm->TblPatRisk["_stRiskComment1"].asString(),
                  high ? Settings.OssiraF.ReportT21HighRisk : Settings.OssiraF.ReportT21LowRisk)
            << risk;
    }

    dm->TblPatMark.edit();
    dm->TblPatMark["AFPCorrMoM"].clear();
    EXPECT_EQ(dm->TblPatMark["_stCode2"].asString(), "Z");
    EXPECT_EQ(dm->TblPatMark["_stRiskComment2"].asString(), "");
    dm->TblPatMark.cancel();
}

} // namespace
} // namespace ossira5
