// The whole run on a fixture installation: batch, [SQL] as one script with
// the table passwords, [SQL2] on its folder, the final message; and where a
// failure stops it.
#include "installationfixture.h"
#include "maintenancerun.h"
#include "sqlscript.h"

#include "db/dberror.h"
#include "dbfixture.h"

#include <QDate>
#include <QDir>
#include <gtest/gtest.h>

using namespace ravelin;
using ravelin::test::readFile;
using platform::db::Connection;
using platform::db::Query;

namespace {

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        inst.create();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(work.isValid());
    }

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
    EXPECT_EQ(readFile(inst.folder + "/Run.sh"),
              ("echo batch ran on '" + inst.folder + "/Data'\ncp '" + inst.folder + "/Data'/tables.db '" + inst.folder +
               "/Data'/../tables.copy\n")
                  .toUtf8());
    EXPECT_EQ(readFile(work.filePath("Rebuild.sql")),
              "UPDATE OsPatient SET LastName = 'Changed' WHERE LastName = 'Keepme';\n"
              "INSERT INTO OsPatient (LastName) VALUES ('Added');\n");
    EXPECT_EQ(QFile::permissions(work.filePath("Rebuild.sql")) & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(inst.patients(), "Changed,Another,Added"); // ran on the encrypted database
    EXPECT_EQ(r.finalMessage, QStringList({"The maintenance is done.", "Start the program."}));
}

TEST_F(RunTest, AScriptFailingHalfwayIsReportedAndLeavesTheDatabaseAsBefore) {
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
    const struct {
        const char* sql2;
        const char* expected; // OsConfig of the second database afterwards
    } cases[] = {
        {"", "1"},                                                                      // no lines: nothing runs
        {"01=UPDATE OsConfig SET IntValue = IntValue + 10;\r\n", "11"},                 // one line runs
        {"01=UPDATE OsConfig SET IntValue = 5;\r\n02=INSERT INTO OsConfig (IntValue) VALUES (6);\r\n", "5,6"},
    };
    for (const auto& c : cases) {
        inst.writeRavelinIni(QByteArray("[General]\r\nSQL2Path=./Second\r\n[SQL]\r\n[SQL2]\r\n") + c.sql2);
        log.clear();
        const RunOutcome r = run();
        ASSERT_TRUE(r.completed) << r.failure.toStdString();
        EXPECT_EQ(inst.values("Second", "SELECT IntValue FROM OsConfig ORDER BY Config_ID"), c.expected) << c.sql2;
        EXPECT_TRUE(log.contains("[SQL] has no lines: nothing was run on the database.")) << log.join('\n').toStdString();
        EXPECT_EQ(inst.patients(), "Keepme,Another");
        // Reset the second database.
        auto reset = inst.open("Second");
        reset->engine().execute("DELETE FROM OsConfig", {});
        reset->engine().execute("INSERT INTO OsConfig (Config_ID, IntValue) VALUES (1, 1)", {});
    }
    EXPECT_TRUE(log.contains("[SQL2]: 2 lines ran as one script on " + inst.folder + "/Second."));

    // Lines without a second folder are said, not run.
    inst.writeRavelinIni("[SQL2]\r\n01=UPDATE OsConfig SET IntValue = 9;\r\n");
    log.clear();
    ASSERT_TRUE(run().completed);
    EXPECT_TRUE(log.contains("[SQL2] was not run: [General] SQL2Path is empty."));
    EXPECT_EQ(inst.values("Second", "SELECT IntValue FROM OsConfig"), "1");
}

TEST_F(RunTest, FilesThatOthersMayChangeAreNotRun) {
    test::writeFile(inst.folder + "/Ravelin.INI", "[SQL]\r\n01=DELETE FROM OsPatient;\r\n",
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failure.startsWith("The maintenance file " + inst.folder + "/Ravelin.INI may be changed by other users"))
        << r.failure.toStdString();
    EXPECT_FALSE(QFile::exists(inst.folder + "/Run.sh"));
    EXPECT_EQ(inst.patients(), "Keepme,Another");
}

TEST_F(RunTest, ScriptsNeedTheInstallationsTablePasswordSettings) {
    inst.writeRavelinIni("[Batch]\r\n01=touch batch-ran\r\n[SQL]\r\n01=DELETE FROM OsPatient;\r\n");
    ASSERT_TRUE(QFile::remove(inst.folder + "/tablepasswords.ini"));
    const RunOutcome r = run();
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(r.failure.contains(inst.folder + "/tablepasswords.ini")) << r.failure.toStdString();
    EXPECT_FALSE(QFile::exists(inst.folder + "/batch-ran")); // nothing ran
}

// One transaction holds the script on both engines.
class ScriptTransaction : public dbtest::DbFixture {};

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
