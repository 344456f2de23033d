// The record toolbar of the main window on a server installation whose
// server stops and starts again under it (a server of the test's own): what
// the user is told, and that the first Save or New after the restart works.
#include "mainformfixture.h"

#include "db/table.h"
#include "ui/tests/testinput.h"
#include "ui/dbedit.h"

#include <QApplication>
#include <QPushButton>

namespace ossira5::test {
namespace {

using namespace platform::db;

// Runs the main window on a server of its own that a test can halt and resume between two clicks.
// SetUp starts the server and names it in OSSIRA_TEST_PG before the base fixture sets up its
// installation. Each test then causes one failure during the outage, checks the single message and
// the state left behind, and repeats the action after the restart. Stored results are read back by
// SQL, so they do not depend on what the window still holds in memory.
class ServerOutageTest : public MainFormTest {
protected:
    dbtest::EngineKind engineKind() const override { return dbtest::EngineKind::Server; }
    void SetUp() override {
        // A skip returns from SetUp at once and the test body is not run, so machines without the
        // server programs report a skip and not a failure.
        if (!dbtest::OwnTestServer::available())
            GTEST_SKIP() << "no PostgreSQL server programs (the Debian package postgresql) to start a server of the test";
        server.start();
        if (HasFatalFailure())
            return;
        // The value alone would not do: an unset variable and an empty one both read as an empty
        // array.
        hadServer = qEnvironmentVariableIsSet("OSSIRA_TEST_PG");
        previousServer = qgetenv("OSSIRA_TEST_PG");
        // Has to be set before the base SetUp, which prepares the installation the test works on.
        qputenv("OSSIRA_TEST_PG", server.connectionString().toUtf8());
        MainFormTest::SetUp();
    }
    void TearDown() override {
        MainFormTest::TearDown(); // everything on the server goes before it
        if (hadServer)
            qputenv("OSSIRA_TEST_PG", previousServer);
        else
            qunsetenv("OSSIRA_TEST_PG");
    }
    void click(QPushButton* b) {
        b->click();
        QApplication::processEvents();
    }
    // The message without the engine's details.
    static QString said(const QString& text) { return text.section(QStringLiteral("\n\nDetails:"), 0, 0); }

