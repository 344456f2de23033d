// Gestational-age bookkeeping on real pregnancy and scan rows of a temporary
// database. Expected GAs come from the written formulas, worked by hand (see
// the comments) and checked with a short independent script.
#include "calc/gaformulas.h"
#include "calc/gestage.h"
#include "calcdb.h"
#include "calcsettings.h"

#include "core/settings.h"
#include "db/table.h"
#include "ui/scripteddialogs.h"

#include <functional>
#include <gtest/gtest.h>

using namespace ossira5;
using namespace platform::db;

namespace {

const QDate kScanDay(2026, 3, 1);
const QDate kSampleDay(2026, 3, 8); // a week after the scan

class GestAgeRecordTest : public test::CalcDb {
public: // the case tables' set-up functions fill the rows
    void SetUp() override {
        CalcDb::SetUp();
        create("OsPatPreg");
        create("OsPatScan");
        // The BPD GA at the scan is a calculated field of the scan row (Hadlock from BPD1Int).
        scan.addCalculatedField("_GAWBPDScan", FieldType::Integer);
        scan.addCalculatedField("_GADIWBPDScan", FieldType::Integer);
        scan.onCalcFields = [](Dataset& s) {
            if (s["BPD1Int"].isNull())
                return;
            qint32 w = 0, d = 0;
            GAFromBPDHadlock(w, d, s["BPD1Int"].asFloat());
            s["_GAWBPDScan"].setValue(w);
            s["_GADIWBPDScan"].setValue(d);
        };
        preg.open();
        scan.open();
        add(preg, {{"Pat_ID", 1}, {"PregSerialNum", 1}, {"SampleDate", kSampleDay}});
        add(scan, {{"PatPreg_ID", 1}});
        savedSettings = Settings;
        Settings = test::CalcSettings();
        setWindow(56, 160);
    }
    void TearDown() override { Settings = savedSettings; }

