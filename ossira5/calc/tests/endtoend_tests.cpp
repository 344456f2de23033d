// The whole calculation of a record on a new database laid out with its
// default contents: medians, MoMs, corrected MoMs, the NT MoM, the age risks
// and every risk, written into the record rows.
//
// Expected figures: reference_figures.py, end_to_end_figures(), computed from
// the published formulas with the reference numbers the default database
// ships (demonstration median lists, published weight regressions and NT
// median curve, OsCalcs 27 and 60, the OsTests models), not from this code.
#include "quadruplefigures.h"

#include "calc/calcglobals.h"
#include "calc/recordcalc.h"
#include "calc/correctedmoms.h"
#include "calc/maternalagerisk.h"
#include "calc/medians.h"
#include "calc/moms.h"
#include "calc/ntmom.h"
#include "calc/riskupdates.h"
#include "core/config.h"
#include "rules/rules_refer.h"
#include "core/settings.h"
#include "database/layout.h"
#include "db/connection.h"
#include "db/table.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ossira5 {
namespace {

using platform::db::Table;
using test::kQuadrupleEmptyMarkerColumns;
using test::kQuadrupleMarkerFigures;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        conn.setConnectPath(dir.path());
        conn.connect();
        suite::database::layoutDatabase(conn);
        for (Table* t : {&config, &medLists, &weightRegr, &calcs, &tests, &ntMedians, &protocols, &patient, &preg,
                         &mark, &scan, &risk})
            t->open();
        // As the data module does at start: the settings of the protocol, the
        // parameter array, the protocol's markers.
        saved = Settings;
        Settings = TConfig{};
        const qint32 protocol = ReadConfigInt(config, "Used Markers", "Protocol", 40101);
        config.setFilter("ZProtocol=NULL OR ZProtocol=" + QString::number(protocol));
        config.setFiltered(true);
        LoadSettings(config, medLists, ValueFromMoM);
        Params = TParams{};
        LoadWeightRegrCoefficients(weightRegr);
        LoadParams(calcs);
        ASSERT_TRUE(protocols.locate(QStringLiteral("ZProtocol"), Settings.Protocol));
        ProtocolMarkers = ProtocolMarkersOf(protocols["Number"].value().toLongLong(), protocols["Trim1"].asBoolean(),
                                            protocols["Trim2"].asBoolean());
        RiskAtDelivery = 1; // risks at term
    }
    void TearDown() override {
        Settings = saved;
        Params = TParams{};
        AvailableMarkers = ProtocolMarkers = TMarkerSet();
        RiskAtDelivery = 0;
    }
    static void add(Table& t, const std::vector<std::pair<const char*, QVariant>>& columns) {
        t.append();
        for (const auto& [c, v] : columns)
            t[QLatin1String(c)].setValue(v);
        t.post();
    }
    // One examination with its rows; the maternal ages as the age step leaves them.
    void addRecord(int ga, int gaMethod, double weight) {
        add(patient, {{"LastName", "Test"}, {"Race_ID", 1}});
        patient.last();
        const int pat = patient["Pat_ID"].asInteger();
        add(preg, {{"Pat_ID", pat}, {"PregSerialNum", 1}, {"GASample", ga}, {"GAMethod_ID", gaMethod},
                   {"AgeDelivery", 35.0}, {"AgeSampling", 34.6}, {"Weight", weight}});
        preg.last();
        const int pp = preg["PatPreg_ID"].asInteger();
        for (Table* t : {&mark, &scan, &risk})
            add(*t, {{"PatPreg_ID", pp}, {"Pat_ID", pat}});
        for (Table* t : {&mark, &scan, &risk})
            t->last();
    }
    void set(Table& t, const std::vector<std::pair<const char*, QVariant>>& columns) {
        t.edit();
        for (const auto& [c, v] : columns)
            t[QLatin1String(c)].setValue(v);
        t.post();
    }
    // The recalculation in the order of the cascade.
    void calculate() {
        CalcRecordRisks({patient, preg, mark, scan, risk, medLists, weightRegr, ntMedians, tests, calcs});
        for (Table* t : {&mark, &scan, &risk})
            t->refresh();
    }
    static void expectNear(Table& t, const char* column, double expected) {
        ASSERT_FALSE(t[QLatin1String(column)].isNull()) << column;
        EXPECT_NEAR(t[QLatin1String(column)].asFloat() / expected, 1.0, 1e-9) << column;
    }
    static void expectNull(Table& t, const char* column) { EXPECT_TRUE(t[QLatin1String(column)].isNull()) << column; }

    QTemporaryDir dir;
    platform::db::Connection conn{QStringLiteral("e2e")};
    Table config{&conn, QStringLiteral("TblConfig"), QStringLiteral("OsConfig")};
    Table medLists{&conn, QStringLiteral("TblMedList"), QStringLiteral("OsMedlists")};
    Table weightRegr{&conn, QStringLiteral("TblWeightRegr"), QStringLiteral("OsWeightRegr")};
    Table calcs{&conn, QStringLiteral("TblCalcs"), QStringLiteral("OsCalcs")};
    Table tests{&conn, QStringLiteral("TblTests"), QStringLiteral("OsTests")};
    Table ntMedians{&conn, QStringLiteral("tblNTMedians"), QStringLiteral("OsNTMedians")};
    Table protocols{&conn, QStringLiteral("TblProtocols"), QStringLiteral("OsProtocols")};
    Table patient{&conn, QStringLiteral("TblPatient"), QStringLiteral("OsPatient")};
    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    Table mark{&conn, QStringLiteral("TblPatMark"), QStringLiteral("OsPatMark")};
    Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    Table risk{&conn, QStringLiteral("TblPatRisks"), QStringLiteral("OsPatRisks")};
    TConfig saved;
};

