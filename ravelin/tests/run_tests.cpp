// The whole run on a fixture installation: batch, [SQL] as one script with
// the table passwords, [SQL2] on its folder, the final message; and where a
// failure stops it.
#include "installationfixture.h"
#include "maintenancerun.h"
#include "sqlscript.h"

#include "db/dberror.h"
#include "dbfixture.h"

#include <QDate>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace ravelin;
using ravelin::test::readFile;
using platform::db::Connection;
using platform::db::Query;

namespace {

// Gives a test a fresh installation and a separate working folder, and keeps what the run reports
// through its callbacks. The members are public because the functions in the ForeignCase table,
// which lie outside the class, reach inst and work through a RunTest reference.
class RunTest : public ::testing::Test {
public:
    void SetUp() override {
        inst.create();
        // An ASSERT inside create() returns from create() alone, so SetUp has to ask for the
        // failure itself or the test would go on with half an installation.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(work.isValid());
    }

    // Builds a new MaintenanceRun on every call, so a test can change the files and run again. Log
    // and output are appended to and carry over from one call to the next, while the caption is
    // overwritten.
    RunOutcome run() {
        RunEvents events;
        events.log = [this](const QString& text) { log << text; };
        events.output = [this](const QString& text) { output += text; };
        events.caption = [this](const QString& text) { caption = text; };
        return MaintenanceRun(inst.folder, work.path(), events).run();
    }

    test::Installation inst;
    QTemporaryDir work; // the working folder
    QStringList log;
    QString output;
    QString caption;
};

TEST_F(RunTest, BatchThenScriptThenFinalMessage) {
    // The placeholder becomes the quoted database folder without its last slash. So
    // %s/../tables.copy leads from Data one step up, and the copy lands in the installation
    // folder.
    inst.writeRavelinIni("[General]\r\nCaption=Lab maintenance\r\n"
                         "[Batch]\r\n01=echo batch ran on %s\r\n02=cp %s/tables.db %s/../tables.copy\r\n"
                         "[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed' WHERE LastName = 'Keepme';\r\n"
                         "02=INSERT INTO OsPatient (LastName) VALUES ('Added');\r\n"
                         "[FinalMessage]\r\n01=The maintenance is done.\r\n02=Start the program.\r\n");
    const RunOutcome r = run();
    ASSERT_TRUE(r.completed) << r.failure.toStdString();
    EXPECT_EQ(caption, "OSSIRA"); // the caption comes from the working folder, which has no Ravelin.INI
    EXPECT_EQ(r.installationFolder, inst.folder);
    EXPECT_EQ(r.databaseFolder, inst.folder + "/Data/");
    EXPECT_EQ(output, "batch ran on " + inst.folder + "/Data\n");
    EXPECT_TRUE(QFile::exists(inst.folder + "/tables.copy")); // the batch ran before the script changed the database
    EXPECT_TRUE(log.contains("The batch " + inst.folder + "/Run.sh ended with exit status 0."));
    // The quotes close right after the folder and the rest of the path follows outside them; the
    // shell joins both parts into one word, blank included.
    EXPECT_EQ(readFile(inst.folder + "/Run.sh"),
              ("echo batch ran on '" + inst.folder + "/Data'\ncp '" + inst.folder + "/Data'/tables.db '" + inst.folder +
               "/Data'/../tables.copy\n")
                  .toUtf8());
    EXPECT_EQ(readFile(work.filePath("Rebuild.sql")),
              "UPDATE OsPatient SET LastName = 'Changed' WHERE LastName = 'Keepme';\n"
              "INSERT INTO OsPatient (LastName) VALUES ('Added');\n");
    // Looks at the two write bits alone, so a mode of 0644 passes and 0664 does not. The file the
    // run writes has to meet the same rule as the files it reads.
    EXPECT_EQ(QFile::permissions(work.filePath("Rebuild.sql")) & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(inst.patients(), "Changed,Another,Added"); // ran on the encrypted database
    EXPECT_EQ(r.finalMessage, QStringList({"The maintenance is done.", "Start the program."}));
}

TEST_F(RunTest, AScriptFailingHalfwayIsReportedAndLeavesTheDatabaseAsBefore) {
    // The third of four statements fails. Before it the UPDATE has renamed both rows, and the
    // INSERT after it would add a row named Never, so the final state tells a rollback from a
    // script that stopped halfway or one that ran on past the error.
    inst.writeRavelinIni("[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n"
                         "02=DELETE FROM OsPatient WHERE LastName = 'Another';\r\n"
                         "03=UPDATE NoSuchTable SET x = 1;\r\n"
                         "04=INSERT INTO OsPatient (LastName) VALUES ('Never');\r\n"
                         "[FinalMessage]\r\n01=Done.\r\n");
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failure.startsWith("The [SQL] script of " + inst.folder + "/Ravelin.INI (saved as " +
                                     work.filePath("Rebuild.sql") + ") failed on the database " + inst.folder +
                                     "/Data/; none of its changes were kept."))
        << r.failure.toStdString();
    EXPECT_TRUE(r.failure.contains("NoSuchTable", Qt::CaseInsensitive)) << r.failure.toStdString();
    EXPECT_TRUE(r.finalMessage.isEmpty());
    EXPECT_EQ(inst.patients(), "Keepme,Another");
}

TEST_F(RunTest, AFailingBatchStopsTheRun) {
    // (A shell script ends with the status of its last command unless it says otherwise.)
    inst.writeRavelinIni("[Batch]\r\n01=set -e\r\n02=echo checking\r\n03=false\r\n04=echo never\r\n"
                         "[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed';\r\n"
                         "[FinalMessage]\r\n01=Done.\r\n");
    // With set -e the shell stops at false with status 1. Without it the last echo would still run
    // and the batch would end with 0, the status of that command.
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failure, "The batch " + inst.folder + "/Run.sh ended with exit status 1. The SQL scripts were not "
                                                      "run.\nThe end of its output:\nchecking");
    EXPECT_EQ(output, "checking\n");
    EXPECT_FALSE(QFile::exists(work.filePath("Rebuild.sql")));
    EXPECT_EQ(inst.patients(), "Keepme,Another");
    EXPECT_TRUE(r.finalMessage.isEmpty());
}