    static void setWindow(int minDays, int maxDays) {
        Settings.GAMinOverall = minDays;
        Settings.GAMaxOverall = maxDays;
    }
    // Sets columns of a row and posts it.
    static void put(Dataset& row, const test::Columns& columns) {
        row.edit();
        for (const auto& [column, value] : columns)
            row[QLatin1String(column)].setValue(value);
        row.post();
    }
    // The values as stored (after the pending edits are posted).
    QVariant stored(Dataset& row, const char* column) {
        if (row.state() != DataSetState::Browse)
            row.post();
        row.refresh();
        return row[QLatin1String(column)].value();
    }
    std::tuple<QVariant, QVariant, QVariant> sampleGA() {
        return {stored(preg, "GAWSample"), stored(preg, "GADIWSample"), stored(preg, "GASample")};
    }
    static std::tuple<QVariant, QVariant, QVariant> ga(int w, int d) { return {w, d, 7 * w + d}; }
    static std::tuple<QVariant, QVariant, QVariant> noGA() { return {QVariant(), QVariant(), QVariant()}; }

    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    Table scan{&conn, QStringLiteral("TblPatScan"), QStringLiteral("OsPatScan")};
    TConfig savedSettings;
    platform::ui::ScriptedDialogs dialogs;
};

TEST(GAWindow, TestsOnlyTheWholeWeeks) {
    const TConfig saved = Settings;
    const struct {
        int min, max, weeks;
        bool inside;
    } cases[] = {
        {56, 160, 8, true}, {56, 160, 7, false}, {56, 160, 23, false}, {56, 160, 22, true},
        {56, 155, 22, true}, // 22 weeks 6 days (160 days) pass: only 154 is tested
        {0, 0, 1, false},    // no marker switched on
        {0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " weeks " << c.weeks);
        Settings.GAMinOverall = c.min;
        Settings.GAMaxOverall = c.max;
        EXPECT_EQ(GAWeeksInsideWindow(c.weeks), c.inside);
    }
    Settings = saved;
}

// Each method computes the GA at sampling from its own inputs.
TEST_F(GestAgeRecordTest, EveryMethodStoresTheGAAtSamplingFromItsInputs) {
    const struct {
        const char* what;
        qint32 method;
        std::function<void(GestAgeRecordTest&)> inputs;
        int weeks, days;
    } cases[] = {
        // GA typed for the scan: 12 + 3 on the scan day, a week later 13 + 3.
        {"scan GA", gamethod::ScanGA,
         [](GestAgeRecordTest& t) { put(t.scan, {{"ScanDate", kScanDay}, {"GAWScan", 12}, {"GADIWScan", 3}}); }, 13, 3},
        // LMP 84 days before sampling, cycle 35: 77 days.
        {"LMP", gamethod::LMP,
         [](GestAgeRecordTest& t) { put(t.preg, {{"LMP", kSampleDay.addDays(-84)}, {"CycleLength", 35}}); }, 11, 0},
        // CRL 84 mm: 14 + 0 at the scan (remainder 6.53 carried), 15 + 0 a week later.
        {"CRL Robinson", gamethod::CRLRobinson,
         [](GestAgeRecordTest& t) { put(t.scan, {{"CRL1", 84.0}, {"CRLDate", kScanDay}}); }, 15, 0},
        // BPD 40 mm: 18.1496 weeks, 18 + 1 at the scan, 19 + 1 a week later.
        {"BPD Hadlock", gamethod::BPDHadlock,
         [](GestAgeRecordTest& t) { put(t.scan, {{"BPD1Int", 40.0}, {"BPDDate", kScanDay}}); }, 19, 1},
        // Conception 70 days before sampling: 84 days.
        {"conception", gamethod::Conception,
         [](GestAgeRecordTest& t) { put(t.preg, {{"ConceptionDate", kSampleDay.addDays(-70)}}); }, 12, 0},
        // EDD 196 days after sampling: 84 days.
        {"EDD", gamethod::EDD, [](GestAgeRecordTest& t) { put(t.preg, {{"EDD", kSampleDay.addDays(196)}}); }, 12, 0},
        // Own BPD table: 16 + 2 five days before sampling: 119 days.
        {"BPD own", gamethod::BPDOwn,
         [](GestAgeRecordTest& t) {
             put(t.scan, {{"BPDDateOwn", kSampleDay.addDays(-5)}, {"GAWBPDOwnScan", 16}, {"GADIWBPDOwnScan", 2}});
         },
         17, 0},
        // Own CRL table: 11 + 2 three days before sampling: 82 days.
        {"CRL own", gamethod::CRLOwn,
         [](GestAgeRecordTest& t) {
             put(t.scan, {{"CRLDateOwn", kSampleDay.addDays(-3)}, {"GAWCRLOwnScan", 11}, {"GADIWCRLOwnScan", 2}});
         },
         11, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(preg, {{"GAMethod_ID", c.method}});
        c.inputs(*this);
        EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::Stored);
        EXPECT_EQ(sampleGA(), ga(c.weeks, c.days));
        EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), c.method);
        EXPECT_EQ(stored(preg, "SampleDate").toDate(), kSampleDay);
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(GestAgeRecordTest, TheMethodsWriteTheirScanColumns) {
    put(preg, {{"GAMethod_ID", gamethod::CRLRobinson}});
    put(scan, {{"CRL1", 84.0}, {"CRLDate", kScanDay}});
    CalcGAFromScan(preg, scan);
    // Method 4 posts both rows itself.
    EXPECT_EQ(preg.state(), DataSetState::Browse);
    EXPECT_EQ(scan.state(), DataSetState::Browse);
    EXPECT_EQ(stored(scan, "GAWScanUsed").toInt(), 14);
    EXPECT_EQ(stored(scan, "GADIWScanUsed").toInt(), 0);
    EXPECT_EQ(stored(scan, "GACRLScan").toInt(), 98);
    EXPECT_EQ(stored(scan, "GACRLSample").toInt(), 105);

    put(preg, {{"GAMethod_ID", gamethod::BPDHadlock}});
    put(scan, {{"BPD1Int", 40.0}, {"BPDDate", kScanDay}});
    CalcGAFromScan(preg, scan);
    // The other methods leave the posting to the caller.
    EXPECT_EQ(preg.state(), DataSetState::Edit);
    EXPECT_EQ(scan.state(), DataSetState::Edit);
    EXPECT_EQ(stored(scan, "GABPDSample").toInt(), 134);

    put(preg, {{"GAMethod_ID", gamethod::BPDOwn}});
    put(scan, {{"BPDDateOwn", kSampleDay.addDays(-5)}, {"GAWBPDOwnScan", 16}, {"GADIWBPDOwnScan", 2}});
    CalcGAFromScan(preg, scan);
    EXPECT_EQ(stored(scan, "GAWBPDOwnSample").toInt(), 17);
    EXPECT_EQ(stored(scan, "GADIWBPDOwnSample").toInt(), 0);
    EXPECT_EQ(stored(scan, "GABPDOwnSample").toInt(), 119);
}

TEST_F(GestAgeRecordTest, AGAOutsideTheWindowFallsBackToMethodThreeAndKeepsTheSampleDate) {
    // Only second-trimester markers: the window starts at 98 days (14 weeks).
    setWindow(98, 160);
    const struct {
        const char* what;
        qint32 method;
        std::function<void(GestAgeRecordTest&)> inputs;
        std::tuple<QVariant, QVariant, QVariant> gaAfter;
        const char* scanColumnCleared;
    } cases[] = {
        // 12 + 3 at the scan, 13 + 3 at sampling: 91 days < 98. GASample stays.
        // BPD 20 mm: 13 + 1; LMP 84 days, conception 70 days and EDD 196 days: 12 + 0; own CRL 11 + 2.
        {"scan GA", gamethod::ScanGA,
         [](GestAgeRecordTest& t) { put(t.scan, {{"ScanDate", kScanDay}, {"GAWScan", 12}, {"GADIWScan", 3}}); },
         {QVariant(), QVariant(), 50}, nullptr},
        {"LMP", gamethod::LMP,
         [](GestAgeRecordTest& t) { put(t.preg, {{"LMP", kSampleDay.addDays(-84)}, {"CycleLength", 28}}); }, noGA(),
         nullptr},
        {"BPD Hadlock", gamethod::BPDHadlock,
         [](GestAgeRecordTest& t) { put(t.scan, {{"BPD1Int", 20.0}, {"BPDDate", kSampleDay}, {"GABPDSample", 1}}); },
         noGA(), "GABPDSample"},
        {"conception", gamethod::Conception,
         [](GestAgeRecordTest& t) { put(t.preg, {{"ConceptionDate", kSampleDay.addDays(-70)}}); }, noGA(), nullptr},
        {"EDD", gamethod::EDD, [](GestAgeRecordTest& t) { put(t.preg, {{"EDD", kSampleDay.addDays(196)}}); }, noGA(),
         nullptr},
        {"CRL own", gamethod::CRLOwn,
         [](GestAgeRecordTest& t) {
             put(t.scan, {{"CRLDateOwn", kSampleDay}, {"GAWCRLOwnScan", 11}, {"GADIWCRLOwnScan", 2},
                          {"GACRLOwnSample", 1}});
         },
         noGA(), "GACRLOwnSample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put(preg, {{"GAMethod_ID", c.method}, {"GAWSample", 1}, {"GADIWSample", 1}, {"GASample", 50}});
        c.inputs(*this);
        const auto before = dialogs.shown().size();
        EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::OutOfWindow);
        EXPECT_EQ(sampleGA(), c.gaAfter);
        EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
        EXPECT_EQ(stored(preg, "SampleDate").toDate(), kSampleDay); // the user's entry stays
        if (c.scanColumnCleared) {
            EXPECT_TRUE(stored(scan, c.scanColumnCleared).isNull());
        }
        // The user is told, with the window in weeks.
        ASSERT_EQ(dialogs.shown().size(), before + 1);
        EXPECT_TRUE(dialogs.shown().back().text.contains("Allowed range: 14-22")) << dialogs.texts().join("|").toStdString();
    }
}

TEST_F(GestAgeRecordTest, TheCRLMethodOutsideTheWindowClearsTheCRLUsed) {
    setWindow(98, 160);
    put(preg, {{"GAMethod_ID", gamethod::CRLRobinson}, {"GASample", 50}});
    // CRL 38 mm: 10 + 3 on the sampling day itself.
    put(scan, {{"CRL1", 38.0}, {"CRLDate", kSampleDay}, {"CRLUsed", 38.0}, {"ScanDateUsed", kSampleDay},
               {"GAWScanUsed", 10}, {"GADIWScanUsed", 3}});
    EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::OutOfWindow);
    for (const char* c : {"CRLUsed", "ScanDateUsed", "GAWScanUsed", "GADIWScanUsed"})
        EXPECT_TRUE(stored(scan, c).isNull()) << c;
    EXPECT_EQ(stored(scan, "CRL1").toDouble(), 38.0); // the measurement itself stays
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
    EXPECT_EQ(stored(preg, "GASample").toInt(), 50);
    EXPECT_EQ(stored(preg, "SampleDate").toDate(), kSampleDay);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown().front().text.contains("14-22"));
}

