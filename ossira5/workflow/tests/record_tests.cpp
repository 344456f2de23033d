// The record toolbar of the main window driven headless: new, save, delete,
// the moves between records and the close.
#include "mainformfixture.h"

#include "calc/calcglobals.h"
#include "core/installation.h"
#include "core/tablepasswords.h"

#include "db/query.h"
#include "db/table.h"
#include "shell/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QPushButton>
#include <QTabWidget>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ossira5::test {
namespace {

using namespace platform::db;
using platform::ui::Button;

// Drives the buttons, menu and tabs of a headless main window and compares the rows stored in the
// database with what the window and its datasets show. The starting data holds patients 1 and 2
// with pregnancies 101 and 102, and the expected counts build on these. A test puts in further
// rows with exec(), makes the window with build(), queues the reply to a question before the click
// that asks it, then counts stored rows with rows(). Another workstation is played by a further
// connection, a forked process or this test program started again as a child.
class RecordTest : public MainFormTest {
protected:
    // Counts the stored rows that meet a condition. Table and condition become part of the SQL
    // text, while values go in as named parameters through `params`; the default condition 1 = 1
    // counts the whole table.
    int rows(const QString& table, const QString& where = QStringLiteral("1 = 1"), const Columns& params = {}) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), params).toInt();
    }
    // Events are processed after the click so that work the handler queued is done before the test
    // goes on. A disabled button ignores click(), which shows up in the checks that follow, not
    // here.
    void click(QPushButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
        QApplication::processEvents();
    }
    // The list columns that identify an examination, with the name column searched.
    void identifyingList() {
        // The braces are evaluated from left to right, so z++ has run by the time z == 1 is
        // tested: the first column gets ZPatList 0 and sees z as 1, which makes LastName the
        // search field; Pat_ID gets 1, sees 2 and is not searched.
        int z = 0;
        for (const auto& [table, column, visible] :
             {std::tuple{"OsPatient", "LastName", true}, {"OsPatient", "Pat_ID", false},
              {"OsPatPreg", "PatPreg_ID", false}})
            listColumn({{"ZPatList", z++}, {"TableName", table}, {"FieldName", column}, {"Description", column},
                        {"Visible", visible}, {"SearchField", z == 1}, {"Width", 80}, {"Description_ID", 0}});
    }
    // Gives an existing patient a second examination: the pregnancy row and one row in each of its
    // five child tables, all with the same pair of keys. The patient row is shared and is not
    // inserted again.
    void addSecondPregnancy(int pat, int preg) {
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (:p, :g, 2, :s)",
             {{"p", pat}, {"g", preg}, {"s", QDate(2025, 1, 10)}});
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                 {{"p", pat}, {"g", preg}});
    }
    // The tables that hold one row per examination, keyed by Pat_ID and PatPreg_ID. OsPatient is
    // left out because its row belongs to the patient and outlives an examination when another
    // pregnancy remains, so tests count it separately.
    static constexpr const char* kRecordTables[] = {"OsPatPreg", "OsPatMark", "OsPatScan",
                                                    "OsPatRisks", "OsPatBirth", "OspatMisc"};
};

