// The recalculation cascade driven from the main window: values typed into
// the record's controls, the control left, and the results read from the
// record rows.
//
// The expected figures are the independent ones of the calculation's
// end-to-end test (the same inputs: 12+0 weeks dated by CRL 60 mm, free
// beta-hCG 50 IU/L, PAPP-A 0.9 IU/L, NT 1.9 mm, 64 kg, the default NT median
// set and a qualified sonographer), computed from the published formulas and
// the reference data of the default database.
#include "mainformfixture.h"

#include "calc/calcglobals.h"
#include "core/dm.h"

#include "db/table.h"
#include "ui/dbedit.h"

#include <QLineEdit>

#include "ui/tests/testinput.h"

using namespace ossira5;
using namespace ossira5::test;
using namespace platform::ui;

namespace {

constexpr int kPat = 3;
constexpr int kPreg = 103;
// Sampling and scan date; the due date follows 196 days later (280 - 84).
const QDate kSampleDate(2026, 3, 2);
const QDate kEDD = kSampleDate.addDays(196);
// The mother is 35 years and 0.25 day old at the due date (12784 days).
const QDate kDOB = kEDD.addDays(-12784);

class CascadeTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        insert("OsRefer", {{"Refer_ID", 3}, {"DoctorCode", "US-3"}, {"LastName", "Sono"}, {"NTQualification", "NT"},
                            {"ID_NTMedian", 1}});
        // The laboratory gives first-trimester risks at term.
        config("RiskDate", "Delivery 1st", {{"BoolValue", true}});
        insert("OsPatient", {{"Pat_ID", kPat}, {"LastName", "Combined"}, {"DOB", kDOB}, {"Race_ID", 1}});
        insert("OsPatPreg", {{"Pat_ID", kPat}, {"PatPreg_ID", kPreg}, {"PregSerialNum", 1}, {"SampleDate", kSampleDate},
                             {"GAMethod_ID", 4}, {"GAWSample", 12}, {"GADIWSample", 0}, {"GASample", 84},
                             {"Fetuses", 1}});
        insert("OsPatScan", {{"Pat_ID", kPat}, {"PatPreg_ID", kPreg}, {"CRLUsed", 60.0}, {"CRL1", 60.0},
                             {"ScanDateUsed", kSampleDate}, {"Ultrasoner_ID", 3}, {"ID_NTMedian", 1},
                             {"Nasal1", -1}});
        for (const char* t : {"OsPatMark", "OsPatRisks", "OspatMisc"})
            insert(t, {{"Pat_ID", kPat}, {"PatPreg_ID", kPreg}});
        panel(1, 2, {{"Width", 700}, {"Height", 400}});
        // The inputs of the record with the levels of the default design.
        edit("SrcPatPreg", "Weight", 6);
        edit("SrcPatMark", "FB", 6);
        edit("SrcPatMark", "PAPP", 6);
        edit("SrcPatScan", "NTMax", 6);
        edit("SrcPatPreg", "GAWSample", 1);
        // Results the window shows.
        edit("SrcPatMark", "FBMoM", 7);
        edit("SrcPatPreg", "EDD", 5);
        edit("SrcPatScan", "NTMedian", 0);
        edit("SrcPatScan", "NTCorrMoM", 0);
    }
    void TearDown() override {
        AvailableMarkers = ProtocolMarkers = TMarkerSet();
        RiskAtDelivery = 0;
        MainFormTest::TearDown();
    }
    void edit(const char* source, const char* column, int level) {
        top += 30;
        field({{"ZType", 1}, {"ZPanel", 1}, {"TableName", source}, {"FieldName", column},
               {"ControlName", QStringLiteral("DBEdt") + column}, {"CalculationSensitive", level}, {"Left", 100},
               {"Top", top}, {"Width", 120}, {"Height", 22}, {"TabOrder", top}});
    }
    void open() {
        build();
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", kPat));
        ASSERT_EQ(dm->TblPatPreg["PatPreg_ID"].asInteger(), kPreg);
    }
    void type(const QString& column, const QString& text) {
        auto* w = component<DBEdit>(QStringLiteral("DBEdt") + column);
        ASSERT_NE(w, nullptr);
        enter(w);
        w->selectAll();
        uitest::keyClicks(w, text);
        leave();
    }
    void typeInputs() {
        type("Weight", "64");
        type("FB", "50");
        type("PAPP", "0.9");
        type("NTMax", "1.9");
    }
    static void expectNear(platform::db::Dataset& t, const char* column, double expected, double relative = 1e-9) {
        ASSERT_FALSE(t[QLatin1String(column)].isNull()) << column;
        EXPECT_NEAR(t[QLatin1String(column)].asFloat() / expected, 1.0, relative) << column;
    }
    int top = 0;
};