TEST_F(GestAgeRecordTest, TheCRLMethodWithoutASampleDateWritesNothingButPostsBothRows) {
    put(preg, {{"GAMethod_ID", gamethod::CRLRobinson}, {"GASample", 50}});
    preg.edit();
    preg["SampleDate"].clear();
    put(scan, {{"CRL1", 84.0}, {"CRLDate", kScanDay}});
    scan.edit();
    EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::NoSampleDate);
    EXPECT_EQ(preg.state(), DataSetState::Browse);
    EXPECT_EQ(scan.state(), DataSetState::Browse);
    EXPECT_TRUE(stored(preg, "SampleDate").isNull()); // the pending change was posted
    EXPECT_EQ(stored(preg, "GASample").toInt(), 50);
    EXPECT_TRUE(stored(scan, "GACRLScan").isNull());
}

TEST_F(GestAgeRecordTest, TheCRLMethodWithoutACRLGivesNoGA) {
    // "CRL used" cleared while the record keeps method 4: no GA of the empty CRL.
    put(preg, {{"GAMethod_ID", gamethod::CRLRobinson}, {"GASample", 80}, {"GAWSample", 11}, {"GADIWSample", 3}});
    put(scan, {{"CRL1", 0.0}, {"CRLDate", kScanDay}, {"GACRLScan", 73}});
    EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::NoCRL);
    for (const char* c : {"GASample", "GAWSample", "GADIWSample"})
        EXPECT_TRUE(stored(preg, c).isNull()) << c;
    EXPECT_TRUE(stored(scan, "GACRLScan").isNull());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(GestAgeRecordTest, MethodsWithoutAComputationChangeNothing) {
    for (const qint32 method : {0, gamethod::Entered, gamethod::Sequential, 11}) {
        SCOPED_TRACE(method);
        put(preg, {{"GAMethod_ID", method}, {"GASample", 50}, {"LMP", kSampleDay.addDays(-84)}});
        EXPECT_EQ(CalcGAFromScan(preg, scan), TGAScanResult::NotComputed);
        EXPECT_EQ(preg.state(), DataSetState::Browse);
        EXPECT_EQ(stored(preg, "GASample").toInt(), 50);
    }
}