// Starts on the list tab to see New switch to the patient tab. Two patients are there already, so
// the new Pat_ID must be above 2 and OsPatient must grow to 3 rows.
TEST_F(RecordTest, NewCreatesOneLinkedRowInEachRecordTableOnThePatientTab) {
    build();
    form->PageControl1->setCurrentIndex(0);
    click(form->BitBtn1);
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_FALSE(NewRecordFlag);
    EXPECT_FALSE(form->BitBtn9->isEnabled());
    EXPECT_TRUE(form->BitBtn7->isEnabled());
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    const int preg = dm->TblPatPreg["PatPreg_ID"].asInteger();
    EXPECT_GT(pat, 2);
    EXPECT_EQ(rows("OsPatient"), 3);
    EXPECT_EQ(rows("OsPatPreg", "Pat_ID = :p", {{"p", pat}}), 1);
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "Pat_ID = :p AND PatPreg_ID = :g", {{"p", pat}, {"g", preg}}), 1) << t;
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// Neither new record has a name, date of birth or sample date, so the two are alike in everything
// the duplicate test further down sets. Both must be stored: 2 + 2 = 4 rows, with no message.
TEST_F(RecordTest, NewBesideAnUntouchedNewRecordIsNotRefusedAsADuplicate) {
    build();
    click(form->BitBtn1);
    click(form->BitBtn1);
    EXPECT_EQ(rows("OsPatient"), 4);
    EXPECT_EQ(rows("OsPatPreg"), 4);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// Checks the save twice: by a query past the window's datasets, and by moving to another patient
// and back, so that the values have to come from the table again.
TEST_F(RecordTest, SavedRecordReadsBackAfterScrollingAwayAndBack) {
    build();
    click(form->BitBtn1);
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Chevalier");
    dm->TblPatient["FirstName"].setValue("Ines");
    dm->TblPatPreg.edit();
    dm->TblPatPreg["SampleDate"].setValue(QDate(2024, 5, 6));
    // DataSaved is true after New. It is set to false here because the check after the save could
    // otherwise pass without the save having set it.
    form->DataSaved = false;
    click(form->BitBtn3);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = :p", {{"p", pat}}).toString(), "Chevalier");
    form->Erster1->trigger();
    EXPECT_NE(dm->TblPatient["Pat_ID"].asInteger(), pat);
    ASSERT_TRUE(form->LocatePatient(pat));
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Chevalier");
    EXPECT_EQ(dm->TblPatient["FirstName"].asString(), "Ines");
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), QDate(2024, 5, 6));
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// A refused save must lose nothing: the datasets stay in edit with the typed values, and the table
// keeps the single Adler row of patient 1. A second Adler row would mean that the duplicate had
// been posted before the refusal.
TEST_F(RecordTest, RefusedSaveKeepsWhatWasTyped) {
    build();
    click(form->BitBtn1);
    // The same name, date of birth and sample date as the examination of patient 1.
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Adler");
    dm->TblPatient["FirstName"].setValue("Eva");
    dm->TblPatient["DOB"].setValue(QDate(1990, 3, 15));
    dm->TblPatPreg.edit();
    dm->TblPatPreg["SampleDate"].setValue(QDate(2024, 3, 1));
    form->DataSaved = false;
    click(form->BitBtn3);
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_FALSE(form->DataSaved);
    EXPECT_NE(dm->TblPatient.state(), DataSetState::Browse);
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Adler");
    EXPECT_EQ(dm->TblPatient["DOB"].asDate(), QDate(1990, 3, 15));
    EXPECT_EQ(dm->TblPatPreg["SampleDate"].asDate(), QDate(2024, 3, 1));
    EXPECT_EQ(rows("OsPatient", "LastName = 'Adler'"), 1);
}

// One way to reach the delete button, combined with whether the patient has a further pregnancy;
// the four combinations are listed in the instantiation below.
struct DeleteCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // True: the row chosen in the patient list is deleted. False: the record the datasets stand on
    // is.
    bool fromList;
    bool secondPregnancy; // patient 1 has another pregnancy, which stays with the patient row
};

class RecordDeleteTest : public RecordTest, public ::testing::WithParamInterface<DeleteCase> {};