TEST_F(CascadeTest, TypedFirstTrimesterCombinedInputsGiveTheRisks) {
    open();
    typeInputs();
    if (!dialogs->shown().empty())
        FAIL() << "unexpected message: " << dialogs->shown().front().text.toStdString();

    auto& preg = dm->TblPatPreg;
    auto& mark = dm->TblPatMark;
    auto& scan = dm->TblPatScan;
    auto& risk = dm->TblPatRisk;
    // Block A: GA, due date, ages.
    EXPECT_EQ(preg["GASample"].asInteger(), 84);
    EXPECT_EQ(preg["EDD"].asDate(), kEDD);
    EXPECT_NEAR(preg["AgeDelivery"].asFloat(), 35.0, 2e-3);
    // Medians, MoMs and corrected MoMs, the NT median and MoM: age-free.
    EXPECT_EQ(mark["FBTrimester"].asInteger(), 1);
    expectNear(mark, "FBMedian", 45.00002296034146);
    expectNear(mark, "PAPPMedian", 1.4999995978378067);
    expectNear(mark, "FBMoM", 1.111110544189389);
    expectNear(mark, "PAPPMoM", 0.6000001608649205);
    expectNear(mark, "FBCorrMoM", 1.111110544189389);
    expectNear(mark, "PAPPCorrMoM", 0.6000001608649205);
    for (const char* c : {"AFPMedian", "HCGMedian", "UE3Median", "InhMedian"})
        EXPECT_TRUE(mark[QLatin1String(c)].isNull()) << c;
    expectNear(scan, "NTMedian", 1.1534532578210919);
    expectNear(scan, "NTCorrMoM", 1.647227563940612);
    EXPECT_EQ(AvailableMarkers, TMarkerSet::fromValue(8 + 32 + 128));

    // The risks, at term: the figures of age 35.0; the mother here is a
    // quarter of a day older (a date of birth is a whole day), which moves
    // the age risks by about 2e-4 of their value.
    expectNear(risk, "AgeRisk", 427.2867695670246, 1e-3);
    expectNear(risk, "AgeRiskT18", 3425.294156536196, 1e-3);
    EXPECT_NEAR(risk["BioChemRisk"].asInteger(), 404, 1);
    EXPECT_EQ(risk["BiochemRiskMethod"].asString(), QStringLiteral("FB - PAPP"));
    EXPECT_NEAR(risk["BioChemRiskT18"].asInteger(), 23955, 23955 * 1e-3);
    EXPECT_NEAR(risk["CombinedRisk"].asInteger(), 203, 1);
    EXPECT_EQ(risk["CombinedRiskMethod"].asString(), QStringLiteral("FB - PAPP - NT"));
    EXPECT_NEAR(risk["CombinedRiskT18"].asInteger(), 14497, 14497 * 1e-3);
    EXPECT_EQ(risk["CombinedRiskMethodT18"].asString(), QStringLiteral("FB - PAPP - NT"));
    EXPECT_EQ(risk["CorrespondingRiskAge"].asFloat(), 38.0);
    EXPECT_TRUE(risk["NTDRisk"].isNull());

    // The controls show the values the cascade left.
    for (const auto& [column, row] : {std::pair{"FBMoM", &mark}, std::pair{"EDD", &preg}, std::pair{"Weight", &preg}}) {
        auto* shown = component<DBEdit>(QStringLiteral("DBEdt") + QLatin1String(column));
        ASSERT_NE(shown, nullptr) << column;
        EXPECT_FALSE(shown->text().isEmpty()) << column;
        EXPECT_EQ(shown->text(), (*row)[QLatin1String(column)].displayText()) << column;
    }

    // The results are saved: the rows are posted and read back the same.
    for (auto* t : {&dm->TblPatPreg, &dm->TblPatMark, &dm->TblPatScan, &dm->TblPatRisk})
        EXPECT_EQ(t->state(), platform::db::DataSetState::Browse) << t->name().toStdString();
    const int combined = risk["CombinedRisk"].asInteger();
    risk.refresh();
    EXPECT_EQ(risk["CombinedRisk"].asInteger(), combined);
}