TEST_F(RunTest, TheSql2CountRuleAndAnEmptySql) {
    // The second database starts with one row of IntValue 1. The first case leaves it, the second
    // makes 1 + 10 = 11, the third sets it to 5 and adds a row with 6, which gives 5,6 in the
    // order of Config_ID.
    const struct {
        const char* sql2;
        const char* expected; // OsConfig of the second database afterwards
        const char* ran;      // the lines the log says ran
    } cases[] = {
        {"", "1", nullptr},                                                               // no lines: nothing runs
        {"01=UPDATE OsConfig SET IntValue = IntValue + 10;\r\n", "11", "1 line"},         // one line runs
        {"01=UPDATE OsConfig SET IntValue = 5;\r\n02=INSERT INTO OsConfig (IntValue) VALUES (6);\r\n", "5,6",
         "2 lines"},
    };
    for (const auto& c : cases) {
        inst.writeRavelinIni(QByteArray("[General]\r\nSQL2Path=./Second\r\n[SQL]\r\n[SQL2]\r\n") + c.sql2);
        // run() appends to log; without clearing it, a line from the case before could satisfy the
        // checks below.
        log.clear();
        const RunOutcome r = run();
        ASSERT_TRUE(r.completed) << r.failure.toStdString();
        EXPECT_EQ(inst.values("Second", "SELECT IntValue FROM OsConfig ORDER BY Config_ID"), c.expected) << c.sql2;
        EXPECT_TRUE(log.contains("[SQL] has no lines: nothing was run on the database.")) << log.join('\n').toStdString();
        EXPECT_EQ(inst.patients(), "Keepme,Another");
        if (c.ran) {
            EXPECT_TRUE(log.contains(QStringLiteral("[SQL2]: %1 ran as one script on %2/Second.")
                                         .arg(QLatin1String(c.ran), inst.folder)))
                << log.join('\n').toStdString();
        }
        // Reset the second database.
        auto reset = inst.open("Second");
        // Brings back the one row with IntValue 1 that the next case, and the check after the
        // loop, count on. Config_ID is given outright, so the key does not depend on where the
        // counter stands.
        reset->engine().execute("DELETE FROM OsConfig", {});
        reset->engine().execute("INSERT INTO OsConfig (Config_ID, IntValue) VALUES (1, 1)", {});
    }

    // Lines without a second folder are said, not run.
    inst.writeRavelinIni("[SQL2]\r\n01=UPDATE OsConfig SET IntValue = 9;\r\n");
    log.clear();
    ASSERT_TRUE(run().completed);
    EXPECT_TRUE(log.contains("[SQL2] was not run: [General] SQL2Path is empty."));
    EXPECT_EQ(inst.values("Second", "SELECT IntValue FROM OsConfig"), "1");
}