// Deletes examination 101 of patient 1. With the extra pregnancy 301, each record table loses its
// row for 101 and keeps those for 102 and 301, and patient 1 stays; without it, patient 1 goes
// too. Patient 2 is untouched either way.
TEST_P(RecordDeleteTest, RemovesExactlyTheChosenExaminationWhenAnsweredYes) {
    const DeleteCase& c = GetParam();
    // Stored before build(), so that the window's tables and list are opened with pregnancy 301
    // already there.
    if (c.secondPregnancy)
        addSecondPregnancy(1, 301);
    identifyingList();
    build();
    // The two ways set different cursors: QryPatList for the list, TblPatient and TblPatPreg for
    // the record. Pregnancy 101 has to be located explicitly because patient 1 may have two.
    if (c.fromList) {
        form->PageControl1->setCurrentIndex(0);
        dm->RefreshPatientList("ORDER BY OsPatPreg.PatPreg_ID", "", "", "");
        ASSERT_TRUE(dm->QryPatList.locate("PatPreg_ID", 101));
    } else {
        ASSERT_TRUE(form->LocatePatient(1));
        ASSERT_TRUE(dm->TblPatPreg.locate("PatPreg_ID", 101));
    }
    // The reply must be queued before the click, as the question is answered from the script while
    // the click is still running. No pending reply afterwards shows that the question was asked.
    dialogs->reply(Button::Yes);
    click(form->BitBtn2);
    EXPECT_EQ(dialogs->pendingReplies(), 0);
    EXPECT_TRUE(dialogs->texts().value(0).endsWith("Delete this record?")) << dialogs->texts().join("\n").toStdString();
    for (const char* t : kRecordTables) {
        EXPECT_EQ(rows(t, "PatPreg_ID = 101"), 0) << t;
        EXPECT_EQ(rows(t, "PatPreg_ID = 102"), 1) << t;
        EXPECT_EQ(rows(t, "PatPreg_ID = 301"), c.secondPregnancy ? 1 : 0) << t;
    }
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 1"), c.secondPregnancy ? 1 : 0);
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 2"), 1);
    EXPECT_TRUE(form->DataSaved);
    EXPECT_FALSE(NewRecordFlag);
    // The list must be open again after the delete, and without the removed examination.
    if (c.fromList) {
        EXPECT_TRUE(dm->QryPatList.active());
        EXPECT_FALSE(dm->QryPatList.locate("PatPreg_ID", 101));
    }
    EXPECT_EQ(dialogs->shown().size(), 1u) << dialogs->texts().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordDeleteTest,
                         ::testing::Values(DeleteCase{"RecordOnlyPregnancy", false, false},
                                           DeleteCase{"RecordOtherPregnancyRemains", false, true},
                                           DeleteCase{"ListRowOnlyPregnancy", true, false},
                                           DeleteCase{"ListRowOtherPregnancyRemains", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds one child row of the examination in another process and expects the delete to leave all of
// its rows alone, not just the held one. The same delete must succeed once that process has ended.
TEST_F(RecordTest, ARowAnotherWorkstationEditsIsNotDeleted) {
    identifyingList();
    build();
    form->PageControl1->setCurrentIndex(1); // the record, not the list
    ASSERT_TRUE(form->LocatePatient(1));
    ASSERT_TRUE(dm->TblPatPreg.locate("PatPreg_ID", 101));
    // The name is built before fork(), so both processes use the same path although their process
    // numbers differ. A file left under that name is removed first, since it would report the edit
    // as begun too early.
    const QString ready = QDir::temp().filePath(QStringLiteral("ossira-edit-%1").arg(getpid()));
    QFile::remove(ready);
    // Another workstation: a process of its own with the scan row of the examination in edit.
    const pid_t child = fork();
    // The child opens a connection of its own rather than using the one it inherited, because a
    // connection shared across fork() would be driven by two processes. Exceptions are caught so
    // that none climbs into the copied test runner.
    if (child == 0) {
        int code = 1;
        try {
            Connection other("other workstation");
            other.setAliasName("Ossira5");
            other.setPrivateTables({"OsParam", "Users41"});
            other.connect();
            Table scan(&other, "scan", "OsPatScan.adt");
            // Has to be set before open(), which is when the handler runs.
            scan.afterOpen = TableAfterOpenEncryption;
            scan.open();
            if (scan.locate("PatPreg_ID", 101)) {
                scan.edit();
                // Creating the file is the signal to the parent. It comes after edit(), so the
                // file's existence means that the row is already held.
                QFile(ready).open(QIODevice::WriteOnly);
                ::sleep(60); // until the test ends it
                code = 0;
            }
        } catch (...) {
        }
        // _exit() ends the child at once, without running the destructors and exit handlers it
        // inherited, which belong to the parent's window and connections.
        _exit(code);
    }
    ASSERT_GT(child, 0);
    // Waits up to 500 × 20 ms = 10 seconds. The child holds the row for 60, so the edit is still
    // in force when the parent clicks.
    for (int i = 0; i < 500 && !QFile::exists(ready); ++i)
        QThread::msleep(20);
    // The outcome is kept in a variable and asserted after the child has been killed and reaped
    // and the file removed; a failing ASSERT returns from the test and would skip that cleanup.
    const bool editing = QFile::exists(ready);
    // Without the other edit the delete would go through and prove nothing, so the click is left
    // out.
    if (editing) {
        dialogs->reply(Button::Yes);
        click(form->BitBtn2);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QFile::remove(ready);
    ASSERT_TRUE(editing) << "the other process did not start editing";
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "PatPreg_ID = 101"), 1) << t;
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 1"), 1);
    // Two messages are expected: the question at index 0, answered with Yes, and the refusal at
    // index 1.
    ASSERT_EQ(dialogs->texts().size(), 2) << dialogs->texts().join("\n").toStdString();
    EXPECT_TRUE(dialogs->texts()[1].contains("another workstation"));

    // Once the other workstation let go, the delete goes through.
    dialogs->reply(Button::Yes);
    click(form->BitBtn2);
    EXPECT_EQ(rows("OsPatPreg", "PatPreg_ID = 101"), 0);
}

// Answering No must leave two rows in every table, yet still read the list anew.
TEST_F(RecordTest, DeleteAnsweredNoKeepsEveryRowAndStillRefreshesTheList) {
    identifyingList();
    build();
    form->PageControl1->setCurrentIndex(0);
    dm->RefreshPatientList("ORDER BY OsPatPreg.PatPreg_ID", "", "", "");
    // Changed behind the open list, which has already read the old name. The list can show
    // 'Changed' at the end only if it was read again after this update.
    exec("UPDATE OsPatient SET LastName = 'Changed' WHERE Pat_ID = 1");
    form->DataSaved = false;
    dialogs->reply(Button::No);
    click(form->BitBtn2);
    EXPECT_EQ(rows("OsPatient"), 2);
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t), 2) << t;
    EXPECT_TRUE(form->DataSaved);
    ASSERT_TRUE(dm->QryPatList.locate("PatPreg_ID", 101));
    EXPECT_EQ(dm->QryPatList["LastName"].asString(), "Changed"); // reopened
}