TEST_F(CascadeTest, LockedRecordOrLevelAboveSevenChangesNothing) {
    const struct {
        const char* what;
        bool mediansCurrent, protocolMatch;
        int level;
    } cases[] = {{"medians not current", false, true, 6},
                 {"protocol mismatch", true, false, 1},
                 {"level 8", true, true, 8}};
    open();
    typeInputs();
    auto& risk = dm->TblPatRisk;
    auto& mark = dm->TblPatMark;
    // A change the cascade would pick up: the PAPP-A value itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariant combined = risk["CombinedRisk"].value();
        const QVariant pappMoM = mark["PAPPMoM"].value();
        mark.edit();
        mark["PAPP"].setValue(0.3);
        mark.post();
        dm->MediansCurrent = c.mediansCurrent;
        dm->ProtocolMatch = c.protocolMatch;
        form->RecalcFromLevel(c.level, QStringLiteral("PAPP"));
        EXPECT_EQ(mark["PAPPMoM"].value(), pappMoM);
        EXPECT_EQ(risk["CombinedRisk"].value(), combined);
        dm->MediansCurrent = dm->ProtocolMatch = true;
        mark.edit();
        mark["PAPP"].setValue(0.9);
        mark.post();
    }
    // Unlocked again, the same change is taken up.
    mark.edit();
    mark["PAPP"].setValue(0.3);
    mark.post();
    form->RecalcFromLevel(6, QStringLiteral("PAPP"));
    expectNear(mark, "PAPPMoM", 0.2000000536216402);
    EXPECT_LT(risk["CombinedRisk"].asInteger(), 203);
}

TEST_F(CascadeTest, LevelSevenLeavesMediansAndMoMsAlone) {
    open();
    typeInputs();
    auto& mark = dm->TblPatMark;
    // A raw value changed behind the cascade's back: level 7 does not recompute its MoM.
    mark.edit();
    mark["FB"].setValue(90.0);
    mark.post();
    form->RecalcFromLevel(7, QString());
    expectNear(mark, "FBMoM", 1.111110544189389);
    form->RecalcFromLevel(5, QString());
    expectNear(mark, "FBMoM", 90.0 / 45.00002296034146);
}

TEST_F(CascadeTest, WithoutSampleDateTheRisksAreEmptiedAndTheAgeRiskStays) {
    open();
    typeInputs();
    auto& preg = dm->TblPatPreg;
    auto& risk = dm->TblPatRisk;
    ASSERT_FALSE(risk["CombinedRisk"].isNull());
    preg.edit();
    preg["SampleDate"].clear();
    preg.post();
    form->RecalcFromLevel(7, QString());
    EXPECT_TRUE(dialogs->shown().empty());
    for (const char* c : {"BiochemRisk", "CombinedRisk", "CombinedRisk_F2", "BiochemRiskT18", "CombinedRiskT18",
                          "BiochemRiskT18_F2", "NTDRisk"})
        EXPECT_TRUE(risk[QLatin1String(c)].isNull()) << c;
    expectNear(risk, "AgeRisk", 427.2867695670246, 1e-3);
}

TEST_F(CascadeTest, UnqualifiedSonographerIsRemovedBeforeTheNTMoM) {
    exec("UPDATE OsRefer SET NTQualification = NULL WHERE Refer_ID = 3");
    open();
    typeInputs();
    auto& scan = dm->TblPatScan;
    EXPECT_TRUE(scan["Ultrasoner_ID"].isNull());
    EXPECT_TRUE(scan["NTMedian"].isNull());
    EXPECT_TRUE(scan["NTCorrMoM"].isNull());
    EXPECT_TRUE(dm->TblPatRisk["CombinedRisk"].isNull());
}

