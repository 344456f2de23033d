// Medians, MoMs and corrected MoMs through the record datasets, on a real
// database.
#include "calcdb.h"
#include "calcsettings.h"

#include "calc/calcglobals.h"
#include "calc/correctedmoms.h"
#include "calc/medians.h"
#include "calc/moms.h"
#include "ui/scripteddialogs.h"

namespace ossira5 {
namespace {

using platform::db::Table;
using platform::ui::Button;

// Each test starts from one patient, one pregnancy of 110 days and one marker row. The figures are
// chosen so that medians and MoMs come out round and can be followed by hand.
class RecordCalcTest : public test::CalcDb {
protected:
    void SetUp() override {
        // The base goes first because the tables are created and opened on its connection.
        CalcDb::SetUp();
        for (const char* t : {"OsMedlists", "OsWeightRegr", "OsPatient", "OsPatPreg", "OsPatMark"})
            createEmpty(t);
        for (Table* t : {&medLists, &weightRegr, &patient, &preg, &mark})
            t->open();
        // Settings and Params are globals that the calculation reads, so TearDown puts Settings
        // back and empties Params; otherwise these values would leak into later tests.
        savedSettings = Settings;
        Settings = test::CalcSettings();
        Params = TParams{};
        Params[analyte::AFP][kind::Smoking].K1 = 1.25;
        Params[analyte::AFP][kind::Ethnic2Weighted].K1 = 1.6;
        Params[analyte::FB2nd][kind::Smoking].K1 = 0.5;
        // Free beta has no weight regression below and so needs the unweighted ethnic factor,
        // while AFP has one and needs the weighted factor.
        Params[analyte::FB2nd][kind::Ethnic2Unweighted].K1 = 0.8;

        // List 1: median = A + B·GA; the analyte texts in another case than looked up.
        add(medLists, {{"MedianList", 1}, {"Analyte", "afp"}, {"Function", "Lin2"}, {"A", -20.0}, {"B", 0.5}});
        add(medLists, {{"MedianList", 1}, {"Analyte", "FB2"}, {"Function", "Lin2"}, {"A", 4.0}, {"B", 0.1}});
        // With B = 0 the median is exp(5), about 148.4, at any gestational age.
        add(medLists, {{"MedianList", 1}, {"Analyte", "INH"}, {"Function", "Exp2"}, {"A", 5.0}, {"B", 0.0}});
        add(medLists, {{"MedianList", 1}, {"Analyte", "UE3"}, {"Function", "Unknown"}, {"A", 1.0}, {"B", 1.0}});
        add(weightRegr, {{"WeightRegrList", 1}, {"Analyte", "afp"}, {"Function", "Rec"}, {"A", 0.5}, {"B", 50.0}});

        add(patient, {{"LastName", "Test"}, {"Race_ID", 2}});
        add(preg, {{"Pat_ID", 1}, {"PregSerialNum", 1}, {"GASample", 110}, {"Weight", 50.0}, {"Smoking", 1}});
        // HCG 0.0 stands for no value, which leaves the typed HCGMoM of 2.1 in force. A PAPPMoM of
        // 0.0 likewise counts as no MoM and gets no corrected one.
        add(mark, {{"PatPreg_ID", 1}, {"AFP", 70.0}, {"FB", 30.0}, {"Inh", 200.0}, {"UE3", 1.5}, {"HCG", 0.0},
                   {"HCGMoM", 2.1}, {"PAPPMoM", 0.0}, {"AFPWeightList", 1}, {"FBWeightList", 1}});
        // The calculation steps work on the current row of each table, so all three are placed on
        // their row first.
        mark.first();
        preg.first();
        patient.first();
    }
    void TearDown() override {
        Settings = savedSettings;
        Params = TParams{};
    }
    // Returns the QVariant itself so that a test can tell an empty column from a stored 0.
    QVariant stored(const char* column) { return mark[QLatin1String(column)].value(); }
    // The order matters: MoMs divide by the medians just written, and the corrected MoMs need both
    // the MoMs and the FBTrimester set with the medians. The steps write into the row being
    // edited; post and refresh make the tests read what the database holds.
    void recalc() {
        mark.edit();
        CalcMedians(mark, preg, medLists);
        CalcMoMs(mark, QStringLiteral("AFP"));
        CalcCorrectedMoMs(preg, patient, weightRegr, mark);
        mark.post();
        mark.refresh();
    }