// Closing the list query turns it into a probe: it is active again only if leaving the tab rebuilt
// the list. The first move changes nothing; the second leaves an edit open, which the move must
// also post.
TEST_F(RecordTest, LeavingThePatientTabRebuildsTheListOnlyAfterAChange) {
    build();
    form->PageControl1->setCurrentIndex(1);
    dm->QryPatList.close();
    form->PageControl1->setCurrentIndex(2);
    EXPECT_FALSE(dm->QryPatList.active()) << "nothing changed, nothing rebuilt";
    form->PageControl1->setCurrentIndex(1);
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Dorn");
    form->PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(dm->QryPatList.active());
    EXPECT_EQ(dm->TblPatient.state(), DataSetState::Browse);
    EXPECT_EQ(rows("OsPatient", "LastName = 'Dorn'"), 1);
}

// Two examinations are empty at the close: 107, left from earlier, and the one New has just put on
// screen. The first must go from all tables while the second stays.
TEST_F(RecordTest, ClosePurgesEmptyExaminationsButNotTheNewRecordOnScreen) {
    // An examination that holds nothing, left by an earlier New.
    exec("INSERT INTO OsPatient (Pat_ID) VALUES (7)");
    exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID) VALUES (7, 107)");
    for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
        exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (7, 107)").arg(QLatin1String(child)));
    // Marks patient 2 as selected, so that a close which cleared the shared column would be
    // noticed.
    exec("UPDATE OsPatient SET Selected = 1 WHERE Pat_ID = 2");
    build();
    click(form->BitBtn1);
    const int onScreen = dm->TblPatient["Pat_ID"].asInteger();
    click(form->BitBtn15);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 7"), 0);
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "Pat_ID = 7"), 0) << t;
    EXPECT_EQ(rows("OsPatient", "Pat_ID = :p", {{"p", onScreen}}), 1);
    EXPECT_EQ(rows("OsPatPreg", "Pat_ID = :p", {{"p", onScreen}}), 1);
    // The shared selection column is no workstation's to clear.
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 2 AND Selected IS NOT NULL"), 1);
    EXPECT_EQ(rows("OsPatient", "Pat_ID IN (1, 2)"), 2);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// Two new records differ in a single field: the second gets a hospital and no name or date of