TEST_F(EndToEndTest, FirstTrimesterCombined) {
    // 12+0 weeks dated by CRL; free beta-hCG 50 IU/L, PAPP-A 0.9 IU/L; NT 1.9
    // mm at CRL 60 mm with the default NT median set and a sonographer.
    addRecord(84, 4, 64.0);
    set(mark, {{"FB", 50.0}, {"PAPP", 0.9}});
    set(scan, {{"NTMax", 1.9}, {"CRLUsed", 60.0}, {"CRL1", 60.0}, {"ScanDateUsed", QDate(2026, 3, 2)},
               {"Ultrasoner_ID", 3}, {"ID_NTMedian", 1}, {"Nasal1", -1}});
    calculate();

    EXPECT_EQ(mark["FBTrimester"].asInteger(), 1);
    expectNear(mark, "FBMedian", 45.00002296034146);
    expectNear(mark, "PAPPMedian", 1.4999995978378067);
    expectNear(mark, "FBMoM", 1.111110544189389);
    expectNear(mark, "PAPPMoM", 0.6000001608649205);
    expectNear(mark, "FBCorrMoM", 1.111110544189389); // no regression or factor applies
    expectNear(mark, "PAPPCorrMoM", 0.6000001608649205);
    for (const char* c : {"AFPMedian", "HCGMedian", "UE3Median", "InhMedian", "AFPCorrMoM", "HCGCorrMoM"})
        expectNull(mark, c);
    expectNear(scan, "NTMedian", 1.1534532578210919);
    expectNear(scan, "NTCorrMoM", 1.647227563940612);

    expectNear(risk, "AgeRisk", 427.2867695670246);
    expectNear(risk, "AgeRiskT18", 3425.294156536196);
    EXPECT_EQ(risk["BioChemRisk"].asInteger(), 404); // test 2, LR 1.0585
    EXPECT_EQ(risk["BiochemRiskMethod"].asString(), QStringLiteral("FB - PAPP"));
    EXPECT_EQ(risk["BioChemRiskT18"].asInteger(), 23955); // test 12, LR 0.1430
    EXPECT_EQ(risk["CombinedRisk"].asInteger(), 203); // test 4, LR 2.1085
    EXPECT_EQ(risk["CombinedRiskMethod"].asString(), QStringLiteral("FB - PAPP - NT"));
    EXPECT_EQ(risk["CombinedRiskT18"].asInteger(), 14497); // test 14, LR 0.2363
    EXPECT_EQ(risk["CombinedRiskMethodT18"].asString(), QStringLiteral("FB - PAPP - NT"));
    EXPECT_EQ(risk["CorrespondingRiskAge"].asFloat(), 38.0);
    expectNull(risk, "NTDRisk"); // no AFP in the first trimester
    EXPECT_EQ(AvailableMarkers, TMarkerSet::fromValue(8 + 32 + 128));
}