    Table medLists{&conn, QStringLiteral("TblMedList"), QStringLiteral("OsMedlists")};
    Table weightRegr{&conn, QStringLiteral("TblWeightRegr"), QStringLiteral("OsWeightRegr")};
    Table patient{&conn, QStringLiteral("TblPatient"), QStringLiteral("OsPatient")};
    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    Table mark{&conn, QStringLiteral("TblPatMark"), QStringLiteral("OsPatMark")};
    TConfig savedSettings;
};

TEST_F(RecordCalcTest, TheCascadeStepsFillTheMarkerRow) {
    recalc();
    // Medians of list 1 at 110 days.
    EXPECT_EQ(stored("AFPMedianList").toInt(), 1);
    // 110 days lies in the second-trimester window 98..126, so the FB2 list row applies: 4 + 0.1 ·
    // 110 = 15.
    EXPECT_EQ(stored("FBTrimester").toInt(), 2);
    EXPECT_DOUBLE_EQ(stored("AFPMedian").toDouble(), 35.0);
    EXPECT_DOUBLE_EQ(stored("FBMedian").toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(stored("InhMedian").toDouble(), std::exp(5.0));
    EXPECT_TRUE(stored("UE3Median").isNull()); // unknown function code
    EXPECT_TRUE(stored("HCGMedian").isNull()); // no list row
    // MoMs.
    EXPECT_DOUBLE_EQ(stored("AFPMoM").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(stored("FBMoM").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(stored("InhMoM").toDouble(), 200.0 / std::exp(5.0));
    EXPECT_TRUE(stored("UE3MoM").isNull());           // value without median
    EXPECT_DOUBLE_EQ(stored("HCGMoM").toDouble(), 2.1); // typed without value
    // Corrected MoMs: a smoker of group 2 weighing 50 kg.
    EXPECT_DOUBLE_EQ(stored("AFPCorrMoM").toDouble(), 2.0 * (1 / 1.25) * (1 / 1.6) * (1 / 1.5));
    // Smoking divides by 0.5 and group 2 by 0.8, so 2 becomes 5.
    EXPECT_DOUBLE_EQ(stored("FBCorrMoM").toDouble(), 2.0 * 2.0 / 0.8); // no FB2 regression: unweighted
    EXPECT_DOUBLE_EQ(stored("HCGCorrMoM").toDouble(), 2.1);
    EXPECT_TRUE(stored("PAPPCorrMoM").isNull());
    EXPECT_TRUE(stored("UE3CorrMoM").isNull());
}

TEST_F(RecordCalcTest, AFreeBetaMoMWithoutTrimesterHasNoCorrectedMoM) {
    mark.edit();
    mark[QStringLiteral("FB")].clear();
    mark[QStringLiteral("FBMoM")].setValue(1.3); // typed
    // A stale figure, which the recalculation has to clear rather than leave standing.
    mark[QStringLiteral("FBCorrMoM")].setValue(1.1); // left from an earlier calculation
    mark.post();
    preg.edit();
    // Without a gestational age the trimester becomes 0, and nothing decides between the first-
    // and second-trimester factors of free beta.
    preg[QStringLiteral("GASample")].clear();
    preg.post();
    recalc();
    EXPECT_EQ(stored("FBTrimester").toInt(), 0);
    EXPECT_TRUE(stored("FBMedian").isNull());
    EXPECT_DOUBLE_EQ(stored("FBMoM").toDouble(), 1.3);
    EXPECT_TRUE(stored("FBCorrMoM").isNull());
}

// The value is the MoM times the median: at 98 days, the first day of the window, the AFP median
// is -20 + 0.5 · 98 = 29. A result of 0 means that no median was found. At 130 days the formula
// alone would still give 45, so the 0 there comes from the window ending at 126.
TEST_F(RecordCalcTest, ValueFromMoMUsesTheActiveMedians) {
    EXPECT_DOUBLE_EQ(ValueFromMoM(110, analyte::Inh, medLists, 0.2), 0.2 * std::exp(5.0));
    EXPECT_DOUBLE_EQ(ValueFromMoM(98, analyte::AFP, medLists, 5.0), 5.0 * 29.0);
    EXPECT_EQ(ValueFromMoM(110, 7, medLists, 5.0), 0.0);
    EXPECT_EQ(ValueFromMoM(130, analyte::AFP, medLists, 5.0), 0.0); // outside the window
    EXPECT_EQ(ValueFromMoM(110, analyte::HCG, medLists, 5.0), 0.0); // no list row
}

// The row is left in edit state, as it is while a user types a MoM over the calculated one.
class ConfirmMoMOverrideTest : public RecordCalcTest {
protected:
    void SetUp() override {
        RecordCalcTest::SetUp();
        recalc(); // AFP 70, median 35, MoM 2
        mark.edit();
    }
    platform::ui::ScriptedDialogs dialogs;
};

TEST_F(ConfirmMoMOverrideTest, YesKeepsTheTypedMoMWithoutValue) {
    dialogs.reply(Button::Yes);
    mark[QStringLiteral("AFPMoM")].setValue(1.5);
    ConfirmMoMOverride(mark, QStringLiteral("AFPMoM"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].text.contains(QLatin1String("deletes the previously entered serum value")));
    EXPECT_TRUE(dialogs.shown()[0].text.contains(QLatin1String("delete the entered serum value?")));
    EXPECT_TRUE(mark[QStringLiteral("AFP")].isNull());
    // With the serum value gone the typed MoM survives; had AFP stayed at 70, this step would give
    // 70 / 35 = 2 again.
    CalcMoMs(mark, QStringLiteral("AFPMoM"));
    EXPECT_EQ(mark[QStringLiteral("AFPMoM")].asFloat(), 1.5);
}

// Cancel drops every unsaved change of the row, not only the typed MoM, yet leaves the row open
// for editing.
TEST_F(ConfirmMoMOverrideTest, CancelRestoresTheRow) {
    dialogs.reply(Button::Cancel);
    mark[QStringLiteral("Inh")].setValue(1.0); // another unsaved change
    mark[QStringLiteral("AFPMoM")].setValue(1.5);
    ConfirmMoMOverride(mark, QStringLiteral("AFPMoM"));
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(mark.state(), platform::db::DataSetState::Edit);
    EXPECT_EQ(mark[QStringLiteral("AFPMoM")].asFloat(), 2.0);
    EXPECT_EQ(mark[QStringLiteral("Inh")].asFloat(), 200.0);
    EXPECT_EQ(mark[QStringLiteral("AFP")].asFloat(), 70.0);
}

TEST_F(ConfirmMoMOverrideTest, NoQuestionWithinTheToleranceOrWithoutValue) {
    // Only 0.5e-10 away from the calculated 2.0, which counts as the same MoM, so the serum value
    // may stay.
    mark[QStringLiteral("AFPMoM")].setValue(2.0 + 0.5e-10);
    ConfirmMoMOverride(mark, QStringLiteral("AFPMoM"));
    mark[QStringLiteral("HCGMoM")].setValue(3.0); // HCG has no value
    ConfirmMoMOverride(mark, QStringLiteral("HCGMoM"));
    mark[QStringLiteral("UE3MoM")].setValue(3.0); // uE3 has no median
    ConfirmMoMOverride(mark, QStringLiteral("UE3MoM"));
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(mark[QStringLiteral("AFP")].asFloat(), 70.0);
}

} // namespace
} // namespace ossira5