// birth. That one entry is enough to keep it at the next start, while the untouched record is
// removed with all its rows.
TEST_F(RecordTest, AnUntouchedNewIsPurgedAtTheNextStartAndOneWithAnEntryIsKept) {
    build();
    click(form->BitBtn1);
    const int untouched = dm->TblPatient["Pat_ID"].asInteger();
    click(form->BitBtn1);
    const int typed = dm->TblPatient["Pat_ID"].asInteger();
    dm->TblPatient.edit();
    dm->TblPatient["Hospital"].setValue("St. Anna");
    click(form->BitBtn3);
    ASSERT_NE(untouched, typed);
    // The window is destroyed before the data module because it works on the module's tables.
    form.reset();
    dm.reset();
    makeDataModule(); // the next start
    EXPECT_EQ(rows("OsPatient", "Pat_ID = :p", {{"p", untouched}}), 0);
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "Pat_ID = :p", {{"p", untouched}}), 0) << t;
    EXPECT_EQ(rows("OsPatient", "Pat_ID = :p", {{"p", typed}}), 1);
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "Pat_ID = :p", {{"p", typed}}), 1) << t;
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

// Closing saves first. The typed name, date of birth and sample date repeat those of patient 1, so
// the save is refused with one message, and the window must stay open instead of dropping the
// entry.
TEST_F(RecordTest, CloseWithARefusedSaveStaysOpenWithTheTypedValues) {
    build();
    click(form->BitBtn1);
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue("Adler");
    dm->TblPatient["FirstName"].setValue("Eva");
    dm->TblPatient["DOB"].setValue(QDate(1990, 3, 15));
    dm->TblPatPreg.edit();
    dm->TblPatPreg["SampleDate"].setValue(QDate(2024, 3, 1));
    click(form->BitBtn15);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), "Adler");
    EXPECT_EQ(dialogs->shown().size(), 1u);
}

// A number that exists opens that patient. An unknown number (999), text that is no number (abc)
// and no argument at all fall back to the last row of the patient table.
TEST_F(RecordTest, ShowOpensThePatientOfTheArgumentElseTheLast) {
    build();
    const struct {
        QStringList args;
        int expected; // 0: the last row of the patient table
    } cases[] = {{{"1"}, 1}, {{"2"}, 2}, {{"999"}, 0}, {{"abc"}, 0}, {{}, 0}};
    dm->TblPatient.last();
    // The last row's ID is read from the table instead of being written as a number, so the
    // expectation follows the starting data.
    const int last = dm->TblPatient["Pat_ID"].asInteger();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(",").toStdString());
        dm->TblPatient.first();
        if (c.expected == 0)
            dm->TblPatient.next();
        form->FormShow(c.args);
        EXPECT_EQ(form->PageControl1->currentIndex(), 1);
        EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), c.expected ? c.expected : last);
    }
}