TEST_F(EndToEndTest, SecondTrimesterQuadruple) {
    // The laboratory's neural-tube-defect constants (the default database
    // leaves them to it): priors 0.001 and 0.0005, affected means -0.1 +
    // 0.002 GA and -0.15 + 0.002 GA.
    for (const int id : {35, 36, 56, 58})
        if (calcs.locate(QStringLiteral("Calc_ID"), id))
            calcs.deleteRecord();
    add(calcs, {{"Calc_ID", 35}, {"K1", 0.001}});
    add(calcs, {{"Calc_ID", 36}, {"K1", 0.0005}});
    add(calcs, {{"Calc_ID", 56}, {"K1", 0.0}, {"K2", 0.002}, {"K3", -0.1}});
    add(calcs, {{"Calc_ID", 58}, {"K1", 0.0}, {"K2", 0.002}, {"K3", -0.15}});

    // 16+0 weeks dated by the last period, 64 kg; AFP 30, hCG 60000, uE3 0.7,
    // inhibin A 0.25; the weight lists of a new marker row.
    addRecord(112, 2, 64.0);
    set(mark, {{"AFP", 30.0}, {"HCG", 60000.0}, {"UE3", 0.7}, {"Inh", 0.25}, {"AFPWeightList", 1},
               {"HCGWeightList", 1}, {"UE3WeightList", 1}, {"InhWeightList", 1}});
    calculate();

    for (const auto& [column, expected] : kQuadrupleMarkerFigures)
        expectNear(mark, column, expected);
    for (const char* c : kQuadrupleEmptyMarkerColumns)
        expectNull(mark, c);
    expectNull(scan, "NTCorrMoM");

    expectNear(risk, "AgeRisk", 427.2867695670246);
    expectNear(risk, "AgeRiskT18", 3425.294156536196);
    EXPECT_EQ(risk["BioChemRisk"].asInteger(), 120); // test 60, LR 3.5466
    EXPECT_EQ(risk["BiochemRiskMethod"].asString(), QStringLiteral("AFP - HCG - UE3 - Inh"));
    EXPECT_EQ(risk["BioChemRiskT18"].asInteger(), 21435); // test 11, LR 0.1598
    expectNull(risk, "CombinedRisk"); // no NT
    expectNull(risk, "CombinedRiskMethod");
    expectNull(risk, "CombinedRiskT18"); // no test with NT ships for the second trimester
    expectNull(risk, "CombinedRiskMethodT18");
    EXPECT_EQ(risk["CorrespondingRiskAge"].asFloat(), 40.0);
    EXPECT_EQ(risk["NTDRisk"].asInteger(), 1059); // tests 22 and 23: 1749.7 and 2679.7 combined
}

TEST_F(EndToEndTest, RecalculationClearsRisksThatNoLongerApply) {
    addRecord(84, 4, 64.0);
    set(mark, {{"FB", 50.0}, {"PAPP", 0.9}});
    set(scan, {{"NTMax", 1.9}, {"CRLUsed", 60.0}, {"ScanDateUsed", QDate(2026, 3, 2)}, {"Ultrasoner_ID", 3},
               {"ID_NTMedian", 1}});
    calculate();
    ASSERT_FALSE(risk["CombinedRisk"].isNull());
    // The values are removed and the mother's age is unknown.
    set(mark, {{"FB", QVariant()}, {"PAPP", QVariant()}});
    set(scan, {{"NTMax", QVariant()}});
    set(preg, {{"AgeDelivery", QVariant()}});
    calculate();
    for (const char* c : {"AgeRisk", "AgeRiskT18", "BioChemRisk", "BiochemRiskMethod", "BioChemRiskT18", "CombinedRisk",
                          "CombinedRiskMethod", "CombinedRiskT18", "CombinedRiskMethodT18", "CorrespondingRiskAge",
                          "NTDRisk"})
        expectNull(risk, c);
    expectNull(scan, "NTCorrMoM");
}

} // namespace
} // namespace ossira5
