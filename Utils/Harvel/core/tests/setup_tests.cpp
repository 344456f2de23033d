/*
 * These tests run the set-up on a database of the fixture and read the outcome back through SQL,
 * rather than asking the set-up's own code. They cover a first run, a repeated run, a run broken
 * off at a named step and a second workstation starting in between. SetupStepHook is the way into
 * the middle of a run: it gets each step's name and may throw or do other work there. It outlives
 * the call it was set for, so a test clears it before it needs an undisturbed run.
 */
#include "harvelfixture.h"

#include "db/dberror.h"
#include "db/table.h"

#include <stdexcept>

namespace harvel::test {
namespace {

using platform::db::DbError;
using platform::db::ErrRefused;

using SetupTest = HarvelDatabase;

// What the set-up leaves, counted: a second run must find it all the same.
struct SetupState {
    // All five are plain ints filled by position, so a swapped pair would still compile; keep this
    // order and that of the queries in SetupStateOf the same.
    int units, remind, config, analyzers, lots;
    // The defaulted comparison takes in each field, so a count added later is compared without a
    // change here.
    friend bool operator==(const SetupState&, const SetupState&) = default;
};

// Keeps only a reference to the fixture and queries afresh at each call, so one object serves for
// the state before and the state after.
class SetupStateOf {
public:
    explicit SetupStateOf(HarvelDatabase& f) : m_f(f) {}
    SetupState operator()() {
        return {count("SELECT COUNT(*) FROM SDBUnits"), count("SELECT COUNT(*) FROM SDBRemind"),
                count("SELECT COUNT(*) FROM OsConfig WHERE (Section = 'SDB' AND Entry = 'Harvel2') OR Entry = 'Delay'"),
                count("SELECT COUNT(*) FROM Analyzer"), count("SELECT COUNT(*) FROM OsLots")};
    }

private:
    int count(const char* sql) { return m_f.installed.count(QLatin1String(sql)); }
    HarvelDatabase& m_f;
};

// Checks samples of what the set-up writes: rows by their fixed ids, then columns, indexes and the
// open table.
TEST_F(SetupTest, AnEmptyDatabaseGetsEveryTableRowAndColumn) {
    // Without this check a database that was already set up would pass the test without the set-up
    // doing anything.
    ASSERT_FALSE(SetupDone(*dm));
    setUpDatabase();
    EXPECT_TRUE(SetupDone(*dm));
    EXPECT_EQ(count("SELECT COUNT(*) FROM SDBUnits"), 33);
    EXPECT_EQ(value("SELECT conv FROM SDBUnits WHERE ID_Unit = 6").toDouble(), 0.000826);
    // The letter is the micro sign U+00B5; the Greek mu U+03BC looks the same but would not
    // compare equal.
    EXPECT_EQ(value("SELECT Unit FROM SDBUnits WHERE ID_Unit = 14").toString(), QString::fromUtf8("\u00B5g/l"));
    EXPECT_EQ(value("SELECT ID_UnitOM FROM SDBUnits WHERE ID_Unit = 32").toInt(), 11);
    // Inhibin A in ng/ml, the unit of its medians and of the report, beside pg/ml.
    EXPECT_EQ(value("SELECT Unit FROM SDBUnits WHERE ID_Unit = 33 AND Marker_ID = 7").toString(), "ng/ml");
    // Rows 33 and 32 belong together: 1 ng/ml is 1000 pg/ml, so the ng/ml row has the factor 1 and
    // the pg/ml row 1000.
    EXPECT_EQ(value("SELECT conv FROM SDBUnits WHERE ID_Unit = 33").toDouble(), 1.0);
    EXPECT_EQ(value("SELECT conv FROM SDBUnits WHERE ID_Unit = 32").toDouble(), 1000.0);
    EXPECT_EQ(value("SELECT Stay FROM SDBRemind").toInt(), 4000);
    EXPECT_EQ(value("SELECT Ignored FROM SDBRemind").toInt(), 0);
    // Zero rows also shows that the table exists, as the set-up has to create it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsSDBExportsHist"), 0);
    EXPECT_EQ(value("SELECT IntValue FROM OsConfig WHERE Section = 'ImportExport' AND Entry = 'Delay'").toInt(), 0);
    EXPECT_TRUE(value("SELECT BoolValue FROM OsConfig WHERE Section = 'SDB' AND Entry = 'Harvel2'").toBool());
    EXPECT_EQ(value("SELECT Parameter FROM OsMarkers WHERE Marker_ID = 5").toString(), QString::fromUtf8("f\u00DFhCG 1st"));
    EXPECT_EQ(value("SELECT Parameter FROM OsMarkers WHERE Marker_ID = 6").toString(), QString::fromUtf8("f\u00DFhCG 2nd"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMarkers WHERE SDBList = TRUE"), 7);
    EXPECT_FALSE(value("SELECT SDBList FROM OsMarkers WHERE Parameter = 'NT'").toBool());
    EXPECT_EQ(value("SELECT Name FROM Analyzer WHERE Analyzer_ID = 2").toString(), "KORVENTA 1");
    // The failure test below counts the whole table instead, where a repeated append of these two
    // would show as more than 5.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Analyzer WHERE Name IN ('KORVENTA 2000 XPi', 'Other')"), 2);
    const auto def = dm->AdsConnection.engine().tableDef("OsLOTs");
    // An assertion, not an expectation, because the next line dereferences the column.
    ASSERT_NE(def.column("ID_OsLot"), nullptr);
    EXPECT_EQ(def.column("ID_OsLot")->type, platform::db::FieldType::AutoInc);
    // A missing index does not end the loop, and the message names it, so one run lists all that
    // are absent.
    for (const char* index : {"Marker_ID", "ID_Instrument", "ID_Unit", "StartDate", "MarkerID_StartDate"})
        EXPECT_NE(def.index(QLatin1String(index)), nullptr) << index;
    // The tables stay where they were made: in the encrypted main file.
    if (dm->AdsConnection.engine().kind() == QLatin1String("local")) {
        EXPECT_TRUE(dm->AdsConnection.engine().isEncrypted("SDBUnits"));
    }
    EXPECT_TRUE(dm->tbl_OsLots.active());
}

// Repeats the set-up in two ways: RunSetup goes through the steps again, setUpDatabase takes the
// way of a normal start.
TEST_F(SetupTest, ASecondRunChangesNothing) {
    setUpDatabase();
    // Gives the lot register a row, so that a repeated run that lost or doubled lots would change
    // the count from 1.
    addLot(1, "AFP", QDate(2024, 1, 15), QVariant(), "L1");
    SetupStateOf state(*this);
    const SetupState before = state();
    RunSetup(*dm); // as a set-up that runs again would
    EXPECT_EQ(state(), before);
    dm->tbl_OsLots.close();
    setUpDatabase(); // the done set-up only opens the tables
    EXPECT_EQ(state(), before);
}

// The four failures hit one and the same database in turn, so each attempt starts from what the
// one before left behind, and the last run must complete that mixture.
TEST_F(SetupTest, ASetupThatFailedHalfwayCompletesAtTheNextStart) {
    // Written in the old spelling before any set-up, so the lot steps have a row to convert: the
    // texts must end as KORVENTA 1000 and ng/ml with unit id 1.
    addLot(1, "AFP", QDate(2023, 5, 2), QDate(2023, 9, 30), "A1", "korventa 1000 xpi", "NG/ML");
    for (const char* failing : {"CreateRemindTable", "UpgradeLots", "SetLotUnitIds", "WriteSetupRows"}) {
        SCOPED_TRACE(failing);
        SetupStepHook = [failing](const QString& step) {
            if (step == QLatin1String(failing))
                throw std::runtime_error("injected failure");
        };
        EXPECT_THROW(setUpDatabase(), std::runtime_error);
        // The done mark may appear only after the last step; were it set earlier, the next start
        // would skip the rest.
        EXPECT_FALSE(SetupDone(*dm));
    }
    // The hook of the last turn still throws at WriteSetupRows and would break this run too.
    SetupStepHook = nullptr;
    setUpDatabase();
    EXPECT_TRUE(SetupDone(*dm));
    EXPECT_EQ(count("SELECT COUNT(*) FROM SDBUnits"), 33);
    EXPECT_EQ(count("SELECT COUNT(*) FROM SDBRemind"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Analyzer"), 5); // the two instruments are not appended twice
    // Asks for the entry in any section, so a second row under another section would be counted as
    // well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsConfig WHERE Entry = 'Delay'"), 1);
    EXPECT_EQ(value("SELECT Instrument FROM OsLots WHERE LOTNumber = 'A1'").toString(), "KORVENTA 1000");
    EXPECT_EQ(value("SELECT ID_Unit FROM OsLots WHERE LOTNumber = 'A1'").toInt(), 1);
}

// The lots a laboratory wrote before the set-up, as they read afterwards.
// Two Harvels start at one moment on a database not set up yet: while the
// first sets it up, the second is told so and changes nothing; its next
// start finds the set-up done and only opens the tables.
TEST_F(SetupTest, ASecondWorkstationStartingDuringTheSetUpIsToldSoAndMakesNothingTwice) {
    addLot(1, "AFP", QDate(2023, 5, 2), QDate(2023, 9, 30), "A1");
    // A second data module stands for the other workstation; it is connected before the set-up
    // begins, so only its start falls into the middle.
    TDM other;
    ASSERT_EQ(other.ConnectError(), QString());
    QString refusal;
    // The hook runs inside the first set-up, which makes the overlap happen at one fixed step
    // instead of depending on timing.
    SetupStepHook = [&](const QString& step) {
        if (step != QLatin1String("UpgradeLots"))
            return;
        // The refusal is caught here because it would otherwise pass up through the first set-up
        // and break that off. If nothing is thrown, the text stays empty and the comparison below
        // fails.
        try {
            InstallReminderDatabase(other, {});
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrRefused);
            refusal = e.message();
        }
    };
    setUpDatabase();
    SetupStepHook = nullptr;
    EXPECT_EQ(refusal, "Another workstation sets the database up for Harvel at this moment. Start Harvel again in a "
                       "moment.");
    EXPECT_FALSE(other.tbl_OsLots.active());
    SetupStateOf state(*this);
    const SetupState done = state();
    EXPECT_EQ(done.units, 33);
    EXPECT_EQ(done.remind, 1);
    EXPECT_EQ(done.analyzers, 5);
    EXPECT_EQ(done.lots, 1);
    InstallReminderDatabase(other, {});
    EXPECT_EQ(state(), done);
    EXPECT_TRUE(other.tbl_OsLots.active());
}

TEST_F(SetupTest, TheExistingLotsGetUniformTextsAndIds) {
    // The wanted ids are QVariants because an unknown unit has no id at all, while an unknown
    // instrument has the number 6. The instrument id follows the rewritten text: "KORVENTA 2000
    // XPi" becomes KORVENTA 2000 and so gets 3, not 4. A foreign instrument keeps its own name but
    // shares number 5 with Other.
    struct Case {
        const char *instrument, *unit;
        const char *wantInstrument, *wantUnit;
        QVariant wantInstrumentId, wantUnitId;
    };
    // The instrument ids are the shared database's fixed numbers: 1 KORVENTA 1,
    // 2 KORVENTA 1000, 3 KORVENTA 2000, 4 KORVENTA 2000 XPi, 6 unknown, 5 any other.
    const Case cases[] = {
        {"korventa 1000 xpi", "NG/ML", "KORVENTA 1000", "ng/ml", 2, 1},
        {"KORVENTA 1000XPI", "ng/ml", "KORVENTA 1000", "ng/ml", 2, 1},
        {"KORVENTA 1000", "ng/ml", "KORVENTA 1000", "ng/ml", 2, 1},
        {"KORVENTA", "iu/ml", "KORVENTA 1000", "IU/ml", 2, 2},
        {"Korventa 1", "mIU/ML", "KORVENTA 1000", "mIU/ml", 2, 5},
        {"KORVENTA 2000 XPI", "\u00B5g/L", "KORVENTA 2000", "\u00B5g/l", 3, 4},
        {"KORVENTA 2000 XPi", "ng/ml", "KORVENTA 2000", "ng/ml", 3, 1},
        {"korventa 2000xpi", "ng/ml", "KORVENTA 2000", "ng/ml", 3, 1},
        {"Korventa 2000", "ng/ml", "KORVENTA 2000", "ng/ml", 3, 1},
        {"korventa 2500", "PMOL/L", "Other", "pmol/l", 5, 9},
        {"KORVENTA 2500XPI", "ng/ml", "Other", "ng/ml", 5, 1},
        {"korventa 2500 xpi", "ng/ml", "Other", "ng/ml", 5, 1},
        {"KVT RIA", "pg/ml", "Other", "pg/ml", 5, 11},
        {"Other", "ng/ml", "Other", "ng/ml", 5, 1},
        {"Abbott", "nmol/l", "Abbott", "nmol/l", 5, 8},
        {"", "(unknown)", "unknown", "unknown", 6, QVariant()},
        {" ", "mIU/l", "unknown", "mIU/l", 6, 10},
        {"(unknown)", "ng/l", "unknown", "ng/l", 6, 7},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each lot starts ten days after the one before and lasts five, so none overlap: N0 runs
        // from 1 to 6 January, N1 from 11 to 16 January.
        addLot(2, "hCG", QDate(2020, 1, 1).addDays(10 * n), QDate(2020, 1, 1).addDays(10 * n + 5),
               QStringLiteral("N%1").arg(n), QString::fromUtf8(c.instrument), QString::fromUtf8(c.unit));
        ++n;
    }
    addLot(3, "UE3", QDate(2020, 6, 1), QVariant(), "(unknown)");
    // Plain SQL leaves the instrument, unit and dates NULL, a case apart from the empty text in
    // the table above.
    exec("INSERT INTO OsLots (Marker_ID, Marker, LOTNumber) VALUES (4, 'PAPP-A', 'NoInstrument')");
    setUpDatabase();
    // Counts up to 18 again, one for each case; with the two lots added singly, n + 2 below is 20
    // rows.
    n = 0;
    for (const Case& c : cases) {
        const QString lot = QStringLiteral("N%1").arg(n++);
        SCOPED_TRACE(lot.toStdString() + " " + c.instrument + " " + c.unit);
        EXPECT_EQ(value("SELECT Instrument FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}).toString(), QString::fromUtf8(c.wantInstrument));
        EXPECT_EQ(value("SELECT Unit FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}).toString(), QString::fromUtf8(c.wantUnit));
        EXPECT_EQ(value("SELECT ID_Instrument FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}), c.wantInstrumentId);
        // Compared as a QVariant, since toInt would turn a NULL into 0 and hide the difference.
        EXPECT_EQ(value("SELECT ID_Unit FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}), c.wantUnitId);
        // Every lot's marker text is its marker's name.
        EXPECT_EQ(value("SELECT Marker FROM OsLots WHERE LOTNumber = :l", {{"l", lot}}).toString(), "HCG");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE LOTNumber = 'unknown' AND Marker = 'uE3'"), 1);
    // A lot without an instrument is an unknown one.
    EXPECT_EQ(value("SELECT Instrument FROM OsLots WHERE LOTNumber = 'NoInstrument'").toString(), "unknown");
    EXPECT_EQ(value("SELECT ID_Instrument FROM OsLots WHERE LOTNumber = 'NoInstrument'").toInt(), 6);
    // The rows kept their dates through the new key, and each has one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsLots WHERE ID_OsLot IS NOT NULL"), n + 2);
    EXPECT_EQ(value("SELECT StartDate FROM OsLots WHERE LOTNumber = 'N1'").toDate(), QDate(2020, 1, 11));
}

// Needs no database, so the numbers cannot depend on Analyzer rows. The two functions are not
// exact inverses: case is ignored on the way in, blank names become 6, and an unlisted name
// becomes 5, which reads back as Other.
TEST(InstrumentIds, TheSharedDatabasesNumbersWhateverTheAnalyzerRows) {
    struct Case {
        const char* name;
        int id;
        const char* back; // the name of the number
    };
    const Case cases[] = {
        {"KORVENTA 1", 1, "KORVENTA 1"},       {"KORVENTA 1000", 2, "KORVENTA 1000"},
        {"korventa 1000", 2, "KORVENTA 1000"}, {"KORVENTA 2000", 3, "KORVENTA 2000"},
        {"KORVENTA 2000 XPi", 4, "KORVENTA 2000 XPi"}, {"unknown", 6, "unknown"},
        {"", 6, "unknown"},                    {" ", 6, "unknown"},
        {"Other", 5, "Other"},                 {"Abbott", 5, "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstrumentIdOf(QString::fromLatin1(c.name)), c.id) << c.name;
        EXPECT_EQ(InstrumentNameOf(c.id), QString::fromLatin1(c.back)) << c.name;
    }
    // A number past the highest known one gives an empty name, not Other or unknown.
    EXPECT_TRUE(InstrumentNameOf(7).isEmpty());
}

} // namespace
} // namespace harvel::test