// The sonographer taken off a record whose NT MoM was shown takes the NT
// median with the MoM: the window shows neither, and the NT leaves the
// combined risk.
TEST_F(CascadeTest, WithoutTheSonographerNeitherTheNTMedianNorTheNTMoMStaysShown) {
    open();
    typeInputs();
    auto& scan = dm->TblPatScan;
    expectNear(scan, "NTMedian", 1.1534532578210919);
    auto* median = component<DBEdit>("DBEdtNTMedian");
    auto* mom = component<DBEdit>("DBEdtNTCorrMoM");
    ASSERT_TRUE(median && mom);
    EXPECT_FALSE(median->text().isEmpty());
    EXPECT_FALSE(mom->text().isEmpty());

    scan.edit();
    scan["Ultrasoner_ID"].clear();
    scan.post();
    form->RecalcFromLevel(6, QStringLiteral("Ultrasoner_ID"));
    EXPECT_TRUE(scan["NTMedian"].isNull());
    EXPECT_TRUE(scan["NTCorrMoM"].isNull());
    EXPECT_EQ(median->text(), QString());
    EXPECT_EQ(mom->text(), QString());
    EXPECT_FALSE(dm->TblPatRisk["CombinedRiskMethod"].asString().contains(QLatin1String("NT")))
        << dm->TblPatRisk["CombinedRiskMethod"].asString().toStdString();
    EXPECT_TRUE(dialogs->shown().empty());
}

} // namespace

namespace {

TEST_F(CascadeTest, RefusedValueDoesNotStartTheCascade) {
    exec("UPDATE Fields SET fixMin = 1, fixMax = 400, ErrString = 'free beta-hCG out of range' "
         "WHERE FieldName = 'FB'");
    open();
    typeInputs();
    auto& mark = dm->TblPatMark;
    const size_t requestsBefore = form->RecalcRequests.size();
    const QVariant fbMoM = mark["FBMoM"].value();
    type("FB", "900");
    EXPECT_FALSE(dialogs->shown().empty()); // the refusal was shown
    EXPECT_DOUBLE_EQ(mark["FB"].asFloat(), 50.0);
    EXPECT_EQ(form->RecalcRequests.size(), requestsBefore);
    EXPECT_EQ(mark["FBMoM"].value(), fbMoM);
    // An accepted value goes on through the cascade.
    type("FB", "90");
    EXPECT_EQ(form->RecalcRequests.size(), requestsBefore + 1);
    expectNear(mark, "FBMoM", 90.0 / 45.00002296034146);
}

TEST_F(CascadeTest, GAToolNeedsASampleDateAndNoSequentialRecord) {
    const struct {
        const char* what;
        Columns preg;
        const char* message;
    } cases[] = {
        {"sequential record", {{"GAMethod_ID", 10}}, "Please select the sequential protocol"},
        {"no sample date", {{"SampleDate", QVariant()}}, "Date of sampling is required"},
    };
    open();
    auto& preg = dm->TblPatPreg;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        preg.edit();
        for (const auto& [column, value] : c.preg)
            preg[column].setValue(value);
        preg.post();
        const size_t shown = dialogs->shown().size();
        form->OpenGATool();
        ASSERT_EQ(dialogs->shown().size(), shown + 1);
        EXPECT_TRUE(dialogs->shown().back().text.contains(QLatin1String(c.message)))
            << dialogs->shown().back().text.toStdString();
        preg.edit();
        preg["GAMethod_ID"].setValue(4);
        preg["SampleDate"].setValue(kSampleDate);
        preg.post();
    }
}

} // namespace

TEST_F(CascadeTest, ReCalculateWithoutAMarkerRowKeepsTheRecordLockedAndSaysWhy) {
    exec("DELETE FROM OsPatMark WHERE PatPreg_ID = :p", {{"p", kPreg}});
    open();
    ASSERT_TRUE(dm->TblPatMark.isEmpty());
    dm->MediansCurrent = false;
    dialogs->reply(Button::Yes);
    form->btnRecalcClick();
    EXPECT_FALSE(dm->MediansCurrent);
    ASSERT_EQ(dialogs->shown().size(), 2u); // the question, then why nothing happened
    EXPECT_TRUE(dialogs->shown().back().text.contains("no marker row"));
}