    // As a member it lives until the test object is destroyed, which is after TearDown has run.
    dbtest::OwnTestServer server;
    bool hadServer = false;
    QByteArray previousServer;
};

TEST_F(ServerOutageTest, ASaveAcrossARestartSaysOnceThatItWasNotSavedAndTheFirstSaveAfterStoresIt) {
    build();
    click(form->BitBtn1);
    ASSERT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    // The key is read while the server is up and later finds the stored rows by SQL.
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    // Changes are pending in two tables, so the Save has to carry both over the outage. The
    // letters outside ASCII also show that the text reaches the database unharmed.
    dm->TblPatient.edit();
    dm->TblPatient["LastName"].setValue(QStringLiteral("Łukasiewicz"));
    dm->TblPatient["FirstName"].setValue(QStringLiteral("Zoë"));
    dm->TblPatPreg.edit();
    dm->TblPatPreg["SampleDate"].setValue(QDate(2024, 5, 6));
    // The values went straight into the tables and not through the controls, so the record is
    // marked as unsaved by hand.
    form->DataSaved = false;

    server.halt();
    click(form->BitBtn3);
    ASSERT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    const QString text = said(dialogs->texts().front());
    EXPECT_TRUE(text.startsWith("The record was not saved: the connection to the database server was lost"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("press Save again once the server is back")) << text.toStdString();
    // The engine's own wording belongs in the details and must not appear in the part the user
    // reads first.
    EXPECT_FALSE(text.contains("select:")) << text.toStdString();
    EXPECT_FALSE(form->DataSaved);
    // The entered name must survive the failed Save, or pressing Save again would have nothing to
    // store.
    EXPECT_EQ(dm->TblPatient["LastName"].asString(), QStringLiteral("Łukasiewicz"));

    // Back: the first Save stores the record, without a message.
    server.resume();
    click(form->BitBtn3);
    // The count is still 1 from the outage, so the second Save added no message.
    EXPECT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    EXPECT_TRUE(form->DataSaved);
    EXPECT_EQ(scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = :p", {{"p", pat}}).toString(),
              QStringLiteral("Łukasiewicz"));
    EXPECT_EQ(scalar("SELECT SampleDate FROM OsPatPreg WHERE Pat_ID = :p", {{"p", pat}}).toDate(), QDate(2024, 5, 6));
}

TEST_F(ServerOutageTest, ANewDuringAnOutageSaysSoOnceAndTheFirstNewAfterItMakesTheRecord) {
    build();
    const int patients = scalar("SELECT COUNT(*) FROM OsPatient").toInt();
    server.halt();
    click(form->BitBtn1);
    ASSERT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    const QString text = said(dialogs->texts().front());
    EXPECT_TRUE(text.startsWith("The connection to the database server was lost. Nothing was saved.")) << text.toStdString();
    // The message names the button by its caption. The caption marks its shortcut key with "&",
    // which the message leaves out, so it is removed before comparing.
    EXPECT_TRUE(text.contains("Press " + form->BitBtn1->text().remove('&') + " again once the server is back"))
        << text.toStdString();
    // A failed New must not leave an insert open in one of these tables, or the next New would
    // start from half a record.
    for (Table* t : {&dm->TblPatient, &dm->TblPatPreg, &dm->TblPatMark})
        EXPECT_EQ(t->state(), DataSetState::Browse) << t->name().toStdString();

    server.resume();
    click(form->BitBtn1);
    EXPECT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    // One new examination, whole: no half record from the New that failed.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient").toInt(), patients + 1);
    const int pat = dm->TblPatient["Pat_ID"].asInteger();
    // Each of these tables must have exactly one row for the new patient: 0 would mean an
    // incomplete record, 2 a leftover from the first attempt.
    for (const char* table : {"OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = :p").arg(QLatin1String(table)),
                         {{"p", pat}})
                      .toInt(),
                  1)
            << table;
}

// Typing over a field of the record while the server is away: the edit
// cannot begin, which is said once in the program's words; back, the same
// typing edits and Save stores it.
TEST_F(ServerOutageTest, TypingIntoTheRecordWhileTheServerIsAwaySaysSoOnceAndWorksOnceItIsBack) {
    // This design row has to exist before build(), which makes the edit from it.
    field({{"ZType", 1}, {"ZPanel", 1}, {"TableName", "SrcPat"}, {"FieldName", "LastName"}, {"ControlName", "DBEdtLastName"},
           {"Left", 100}, {"Top", 30}, {"Width", 160}, {"Height", 22}, {"TabOrder", 1}});
    build();
    ASSERT_TRUE(form->LocatePatient(1));
    auto* edit = component<platform::ui::DBEdit>("DBEdtLastName");
    ASSERT_NE(edit, nullptr);
    const QString stored = dm->TblPatient["LastName"].asString();
    server.halt();
    enter(edit);
    edit->selectAll();
    uitest::keyClicks(edit, QStringLiteral("Ż"));
    ASSERT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    EXPECT_TRUE(said(dialogs->texts().front()).startsWith("The connection to the database server was lost. Nothing was changed."))
        << dialogs->texts().front().toStdString();
    // The edit could not begin, so the table is still browsing and the control shows the stored
    // name, not the typed letter.
    EXPECT_EQ(dm->TblPatient.state(), DataSetState::Browse);
    EXPECT_EQ(edit->text(), stored);

    server.resume();
    enter(edit);
    edit->selectAll();
    uitest::keyClicks(edit, QStringLiteral("Żółć"));
    // Leaving the edit hands its text to the field, so it has to come before Save.
    leave();
    click(form->BitBtn3);
    EXPECT_EQ(dialogs->texts().size(), 1) << dialogs->texts().join("\n---\n").toStdString();
    EXPECT_EQ(scalar("SELECT LastName FROM OsPatient WHERE Pat_ID = 1").toString(), QStringLiteral("Żółć"));
}

} // namespace
} // namespace ossira5::test