TEST_F(RunTest, FilesThatOthersMayChangeAreNotRun) {
    // Mode 0660: the file belongs to the right user and is closed to others, yet the group's write
    // permission is enough to refuse it.
    test::writeFile(inst.folder + "/Ravelin.INI", "[SQL]\r\n01=DELETE FROM OsPatient;\r\n",
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failure.startsWith("The maintenance file " + inst.folder + "/Ravelin.INI may be changed by other users"))
        << r.failure.toStdString();
    EXPECT_FALSE(QFile::exists(inst.folder + "/Run.sh"));
    EXPECT_EQ(inst.patients(), "Keepme,Another");
}

// A user of this machine other than the one running the tests, made for the
// suite (only root can make one and give files to it); none otherwise.
class OtherUser {
public:
    // Leaves name empty when the process is not root, when useradd fails or when the new account
    // cannot be looked up. The tests check for an empty name before they give a file away.
    OtherUser() {
        if (::geteuid() != 0)
            return;
        const QString candidate = QStringLiteral("osrvtest%1").arg(QCoreApplication::applicationPid());
        // No home folder (-M) and no group of its own (-N) are made for the account. execute()
        // also returns a value other than 0 when useradd cannot be started.
        if (QProcess::execute("useradd", {"-M", "-N", "-r", "-s", "/usr/sbin/nologin", candidate}) != 0)
            return;
        if (const struct passwd* p = ::getpwnam(candidate.toLocal8Bit().constData())) {
            name = candidate;
            uid = p->pw_uid;
        }
    }
    ~OtherUser() {
        if (!name.isEmpty())
            QProcess::execute("userdel", {name});
    }
    QString name;
    uid_t uid = 0;
};

// One way to make a file or folder unfit: spoil changes its owner or mode, and failure builds the
// expected text. Both are functions because the paths and the user's name are known only while the
// test runs.
struct ForeignCase {
    const char* what;
    bool givesAwayAFile; // needs the other user
    std::function<void(RunTest&, const OtherUser&)> spoil;
    std::function<QString(RunTest&, const OtherUser&)> failure; // the start of the failure
};

class ForeignFilesTest : public RunTest, public ::testing::WithParamInterface<ForeignCase> {
public:
    static void SetUpTestSuite() { other = std::make_unique<OtherUser>(); }
    static void TearDownTestSuite() { other.reset(); }
    static std::unique_ptr<OtherUser> other;
};
std::unique_ptr<OtherUser> ForeignFilesTest::other;

// A group of -1 tells chown to leave the group as it is, so the owner alone changes. The ASSERT
// returns from this function only, and the calling test has to check for the failure.
void giveAway(const QString& path, const OtherUser& user) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid, static_cast<gid_t>(-1)), 0) << path.toStdString();
}
void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