// A record opened from the list shows what is stored, also what another
// workstation (a second connection on the folder or the server) saved after
// this one had read it.
class RecordReopenTest : public RecordTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
};

// Reads the record, goes to the list tab, changes both rows through the other connection and comes
// back. Values kept from the first reading would fail the checks.
TEST_P(RecordReopenTest, ARecordAnotherWorkstationChangedShowsWhatIsStoredWhenOpenedFromTheList) {
    identifyingList();
    build();
    form->PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(form->LocatePatient(1));
    ASSERT_TRUE(dm->TblPatPreg.locate("PatPreg_ID", 101));
    const QString before = dm->TblPatient["LastName"].asString();
    (void)dm->TblPatPreg["Weight"].asFloat();
    form->PageControl1->setCurrentIndex(0);
    exec("UPDATE OsPatient SET LastName = :n WHERE Pat_ID = 1", {{"n", QStringLiteral("Ørsted-Łoś")}});
    exec("UPDATE OsPatPreg SET Weight = 71.5 WHERE PatPreg_ID = 101");
    // Returning to the record tab opens the row the list stands on, so an open list is put on
    // patient 1 first.
    if (dm->QryPatList.active())
        dm->QryPatList.locate("Pat_ID", 1);
    form->PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    ASSERT_EQ(dm->TblPatient["Pat_ID"].asInteger(), 1);
    // Makes sure that the stored name really changed; if the old one had been the same, the next
    // check would pass on a stale row.
    EXPECT_NE(before, QStringLiteral("Ørsted-Łoś"));
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), QStringLiteral("Ørsted-Łoś"));
    if (dm->TblPatPreg["PatPreg_ID"].asInteger() == 101) {
        EXPECT_DOUBLE_EQ(dm->TblPatPreg["Weight"].asFloat(), 71.5);
    }
    // An edit starts from the stored row as well.
    dm->TblPatient.edit();
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), QStringLiteral("Ørsted-Łoś"));
    dm->TblPatient.cancel();
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

INSTANTIATE_ON_BOTH_ENGINES(RecordReopenTest);

// ---- Another workstation's start and close beside a new record ----

constexpr const char* kOtherWorkstation = "OSSIRA_RECORD_OTHER_WORKSTATION"; // its program folder

// Run as a child process: another workstation on the installation of the
// folder its environment names starts (its data module purges the
// examinations that hold nothing) and closes (its main window's purge,
// which spares the record on its screen, patient 1).
TEST(OtherWorkstation, StartsAndCloses) {
    // In an ordinary run of the test program the variable is not set and the test skips itself. It
    // does its work when started by otherStartsAndCloses().
    const QString folder = qEnvironmentVariable(kOtherWorkstation);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by RecordPurgeTest.*";
    platform::shell::setProgramFolderForTesting(folder);
    // Gives this workstation a per-user data folder of its own, apart from that of the process
    // that started it.
    qputenv("XDG_DATA_HOME", (folder + "/home-other").toUtf8());
    // Takes the place of real dialogs, so that a message is recorded and checked below and does
    // not leave the child waiting for an answer.
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    {
        // Constructing the data module is the start with its purge; the call with patient 1 is the
        // purge of the close. The inner block destroys the module while the program folder is
        // still set.
        TDM other;
        ASSERT_TRUE(other.TblPatient.locate("Pat_ID", 1));
        other.DeleteEmptyExaminations(1);
    }
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.texts().join("\n").toStdString();
    platform::shell::setProgramFolderForTesting({});
}