TEST_F(GestAgeRecordTest, EditedWeeksAndDaysSwitchTheRecordToTheEnteredGA) {
    const auto setUsed = [this] {
        put(scan, {{"CRLUsed", 50.0}, {"ScanDateUsed", kScanDay}, {"GAWScanUsed", 11}, {"GADIWScanUsed", 4}});
    };
    // Method 1 with weeks and days unchanged: nothing to do.
    setUsed();
    put(preg, {{"GAMethod_ID", gamethod::ScanGA}, {"GAWSample", 12}, {"GADIWSample", 3}, {"GASample", 87}});
    preg.edit();
    preg["GAWSample"].setValue(12);
    EXPECT_FALSE(CalcGAFromWeeksDays(preg, scan));
    EXPECT_EQ(preg.state(), DataSetState::Edit);
    preg.cancel();
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::ScanGA);
    EXPECT_FALSE(stored(scan, "CRLUsed").isNull());

    // Days changed from 3 to 4: the entered GA, and the CRL used is cleared.
    preg.edit();
    preg["GADIWSample"].setValue(4);
    EXPECT_TRUE(CalcGAFromWeeksDays(preg, scan));
    EXPECT_EQ(preg.state(), DataSetState::Browse);
    EXPECT_EQ(scan.state(), DataSetState::Browse);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
    EXPECT_EQ(stored(preg, "GADIWSample").toInt(), 4);
    for (const char* c : {"CRLUsed", "ScanDateUsed", "GAWScanUsed", "GADIWScanUsed"})
        EXPECT_TRUE(stored(scan, c).isNull()) << c;

    // No method yet: method 3, the CRL used kept.
    setUsed();
    put(preg, {{"GAMethod_ID", QVariant()}});
    EXPECT_TRUE(CalcGAFromWeeksDays(preg, scan));
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
    EXPECT_FALSE(stored(scan, "CRLUsed").isNull());

    // Another method without a GA: the entered GA, the CRL used cleared.
    put(preg, {{"GAMethod_ID", gamethod::BPDHadlock}, {"GASample", 0}});
    EXPECT_TRUE(CalcGAFromWeeksDays(preg, scan));
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
    EXPECT_TRUE(stored(scan, "CRLUsed").isNull());
}