TEST_P(ForeignFilesTest, NothingRunsAndTheFileIsNamed) {
    const ForeignCase& c = GetParam();
    if (c.givesAwayAFile && other->name.isEmpty())
        GTEST_SKIP() << "giving a file to another user needs root (useradd and chown): not run as root";
    inst.writeRavelinIni("[Batch]\r\n01=touch batch-ran\r\n[SQL]\r\n01=DELETE FROM OsPatient;\r\n");
    // Comes after the maintenance file is written: writeFile() sets the permissions to owner read
    // and write and would undo a mode such as 0646.
    c.spoil(*this, *other);
    ASSERT_FALSE(HasFatalFailure());
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed) << c.what;
    const QString expected = c.failure(*this, *other);
    EXPECT_TRUE(r.failure.startsWith(expected)) << c.what << "\n" << r.failure.toStdString() << "\nexpected: "
                                                << expected.toStdString();
    // The batch works in the installation folder, so its touch would put the file there. Run.sh is
    // missing as well: the refusal comes before the batch is even written.
    EXPECT_FALSE(QFile::exists(inst.folder + "/batch-ran")) << c.what;
    EXPECT_FALSE(QFile::exists(inst.folder + "/Run.sh")) << c.what;
    EXPECT_EQ(inst.patients(), "Keepme,Another") << c.what;
    setMode(inst.folder, 0755); // for the removal of the folder
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ForeignFilesTest,
    ::testing::Values(
        ForeignCase{"maintenance file of another user", true,
                    [](RunTest& t, const OtherUser& u) { giveAway(t.inst.folder + "/Ravelin.INI", u); },
                    [](RunTest& t, const OtherUser& u) {
                        return "The maintenance file " + t.inst.folder + "/Ravelin.INI belongs to another user (" +
                               u.name + ")";
                    }},
        ForeignCase{"installation folder of another user", true,
                    [](RunTest& t, const OtherUser& u) { giveAway(t.inst.folder, u); },
                    [](RunTest& t, const OtherUser& u) {
                        // The files inside still belong to the right user, but the owner of a
                        // folder can replace what lies in it. The message names the folder by way
                        // of tablepasswords.ini, although Ravelin.INI lies there too.
                        return "The folder " + t.inst.folder + " of the settings file " + t.inst.folder +
                               "/tablepasswords.ini belongs to another user (" + u.name + ")";
                    }},
        ForeignCase{"settings file of another user", true,
                    [](RunTest& t, const OtherUser& u) { giveAway(t.inst.folder + "/tablepasswords.ini", u); },
                    [](RunTest& t, const OtherUser& u) {
                        return "The settings file " + t.inst.folder + "/tablepasswords.ini belongs to another user (" +
                               u.name + ")";
                    }},
        ForeignCase{"working folder of another user", true,
                    [](RunTest& t, const OtherUser& u) { giveAway(t.work.path(), u); },
                    [](RunTest& t, const OtherUser& u) {
                        // The working folder is checked before the batch runs, not when the script
                        // is due to be written; otherwise the batch would have left its traces
                        // before the refusal.
                        return "The folder " + t.work.path() + " of the script file " + t.work.path() +
                               "/Rebuild.sql belongs to another user (" + u.name + ")";
                    }},
        ForeignCase{"maintenance file writable by others", false,
                    [](RunTest& t, const OtherUser&) { setMode(t.inst.folder + "/Ravelin.INI", 0646); },
                    [](RunTest& t, const OtherUser&) {
                        // In 0646 the group's 4 is read alone and the last 6 gives others read and
                        // write, so it is the others' write bit that counts here. The next case,
                        // 0775, turns this round.
                        return "The maintenance file " + t.inst.folder + "/Ravelin.INI may be changed by other users";
                    }},
        ForeignCase{"installation folder writable by its group", false,
                    [](RunTest& t, const OtherUser&) { setMode(t.inst.folder, 0775); },
                    [](RunTest& t, const OtherUser&) {
                        return "The folder " + t.inst.folder + " of the settings file " + t.inst.folder +
                               "/tablepasswords.ini may be changed by other users";
                    }},
        ForeignCase{"working folder writable by others", false,
                    [](RunTest& t, const OtherUser&) { setMode(t.work.path(), 0777); },
                    [](RunTest& t, const OtherUser&) {
                        return "The folder " + t.work.path() + " of the script file " + t.work.path() +
                               "/Rebuild.sql may be changed by other users";
                    }}));

TEST_F(RunTest, ScriptsNeedTheInstallationsTablePasswordSettings) {
    inst.writeRavelinIni("[Batch]\r\n01=touch batch-ran\r\n[SQL]\r\n01=DELETE FROM OsPatient;\r\n");
    // create() has already loaded these settings into the program, so the run fails over the
    // missing file and not for want of passwords in memory. The batch uses no table passwords but
    // is held back too.
    ASSERT_TRUE(QFile::remove(inst.folder + "/tablepasswords.ini"));
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failure.contains(inst.folder + "/tablepasswords.ini")) << r.failure.toStdString();
    EXPECT_FALSE(QFile::exists(inst.folder + "/batch-ran")); // nothing ran
}

// One transaction holds the script on both engines.
class ScriptTransaction : public dbtest::DbFixture {};

// The script deletes the rows and then fails on an unknown table, so the count is back at 2 only
// if the DELETE was undone. The same query then runs a good script, which shows that it and its
// connection can still be used.
TEST_P(ScriptTransaction, AFailingStatementRollsBackTheOnesBefore) {
    ossira5::SetTablePasswordConfig(ossira5::NewTablePasswordConfig());
    {
        platform::db::Table t(conn.get(), "t", "OsPatient");
        t.open();
        addPatient(t, "Keepme", "One", QDate(1990, 1, 2));
        addPatient(t, "Another", "Two", QDate(1991, 3, 4));
    }
    auto c = newConnection();
    c->connect();
    Query q(c.get(), "AdsQuery1");
    q.beforeOpen = ossira5::EnableQueryEncryption;
    const int before = countRows("OsPatient");
    // With no rows at the start, an unchanged count would prove nothing about the rollback.
    ASSERT_EQ(before, 2);
    EXPECT_THROW(RunScriptInOneTransaction(q, "DELETE FROM OsPatient;\nSELECT nonsense FROM NoSuchTable;"),
                 platform::db::DbError);
    EXPECT_EQ(countRows("OsPatient"), before);
    EXPECT_TRUE(q.beforeOpen); // the hook is back
    RunScriptInOneTransaction(q, "DELETE FROM OsPatient;");
    EXPECT_EQ(countRows("OsPatient"), 0);
}

INSTANTIATE_ON_BOTH_ENGINES(ScriptTransaction);

} // namespace