class RecordPurgeTest : public RecordTest, public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
    // The other workstation starts and closes, a process of its own.
    void otherStartsAndCloses() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable goes into the child's copy of the environment. This process stays without
        // it, so its own OtherWorkstation test is still skipped.
        env.insert(kOtherWorkstation, program.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(program.path());
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OtherWorkstation.StartsAndCloses"});
        // Two minutes, in place of Qt's default of 30 seconds, for a whole program start and
        // close.
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, also ends
        // with 0. The line with one passed test proves that the start and close took place.
        ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
    // An examination that holds nothing (patient `pat`, pregnancy `preg`).
    void addEmptyExamination(int pat, int preg) {
        exec("INSERT INTO OsPatient (Pat_ID) VALUES (:p)", {{"p", pat}});
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID) VALUES (:p, :g)", {{"p", pat}, {"g", preg}});
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                 {{"p", pat}, {"g", preg}});
    }
    // Every row of the examination of patient `pat` is there.
    void expectWhole(int pat) {
        EXPECT_EQ(rows("OsPatient", "Pat_ID = :p", {{"p", pat}}), 1) << pat;
        for (const char* t : kRecordTables)
            EXPECT_EQ(rows(t, "Pat_ID = :p", {{"p", pat}}), 1) << t << " " << pat;
    }
};

// A presses New: B starts and closes while the new record is still empty,
// and again while A types a name into it (not saved yet); A's Save then
// stores the record. B's purges take only what no workstation works on: an
// examination left empty by a run that ended goes, one whose scan row a
// third connection edits stays.
TEST_P(RecordPurgeTest, AnotherWorkstationsStartAndCloseLeaveTheNewRecordBeingTypedAndItsSaveStoresIt) {
    build();
    // Inserted after build(), when the window's data module is already up, so that its own purge
    // at the start does not take them. Examination 7 is left alone and 8 is held by the edit
    // below; that is the whole difference between them.
    addEmptyExamination(7, 107);
    addEmptyExamination(8, 108);
    Table scan(db.get(), "scan of another workstation", "OsPatScan.adt");
    scan.afterOpen = TableAfterOpenEncryption;
    scan.open();
    ASSERT_TRUE(scan.locate("PatPreg_ID", 108));
    // Stays in edit until scan.cancel() near the end, across the first two runs of the other
    // workstation.
    scan.edit();

    click(form->BitBtn1);
    const int typed = dm->TblPatient["Pat_ID"].asInteger();
    // ClaimedExamination() gives 0 when nothing is held, so an ID of 0 would make the next
    // comparison meaningless.
    ASSERT_NE(typed, 0);
    EXPECT_EQ(dm->ClaimedExamination(), typed);
    // The new record has no entries yet, just like 7. What keeps it from this purge is the claim
    // made by New.
    otherStartsAndCloses();
    expectWhole(typed);
    expectWhole(8);
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 7"), 0) << "an examination no one works on is purged";
    for (const char* t : kRecordTables)
        EXPECT_EQ(rows(t, "Pat_ID = 7"), 0) << t;

    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue(QStringLiteral("Neumann-Åström"));
    // The name is so far in the edit buffer and not in the table, so to the other workstation the
    // stored row still looks empty. The claim has to last through the typing.
    otherStartsAndCloses();
    expectWhole(typed);
    click(form->BitBtn3);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    EXPECT_EQ(rows("OsPatient", "Pat_ID = :p AND LastName = :n", {{"p", typed}, {"n", "Neumann-Åström"}}), 1);
    expectWhole(typed);
    // Saved with a name, it is a record like any other: the hold is gone,
    // and another workstation may edit it.
    EXPECT_EQ(dm->ClaimedExamination(), 0);
    Table patient(db.get(), "patient of another workstation", "OsPatient.adt");
    patient.afterOpen = TableAfterOpenEncryption;
    patient.open();
    ASSERT_TRUE(patient.locate("Pat_ID", typed));
    // edit() takes the row for the other connection, so it would throw if the window still held
    // the patient row after the save.
    EXPECT_NO_THROW(patient.edit());
    patient.cancel();
    scan.cancel();
    // Let go by its editor, the empty examination goes at the next purge.
    otherStartsAndCloses();
    EXPECT_EQ(rows("OsPatient", "Pat_ID = 8"), 0);
}

INSTANTIATE_ON_BOTH_ENGINES(RecordPurgeTest);

} // namespace
} // namespace ossira5::test