TEST_F(GestAgeRecordTest, TheCRLUsedDatesTheRecordWhenItAndItsDateAreThere) {
    put(preg, {{"GAMethod_ID", gamethod::Entered}});
    // Only the CRL: copied, no dating.
    put(scan, {{"CRLUsed", 84.0}});
    CheckCRLUsed(preg, scan);
    EXPECT_EQ(stored(scan, "CRL1").toDouble(), 84.0);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
    EXPECT_TRUE(stored(preg, "GASample").isNull());

    // With its date: method 4, 14 + 0 at the scan, 15 + 0 at sampling.
    put(scan, {{"ScanDateUsed", kScanDay}});
    CheckCRLUsed(preg, scan);
    EXPECT_EQ(stored(scan, "CRLDate").toDate(), kScanDay);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::CRLRobinson);
    EXPECT_EQ(sampleGA(), ga(15, 0));
}

TEST_F(GestAgeRecordTest, TheCRLUsedAtLevelThreeLeavesTheSequentialMethodAlone) {
    put(scan, {{"CRLUsed", 84.0}, {"ScanDateUsed", kScanDay}});
    put(preg, {{"GAMethod_ID", gamethod::Sequential}});
    UpdateCRLUsed(preg, scan);
    EXPECT_EQ(stored(scan, "CRL1").toDouble(), 84.0);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Sequential);
    EXPECT_TRUE(stored(preg, "GASample").isNull());

    put(preg, {{"GAMethod_ID", gamethod::Entered}});
    put(scan, {{"CRLDate", kScanDay}});
    UpdateCRLUsed(preg, scan);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::CRLRobinson);
    EXPECT_EQ(sampleGA(), ga(15, 0));

    // An empty CRL used gives CRL1 0 and no dating.
    put(preg, {{"GAMethod_ID", gamethod::Entered}});
    put(scan, {{"CRLUsed", QVariant()}});
    UpdateCRLUsed(preg, scan);
    EXPECT_EQ(stored(scan, "CRL1").toDouble(), 0.0);
    EXPECT_EQ(stored(preg, "GAMethod_ID").toInt(), gamethod::Entered);
}

TEST_F(GestAgeRecordTest, WeeksAndDaysJoinIntoDays) {
    put(preg, {{"GAWSample", 12}, {"GADIWSample", 3}});
    JoinGAWeeksDays(preg);
    EXPECT_EQ(stored(preg, "GASample").toInt(), 87);
    put(preg, {{"GAWSample", QVariant()}, {"GADIWSample", QVariant()}});
    JoinGAWeeksDays(preg);
    EXPECT_EQ(stored(preg, "GASample").toInt(), 0);
}

TEST_F(GestAgeRecordTest, TheDueDateIs280DaysFromTheStartOfPregnancy) {
    const struct {
        QVariant sample;
        int ga;
        QVariant edd;
    } cases[] = {
        {QDate(2026, 3, 1), 112, QDate(2026, 8, 16)}, // 168 days after 1 March
        {QDate(2024, 2, 1), 98, QDate(2024, 8, 1)},   // 182 days, across 29 February
        {QDate(2026, 3, 1), 280, QDate(2026, 3, 1)},
        {QVariant(), 112, QVariant()},
        {QDate(2026, 3, 1), 0, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample.toDate().toString().toStdString() << " GA " << c.ga);
        put(preg, {{"SampleDate", c.sample}, {"GASample", c.ga}, {"EDD", QDate(2000, 1, 1)}});
        UpdateEDDFromGA(preg);
        EXPECT_EQ(stored(preg, "EDD"), c.edd);
    }
}

} // namespace
