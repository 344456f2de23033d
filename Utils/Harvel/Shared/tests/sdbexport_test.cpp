// The export of a fixture database end to end, with a hand-off that saves
// the container: files, exclusions, log rows, clean-ups, flags, abort.
#include "exportfixture.h"
#include "exportcontainer.h"
#include "historicalexport.h"
#include "sdbexport.h"
#include "viewexport.h"

#include "modelerrors.h"
#include "modelxml.h"

#include "shell/windows1252.h"

#include "db/query.h"
#include "dbfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace harvel;
using namespace harvel::test;

namespace {

// The fixture on the engine of the test's parameter (the server variant
// needs OSSIRA_TEST_PG).
class SharedDbExport : public ::testing::TestWithParam<dbtest::EngineKind> {
protected:
    // The fixture is built here and not in a constructor because the engine depends on the test
    // parameter. Without a test server GTEST_SKIP returns from this method and the test body does
    // not run, so the empty pointer behind fx() is not used.
    void SetUp() override
    {
        if (GetParam() == dbtest::EngineKind::Server) {
            const auto server = dbtest::testServer();
            if (!server)
                GTEST_SKIP() << dbtest::kNoServer;
            fixture = std::make_unique<TExportFixture>(server);
        } else {
            fixture = std::make_unique<TExportFixture>();
        }
        // One flagged and one unflagged doctor, so that an export by flag and an export by date
        // range give different counts: 1 against 2.
        fx().AddDoctor(1, 1, "Flagged Doctor");
        fx().AddDoctor(2, 0, "Quiet Doctor");
        // The three patients cover different clean-up cases. Alpha is flagged, Beta is unflagged
        // with the empty date in both DOB and EDD, and Gamma is flagged with the empty date in
        // EDD. Tests below count on two flagged patients out of three.
        fx().AddPatient({.PatId = 1, .Flag = 1, .LastName = "Alpha", .PatientCode = "P-1"});
        fx().AddPatient({.PatId = 2, .Flag = 0, .LastName = "Beta", .Dob = QDate(1899, 12, 30), .Edd = QDate(1899, 12, 30)});
        fx().AddPatient({.PatId = 3, .Flag = 1, .LastName = "Gamma", .Edd = QDate(1899, 12, 30)});
    }
    TExportFixture& fx() { return *fixture; }
    std::unique_ptr<TExportFixture> fixture;
};

TEST_P(SharedDbExport, ExportsTheFlaggedRecordsAndResetsTheirFlags)
{
    Owned<TExportReport> report = RunSharedDbExport(fx().Run());
    // An ASSERT, since the container read next is meaningful only if the hand-off delivered it.
    ASSERT_TRUE(fx().Last.Done);
    const auto files = OpenContainer(fx().HandedOff);
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name;
    // The names come out in the order of the map's keys, which is by character code:
    // "OsMedPerc.xml" stands before "OsMedlists.xml" because capitals sort before small letters. A
    // table added to the export has to be entered here at its sorted place. OsParam.xml is absent
    // because this run has a site id.
    EXPECT_EQ(names, QStringList({"FileList.xml", "Metadata.xml", "OsGamethod.xml", "OsLots.xml", "OsMedPerc.xml", "OsMedlists.xml",
                                  "OsNTMedians.xml", "OsOrigin.xml", "OsPatBirth.xml", "OsPatMark.xml", "OsPatPreg.xml",
                                  "OsPatRisks.xml", "OsPatScan.xml", "OsPatient.xml", "OsRefer.xml", "OsSDBExportTables.xml",
                                  "OsSDBExports.xml", "OsWeightRegr.xml"}));
    // Names and codes left out, kept in the metadata; the doctor without address.
    const QByteArray patients = files.at("OsPatient.xml");
    // Alpha and Gamma, the flagged two of the three patients.
    EXPECT_EQ(CountRecords(patients), 2);
    EXPECT_FALSE(patients.contains("LastName=")) << patients.constData();
    EXPECT_FALSE(patients.contains("PatientCode="));
    EXPECT_FALSE(patients.contains("Phone="));
    EXPECT_FALSE(patients.contains("SocialSecurity="));
    EXPECT_FALSE(patients.contains("Beta"));
    EXPECT_TRUE(patients.contains("Pat_ID=\"1\""));
    // An excluded column loses its values in the data file but keeps its definition, so a reader
    // can still build the complete table. The viewer test below relies on this when it selects
    // LastName from the rebuilt database.
    EXPECT_TRUE(files.at("Metadata.xml").contains("Name=\"LastName\" DataType=\"2\" FieldSize=\"30\""));
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("SampleCode="));
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("Refer1="));
    EXPECT_EQ(CountRecords(files.at("OsPatMark.xml")), 2);
    EXPECT_FALSE(files.at("OsPatScan.xml").contains("Ultrasoner="));
    // Dates are written with the month first: this is 1 November 2026, just as the empty date
    // would appear as 12/30/1899.
    EXPECT_TRUE(files.at("OsPatScan.xml").contains("NTDate=\"11/01/2026\""));
    EXPECT_FALSE(files.at("OsPatScan.xml").contains("SDBExport"));
    EXPECT_EQ(CountRecords(files.at("OsRefer.xml")), 1);
    EXPECT_FALSE(files.at("OsRefer.xml").contains("Flagged"));
    EXPECT_FALSE(files.at("OsRefer.xml").contains("City="));
    // The empty date of a flagged patient is not exported and cleaned; the
    // unflagged patient's stays, but every DOB is cleaned.
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("EDD=\"12/30/1899\""));
    EXPECT_FALSE(files.at("OsPatMark.xml").contains("AFPDate="));
    // The EDD clean-up follows the flag: Gamma (3) is flagged and loses the empty date, Beta (2)
    // is not and keeps it. The DOB clean-up ignores the flag, so Beta's DOB becomes null all the
    // same.
    EXPECT_TRUE(fx().Value("select EDD from OsPatPreg where Pat_ID = 3").isNull());
    EXPECT_FALSE(fx().Value("select EDD from OsPatPreg where Pat_ID = 2").isNull());
    EXPECT_TRUE(fx().Value("select DOB from OsPatient where Pat_ID = 2").isNull());
    EXPECT_TRUE(fx().Value("select AFPDate from OsPatMark where Pat_ID = 1").isNull());
    // The flags of the exported rows only.
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0);
    EXPECT_EQ(fx().Value("select count(*) from OsRefer where Exportflag = 1").toInt(), 0);
    // One log row per file but OsSDBExports.xml and FileList.xml; the date.
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports").toInt(), int(files.size()) - 2);
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports where FileName = 'OsSDBExports.xml'").toInt(), 0);
    // The logged checksum is the MD5 of the file's bytes as they lie in the container, in
    // upper-case hexadecimal. Changing the case or hashing before a later conversion step would
    // break this comparison.
    EXPECT_EQ(fx().Value("select Checksum from OsSDBExports where FileName = 'Metadata.xml'").toString(),
              QString::fromLatin1(platform::crypto::md5(files.at("Metadata.xml")).toHex().toUpper()));
    EXPECT_GT(fx().Value("select FloatValue from OsConfig where Section = 'Startup' and \"Entry\" = 'LastExportDate'").toDouble(), 46000.0);
    EXPECT_EQ(report->FileName, fx().Run().Settings.ExportFileName);
    EXPECT_TRUE(QFile::exists(QDir(fx().OutFolder()).filePath(report->FileName)));
    // No clear-text file is left in the work folder, which only its owner may read.
    EXPECT_EQ(FilesBelow(fx().ExportTemp()), QStringList());
    // Masks out the owner's bits and requires the group and other bits for reading and entering
    // the folder to be unset.
    EXPECT_EQ(QFile::permissions(fx().ExportTemp()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                       QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    // One regular export a day.
    try {
        RunSharedDbExport(fx().Run());
        // FAIL returns from the test. It does not throw, so the handlers below do not swallow it.
        FAIL() << "a second export on the same day";
    } catch (const EExportException&) {
        FAIL() << "the once-a-day rule is a plain error";
    } catch (const std::runtime_error& e) {
        // The whole text is compared here. A refusal because another workstation holds the day
        // starts with the same words but goes on, and would not match.
        EXPECT_STREQ(e.what(), "Export already was executed today");
    }
}

TEST_P(SharedDbExport, NamesAndCodesWhenTheSettingsAllowThem)
{
    // Run() hands back a description of the run that can be changed before it is started, so the
    // two settings below affect this one export.
    TExportRun run = fx().Run();
    run.Settings.ExportAllFlag = true;
    run.Settings.ExportCodesFlag = true;
    RunSharedDbExport(run);
    const auto files = OpenContainer(fx().HandedOff);
    EXPECT_TRUE(files.at("OsPatient.xml").contains("LastName=\"Alpha\""));
    EXPECT_TRUE(files.at("OsPatient.xml").contains("PatientCode=\"P-1\""));
    EXPECT_TRUE(files.at("OsPatient.xml").contains("Phone=\"555-1\""));
    EXPECT_TRUE(files.at("OsPatPreg.xml").contains("SampleCode="));
    // Refer1 stays out even with both settings on; unlike SampleCode it does not depend on them.
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("Refer1="));
    EXPECT_FALSE(files.contains("OsParam.xml"));
}

TEST_P(SharedDbExport, WithoutASiteIdTheParametersGoWithTheExport)
{
    TExportRun run = fx().Run();
    run.Settings.NoSharedDbId = true;
    // With an empty site id the name is built from "INParam_" and the date as year, month and day,
    // so 15 December 2026 gives 20261215.
    run.Settings.ExportFileName = ExportFileNameFor(QString(), QDate(2026, 12, 15));
    EXPECT_EQ(run.Settings.ExportFileName, "INParam_20261215.oxp");
    RunSharedDbExport(run);
    const auto files = OpenContainer(fx().HandedOff);
    EXPECT_EQ(CountRecords(files.at("OsParam.xml")), 1);
    EXPECT_TRUE(QFile::exists(QDir(fx().OutFolder()).filePath("INParam_20261215.oxp")));
}

TEST_P(SharedDbExport, AnAbortLeavesEverythingAsItWas)
{
    // Packs three counts into one number, so that a single comparison shows a change in flags, log
    // rows or emptied EDDs. Two flagged patients and no log rows give 2000 plus the number of null
    // EDDs. The digits do not run into each other as long as the counts stay as small as they are
    // in this fixture.
    const auto before = [&] {
        return fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt() * 1000 +
               fx().Value("select count(*) from OsSDBExports").toInt() * 100 +
               fx().Value("select count(*) from OsPatPreg where EDD is null").toInt();
    };
    const int state = before();
    try {
        // The argument true makes the fixture's hand-off end without a delivery, as if the user
        // had closed it.
        RunSharedDbExport(fx().Run(true));
        FAIL() << "no abort";
    } catch (const EExportException& e) {
        EXPECT_EQ(e.message(), "Export aborted by user");
    }
    EXPECT_EQ(before(), state);
    EXPECT_FALSE(fx().Last.Done);
    // Beta's DOB is looked at separately because the packed state does not cover it. A completed
    // export empties it even though Beta is unflagged, so a date still present shows that the
    // clean-up did not outlast the abort.
    EXPECT_FALSE(fx().Value("select DOB from OsPatient where Pat_ID = 2").isNull());
    EXPECT_EQ(FilesBelow(fx().ExportTemp()), QStringList());
    // The same day's next export is still allowed.
    EXPECT_NO_THROW(RunSharedDbExport(fx().Run()));
}

TEST_P(SharedDbExport, APatientFlaggedOnAnotherConnectionMeanwhileKeepsItsFlag)
{
    // The callback runs while the hand-off is open, after the rows for the container have been
    // read. Resetting flags with a plain "where Exportflag = 1" would also clear the two set here,
    // and those records would then miss the next export. The reset therefore has to go by the rows
    // that were exported.
    fx().DuringHandOff = [&] {
        auto other = fx().NewConnection(QStringLiteral("other"));
        platform::db::Query q(other.get());
        q.setSql("update OsPatient set Exportflag = 1 where Pat_ID = 2");
        q.execSql();
        q.setSql("update OsRefer set Exportflag = 1 where Refer_ID = 2");
        q.execSql();
    };
    RunSharedDbExport(fx().Run());
    EXPECT_EQ(fx().Value("select Exportflag from OsPatient where Pat_ID = 2").toInt(), 1);
    EXPECT_EQ(fx().Value("select Exportflag from OsPatient where Pat_ID = 1").toInt(), 0);
    EXPECT_EQ(fx().Value("select Exportflag from OsRefer where Refer_ID = 2").toInt(), 1);
    // Confirms the other half: Beta was not in this container, so its flag still has work to do.
    EXPECT_FALSE(OpenContainer(fx().HandedOff).at("OsPatient.xml").contains("Pat_ID=\"2\""));
}

TEST_P(SharedDbExport, AFutureExportDateSaysWhatToDo)
{
    // The row is written straight into the log, since an export cannot produce a date ahead of the
    // clock.
    fx().Exec("insert into OsSDBExports(ExportDate, FileName, Checksum) values('2999-01-01 00:00:00.000', 'x', 'y')");
    try {
        RunSharedDbExport(fx().Run());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Export already was executed in future !!!"));
        EXPECT_TRUE(QString(e.what()).contains("Check the date and time of this computer"));
    }
    // Both flags are still set, so the refusal came without any reset.
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 2);
}

TEST_P(SharedDbExport, TheHistoricalExportLeavesTheFlagsAlone)
{
    // Flagged, but sampled in 2020 and so outside the range exported next. It shows that the date
    // decides and the flag does not.
    fx().AddPatient({.PatId = 4, .Flag = 1, .LastName = "Outside", .SampleDate = QDate(2020, 1, 1)});
    RunHistoricalExport(fx().Run(), QDate(2026, 11, 1), QDate(2026, 11, 2).startOfDay());
    const auto files = OpenContainer(fx().HandedOff);
    EXPECT_EQ(CountRecords(files.at("OsPatient.xml")), 3); // the range, flagged or not
    EXPECT_FALSE(files.at("OsPatient.xml").contains("Pat_ID=\"4\""));
    EXPECT_EQ(CountRecords(files.at("OsRefer.xml")), 2);
    // Alpha, Gamma and the patient outside the range: three flags, as before the run.
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 3);
    EXPECT_EQ(fx().Value("select count(*) from OsRefer where Exportflag = 1").toInt(), 1);
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports").toInt(), 0);
    // One row fewer than there are files, against two fewer in the regular log, because here
    // OsSDBExports.xml has a row of its own, as the next check shows.
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExportsHist").toInt(), int(files.size()) - 1);
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExportsHist where FileName = 'OsSDBExports.xml'").toInt(), 1);
    // Not counted by the once-a-day rule; the regular export still runs.
    EXPECT_NO_THROW(RunSharedDbExport(fx().Run()));
    EXPECT_EQ(FilesBelow(fx().ExportTemp()), QStringList());
}

// The range runs from the start of its first day to its end, both included:
// a To of the current date and time takes today's samples, a To of the
// From's own day is no range.
TEST_P(SharedDbExport, TheHistoricalRangeRunsFromItsFirstDayToItsEnd)
{
    const QDate today = QDate::currentDate();
    // Unflagged on purpose: the export at the end of this test has to find this patient by the
    // sample date.
    fx().AddPatient({.PatId = 4, .Flag = 0, .LastName = "Today", .SampleDate = today});
    struct Case {
        QDate from;
        QDateTime to;
        THistoricalCheck check;
    };
    // A range needs its To to lie later than the start of the From day. From 2 November to 2
    // November 00:00 is the same instant and counts as reversed, while one second more makes a
    // valid range. The 2019 case is well formed but holds no sample, which gives NoData and not
    // ReversedDates.
    const Case cases[] = {
        {QDate(2026, 11, 2), QDate(2026, 11, 2).startOfDay(), THistoricalCheck::ReversedDates},
        {QDate(2026, 11, 3), QDate(2026, 11, 2).startOfDay(), THistoricalCheck::ReversedDates},
        {today, today.startOfDay(), THistoricalCheck::ReversedDates},
        {QDate(2019, 1, 1), QDate(2019, 2, 1).startOfDay(), THistoricalCheck::NoData},
        {QDate(2026, 11, 1), QDate(2026, 11, 2).startOfDay(), THistoricalCheck::Ok},
        {today, QDateTime::currentDateTime(), THistoricalCheck::Ok},
        {today, today.startOfDay().addSecs(1), THistoricalCheck::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckHistoricalRange(fx().Db(), c.from, c.to, {}), c.check)
            << c.from.toString(Qt::ISODate).toStdString() << " - " << c.to.toString(Qt::ISODate).toStdString();
    RunHistoricalExport(fx().Run(), today, QDateTime::currentDateTime());
    const auto files = OpenContainer(fx().HandedOff);
    EXPECT_EQ(CountRecords(files.at("OsPatient.xml")), 1);
    EXPECT_TRUE(files.at("OsPatient.xml").contains("Pat_ID=\"4\""));
    EXPECT_EQ(CountRecords(files.at("OsPatPreg.xml")), 1);
}

// A second workstation's regular export of the same day is refused with
// M32 while the first one's hand-off is open, before it reads or writes
// anything, and after the first one is logged: one container, one log.
TEST_P(SharedDbExport, TwoWorkstationsExportTheDayOnce)
{
    auto other = fx().NewConnection(QStringLiteral("other"));
    // The second workstation gets its own connection, last-export record and work folder, so
    // anything it did would show up there and not be mixed with the first run's results.
    TLastExport otherLast;
    QTemporaryDir otherTemp;
    int otherHandOffs = 0;
    const auto runThere = [&] {
        TExportRun run = fx().Run();
        run.Connection = other.get();
        run.LastExport = &otherLast;
        run.Settings.ExportTempFolder = otherTemp.filePath("ExportTemp");
        // Counts calls and delivers nothing. A count of zero at the end proves that neither
        // refused run got as far as its hand-off.
        run.FileActions = [&](const QByteArray&, const QString&) -> THandOffResult {
            ++otherHandOffs;
            return {};
        };
        RunSharedDbExport(run);
    };
    // Accepts one outcome, a std::runtime_error that starts with the once-a-day message.
    // ADD_FAILURE is used and not FAIL, so the surrounding test goes on and its later checks still
    // report.
    const auto refusedThere = [&](const char* when) {
        try {
            runThere();
            ADD_FAILURE() << "a second export " << when;
        } catch (const EExportException& e) {
            ADD_FAILURE() << when << ": " << e.message().toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString(e.what()).startsWith("Export already was executed today")) << when << ": " << e.what();
        }
    };
    // The second run is started from inside the first one's hand-off, which cannot finish until
    // this callback returns. The refusal must therefore come at once; a run that waited for the
    // day to become free would hang here.
    fx().DuringHandOff = [&] {
        refusedThere("while the first one's hand-off is open");
        // The folder's absence shows that the day is claimed before the work folder is created.
        EXPECT_FALSE(QDir(otherTemp.filePath("ExportTemp")).exists()) << "the refused run wrote its work folder";
    };
    RunSharedDbExport(fx().Run());
    ASSERT_TRUE(fx().Last.Done);
    fx().DuringHandOff = {};
    refusedThere("after the first one was logged");
    EXPECT_EQ(otherHandOffs, 0);
    EXPECT_FALSE(otherLast.Done);
    // HandedOff still holds the first run's container, because the second workstation uses its own
    // FileActions.
    const auto files = OpenContainer(fx().HandedOff);
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports").toInt(), int(files.size()) - 2) << "one export logged";
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports where FileName = 'OsPatient.xml'").toInt(), 1);
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0);
}

// A run that ends without delivering gives the day back: the other
// workstation's export runs, however the first one ended.
TEST_P(SharedDbExport, ARunThatEndsWithoutADeliveryGivesTheDayBack)
{
    // The three ways to end: the user closes the hand-off, the hand-off throws, or writing the log
    // throws. The trace below prints them as 0, 1 and 2.
    enum class End { Closed, HandOffFailed, LogFailed };
    for (const End end : {End::Closed, End::HandOffFailed, End::LogFailed}) {
        SCOPED_TRACE(int(end));
        // A new database for each round, because a round ends with a successful export, which uses
        // up the day.
        TExportFixture g(GetParam() == dbtest::EngineKind::Server ? dbtest::testServer() : std::nullopt);
        g.AddDoctor(1, 1, "Doctor");
        g.AddPatient({.PatId = 1, .Flag = 1});
        TExportRun run = g.Run(end == End::Closed);
        if (end == End::HandOffFailed)
            g.DuringHandOff = [] { throw std::runtime_error("write the export file: No space left on device"); };
        // PrepareQuery gets to see the export's queries, so the test can pick out the log insert
        // by its SQL text and make that one fail. Rewording that statement in the export would
        // leave this case without its failure.
        if (end == End::LogFailed)
            run.PrepareQuery = [](platform::db::Query& q) {
                if (q.sql().startsWith("insert into OsSDBExports"))
                    throw platform::db::DbError("insert into OsSDBExports", platform::db::ErrIo, "disk I/O error");
            };
        // The three endings throw different types; what matters here is that none of them returns
        // as if it had delivered.
        EXPECT_ANY_THROW(RunSharedDbExport(run));
        EXPECT_FALSE(g.Last.Done);
        EXPECT_EQ(g.Value("select count(*) from OsSDBExports").toInt(), 0);
        // Without this the second export's hand-off would throw the same "No space left" error.
        // The PrepareQuery failure needs no such reset, since it was set on the first run's
        // description alone.
        g.DuringHandOff = {};
        auto other = g.NewConnection(QStringLiteral("other"));
        TExportRun there = g.Run();
        there.Connection = other.get();
        ASSERT_NO_THROW(RunSharedDbExport(there));
        EXPECT_TRUE(g.Last.Done);
        EXPECT_EQ(g.Value("select count(*) from OsSDBExports where FileName = 'OsPatient.xml'").toInt(), 1);
    }
}

// Another program on the same database: in a child process, the export of a
// workstation with its own ExportTemp, writing down how it went.
constexpr const char* kOtherDatabase = "HARVEL_TEST_OTHER_DATABASE"; // the database folder
constexpr const char* kOtherServerDb = "HARVEL_TEST_OTHER_SERVER_DB"; // its name on the test server
constexpr const char* kOtherFolder = "HARVEL_TEST_OTHER_FOLDER";     // the program's own folder
constexpr const char* kOtherRole = "HARVEL_TEST_OTHER_ROLE";         // "save", or "hold" the hand-off open

// Opens, appends and closes for each line, so that the parent process can read it while this
// program is still running, and so that the line outlives a kill.
void WriteDown(const QString& text)
{
    QFile out(QDir(qEnvironmentVariable(kOtherFolder)).filePath("report.txt"));
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(text.toUtf8() + '\n');
}

// This test is the body of the child process. It is skipped in a normal run and starts working
// once OtherProgram has set the environment variables, which are its sole input; its result goes
// back through report.txt.
TEST(OtherWorkstation, RunsTheDaysExport)
{
    if (qEnvironmentVariableIsEmpty(kOtherDatabase))
        GTEST_SKIP() << "run by SharedDbExport.*Program*";
    const QString folder = qEnvironmentVariable(kOtherFolder);
    platform::db::Connection connection(QStringLiteral("AdsConnection"));
    connection.setConnectPath(qEnvironmentVariable(kOtherDatabase));
    // The name is empty for the embedded engine, which leaves the connection on the folder alone.
    // For the server the child takes the same test server but switches to the fixture's database.
    if (!qEnvironmentVariableIsEmpty(kOtherServerDb)) {
        auto server = dbtest::testServer();
        ASSERT_TRUE(server);
        server->database = qEnvironmentVariable(kOtherServerDb);
        connection.setServer(*server);
    }
    connection.connect();
    TLastExport last;
    TExportRun run;
    run.Connection = &connection;
    run.Settings.ExportFileName = ExportFileNameFor(QStringLiteral("4711"), QDate::currentDate());
    run.Settings.ExportTempFolder = QDir(folder).filePath("ExportTemp");
    run.Settings.SharedDbPublicKey = ReceivingSideKeys().publicKey;
    run.LastExport = &last;
    const bool hold = qEnvironmentVariable(kOtherRole) == "hold";
    run.FileActions = [&](const QByteArray& container, const QString& fileName) -> THandOffResult {
        // Written before anything else in the hand-off: the parent waits for this line to know
        // that the day is claimed.
        WriteDown("in the hand-off");
        // 1200 sleeps of 100 ms make the two minutes, so a child whose parent died does not stay
        // for good.
        if (hold) {
            // Until the test ends this program; on its own after two minutes.
            for (int waited = 0; waited < 120000; waited += 100)
                QThread::msleep(100);
            return {};
        }
        const QString path = QDir(folder).filePath(fileName);
        WriteFileBytes(path, container);
        return {TFileAction::faSave, path};
    };
    // A refusal is written down and not treated as a failure of this test, so the child exits with
    // 0 either way and the parent judges the text.
    try {
        RunSharedDbExport(run);
        WriteDown(last.Done ? "delivered" : "not delivered");
    } catch (const std::exception& e) {
        WriteDown(QStringLiteral("refused: ") + QString::fromUtf8(e.what()));
    }
}

// The other program (the child process above) on the fixture's database.
class OtherProgram {
public:
    OtherProgram(TExportFixture& fx, const char* role)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kOtherDatabase, QDir(fx.Folder()).filePath("db"));
        env.insert(kOtherServerDb, fx.ServerDatabaseName());
        env.insert(kOtherFolder, m_folder.path());
        env.insert(kOtherRole, QLatin1String(role));
        m_child.setProcessEnvironment(env);
        // Puts the error output into the same stream as the test output, so Finish can show both
        // when something goes wrong.
        m_child.setProcessChannelMode(QProcess::MergedChannels);
        // This test program (it has no application object to ask).
        m_child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--gtest_filter=OtherWorkstation.*")});
        EXPECT_TRUE(m_child.waitForStarted(30000));
    }
    // A failed ASSERT can leave a test while the child still runs. It is stopped and waited for
    // here, before the members go, so that it no longer uses the folder when that is removed.
    ~OtherProgram()
    {
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished(30000);
        }
    }
    // Gives an empty text as long as the child has not written anything, so callers can poll
    // without checking for the file.
    QString Report() const
    {
        QFile in(QDir(m_folder.path()).filePath("report.txt"));
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }
    // Waits (up to a minute) until the report holds `text`.
    bool WaitFor(const QString& text)
    {
        for (int waited = 0; waited < 60000 && !Report().contains(text); waited += 50) {
            // Once the child has ended the report cannot grow any more, so a last look decides
            // without waiting out the minute. The look is needed because the child may have
            // written its line between the loop's test and this one.
            if (m_child.state() == QProcess::NotRunning)
                return Report().contains(text);
            // Serves as the 50 ms pause and also lets QProcess notice the child's end, as no event
            // loop runs here to do so.
            m_child.waitForFinished(50);
        }
        return Report().contains(text);
    }
    // Waits for the program's end; its report.
    QString Finish()
    {
        EXPECT_TRUE(m_child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(m_child.readAll());
        EXPECT_EQ(m_child.exitCode(), 0) << output.toStdString();
        // The exit code alone would not do: a filter that matches nothing, or a skipped test, also
        // ends with 0 but does not report one passed test.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return Report();
    }
    // Ends it as a power cut or kill -9 would.
    void Kill()
    {
        // On Unix this is SIGKILL, so no destructor or handler runs in the child and it cannot
        // give the day back itself. Waiting afterwards makes sure the process is gone before the
        // caller goes on.
        m_child.kill();
        EXPECT_TRUE(m_child.waitForFinished(30000));
    }

private:
    // Declared before the process, and so destroyed after it: the folder outlives the child that
    // writes into it.
    QTemporaryDir m_folder;
    QProcess m_child;
};

// Tells the two refusals apart. Both begin with "Export already was executed today", but this
// sentence is added only while another run holds the day.
const QString kBusy = QStringLiteral("Another workstation is making today's export now");

// Another program that starts the day's export while this one's hand-off is
// open is refused at once, saying why; once this one delivered, it is
// refused as for a day that is done.
TEST_P(SharedDbExport, AnotherProgramIsRefusedTheDayWhileThisOneHandsItOff)
{
    QString during;
    fx().DuringHandOff = [&] {
        OtherProgram other(fx(), "save");
        // Finish waits for the child inside this program's hand-off, so the day stays claimed for
        // the child's whole life.
        during = other.Finish();
    };
    RunSharedDbExport(fx().Run());
    ASSERT_TRUE(fx().Last.Done);
    fx().DuringHandOff = {};
    EXPECT_TRUE(during.startsWith("refused: Export already was executed today")) << during.toStdString();
    EXPECT_TRUE(during.contains(kBusy)) << during.toStdString();
    // The refusal has to come before the child's hand-off; that line would otherwise stand first
    // in the report.
    EXPECT_FALSE(during.contains("in the hand-off")) << during.toStdString();

    OtherProgram after(fx(), "save");
    const QString report = after.Finish();
    EXPECT_TRUE(report.startsWith("refused: Export already was executed today")) << report.toStdString();
    EXPECT_FALSE(report.contains(kBusy)) << report.toStdString();
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports where FileName = 'OsPatient.xml'").toInt(), 1);
}

// A program killed in its hand-off holds the day only while it lives: this
// one is refused meanwhile, and after its end exports the day, once.
TEST_P(SharedDbExport, AProgramKilledInItsHandOffGivesTheDayBack)
{
    OtherProgram other(fx(), "hold");
    // Waiting for this line rules out a race: exporting before the child has claimed the day would
    // succeed here and have the child refused instead.
    ASSERT_TRUE(other.WaitFor("in the hand-off")) << other.Report().toStdString();
    try {
        RunSharedDbExport(fx().Run());
        ADD_FAILURE() << "exported while the other program held the day";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(kBusy)) << e.what();
    }
    EXPECT_FALSE(fx().Last.Done);
    other.Kill();
    // The server ends the killed program's session as soon as it sees its
    // connection closed: the claim is back within moments.
    for (int attempt = 0; !fx().Last.Done; ++attempt) {
        try {
            RunSharedDbExport(fx().Run());
        } catch (const std::runtime_error& e) {
            if (!QString::fromUtf8(e.what()).contains(kBusy) || attempt == 100) {
                ADD_FAILURE() << "after the other program's end: " << e.what();
                break;
            }
            QThread::msleep(100);
        }
    }
    EXPECT_TRUE(fx().Last.Done);
    EXPECT_EQ(fx().Value("select count(*) from OsSDBExports where FileName = 'OsPatient.xml'").toInt(), 1);
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0);
    // One line and nothing after it: neither "delivered" nor "refused" was written, so the child
    // did not get past its hand-off.
    EXPECT_EQ(other.Report(), "in the hand-off\n"); // ended there
}

TEST_P(SharedDbExport, TheExportListIsChecked)
{
    struct Case { const char* row; const char* message; };
    // Each row is spliced into the insert as SQL text and therefore brings its own quotes. The
    // entries cover a table that is already exported, an unknown export type, and a name that is
    // refused for its form.
    const Case cases[] = {
        {"'OsPatient', 1", "exported twice"},
        {"'OsSDBExports', 2", "exported twice"},
        {"'OsMedlists', 1", "exported twice"}, // listed twice
        {"'OsYesNo', 3", "export type 3"},
        {"'OsOrigin; drop table OsPatient', 1", "is not a table name"},
    };
    for (const Case& c : cases) {
        TExportFixture g;
        g.Exec(QStringLiteral("insert into OsSDBExportTables(TableName, ExportType) values(%1)").arg(c.row));
        try {
            LoadExportTableList(g.Db(), {}, false);
            ADD_FAILURE() << c.row;
        } catch (const modelstuff::ContractFailure& e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
        // The complete export has to stop on the same error as loading the list alone, and leave
        // no file in the work folder.
        EXPECT_THROW(RunSharedDbExport(g.Run()), modelstuff::ContractFailure) << c.row;
        EXPECT_EQ(FilesBelow(g.ExportTemp()), QStringList());
    }
    TExportFixture g;
    // The same entry is fine or a duplicate depending on the last argument: with true the
    // parameters go with the export anyway, as for a run without a site id, and OsParam would then
    // be exported twice.
    g.Exec("insert into OsSDBExportTables(TableName, ExportType) values('OsParam', 1)");
    EXPECT_NO_THROW(LoadExportTableList(g.Db(), {}, false));
    EXPECT_THROW(LoadExportTableList(g.Db(), {}, true), modelstuff::ContractFailure);
}

// What a crashed run left in clear text (the viewer's rebuilt copy, the
// hand-off's files) is gone before an export writes anything, and the export
// says so; the files it writes are its owner's only.
TEST_P(SharedDbExport, AnExportRemovesTheClearTextLeftoversOfAnEarlierRunAndSaysSo)
{
    const QString temp = fx().ExportTemp();
    ASSERT_TRUE(QDir().mkpath(temp + "/DataForView/TempDB"));
    for (const QString& leftover : {temp + "/DataForView/TempDB/tables.db", temp + "/OsPatient.xml", temp + "/Data.zip"}) {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("LastName=\"Alpha\"");
    }
    TExportRun run = fx().Run();
    QStringList shown;
    run.Controls.MessagePanel = [&](const QString& text) { shown << text; };
    QStringList during;
    // The listing is taken during the hand-off because the work files are gone once the export has
    // finished.
    fx().DuringHandOff = [&] { during = FilesBelow(temp); };
    RunSharedDbExport(run);
    ASSERT_TRUE(fx().Last.Done);
    // The message names the top-level entries in sorted order, so the nested tables.db appears as
    // its folder DataForView.
    EXPECT_TRUE(shown.contains("Removed what an earlier export left unencrypted in the work folder: Data.zip, "
                               "DataForView, OsPatient.xml"))
        << shown.join("\n").toStdString();
    EXPECT_FALSE(QDir(temp + "/DataForView").exists());
    // OsPatient.xml and Data.zip may be there again as files of the new export, so their names
    // prove nothing. DataForView can only be a leftover; for the others the permissions are what
    // counts.
    for (const QString& path : during) {
        EXPECT_FALSE(path.contains("DataForView")) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
            << path.toStdString();
    }
    for (const QString& path : FilesBelow(fx().OutFolder()))
        EXPECT_EQ(QFileInfo(path).permissions(),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
            << path.toStdString();
}

// The rows of an exported table as the receiving side reads them: the XML
// in Windows-1252 through the models and Metadata.xml; a binary column's
// bytes read as Windows-1252 text.
std::vector<QMap<QString, QString>> ReceivedRows(const std::map<QString, QByteArray>& files, const QString& table)
{
    auto metadata = Owned<TTablesMetadata>::make();
    LoadModelFromXmlText(files.at("Metadata.xml"), *metadata, true);
    TTableMetadata* tableMetadata = nullptr;
    for (int i = 0; i < metadata->Tables->Count(); ++i)
        if (metadata->Tables->Table(i)->Name == table)
            tableMetadata = metadata->Tables->Table(i);
    // The failure is recorded and an empty list returned, so the caller's own comparisons run on
    // and fail as well.
    if (!tableMetadata) {
        ADD_FAILURE() << "no metadata of " << table.toStdString();
        return {};
    }
    auto data = Owned<TTableData>::make();
    // The metadata has to be set before the file is loaded, as it tells the records which fields
    // they have.
    data->SetMetadata(*tableMetadata);
    LoadModelFromXmlText(files.at(table + ".xml"), *data, true);
    std::vector<QMap<QString, QString>> rows;
    for (int r = 0; r < data->Records->Count(); ++r) {
        TTableRecord& record = *data->Records->Items<TTableRecord>(r);
        QMap<QString, QString> row;
        for (int f = 0; f < tableMetadata->Fields->Count(); ++f) {
            const QString name = tableMetadata->Fields->Field(f)->Name;
            TDataProp* prop = record.FindDataProp(name);
            // Null fields are left out of the map, so row.value() gives an empty text for them,
            // the same as for a column that does not exist.
            if (!prop || prop->IsNull())
                continue;
            if (auto* binary = dynamic_cast<TBinaryProp*>(prop))
                row[name] = platform::shell::decodeWindows1252(binary->GetValue());
            else
                row[name] = prop->GetAsText();
        }
        rows.push_back(row);
    }
    return rows;
}

// Texts with letters outside Windows-1252 leave with their nearest letters
// ("?" where there is none), the export goes on and names the rows and
// columns changed; the database keeps the texts. A memo leaves as the
// hexadecimal of its Windows-1252 bytes, like every other text in that code.
TEST_P(SharedDbExport, TextsLeaveInWindows1252WithTheNearestLettersAndTheChangesNamed)
{
    // The samples differ in what survives. In the first, ó exists in Windows-1252 and stays, while
    // the first and last letters become L and z. The Greek word has no near letters and leaves as
    // eight question marks. The Cyrillic one loses its six letters but keeps the German word after
    // them. The memo fits completely and must not be reported.
    const QString lodz = u"\u0141\u00F3d\u017A"_qs;
    const QString greek = u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AE"_qs;
    const QString cyrillic = u"\u041C\u043E\u0441\u043A\u0432\u0430 R\u00FCcksprache"_qs;
    const QString memo = u"R\u00FCcksprache mit Dr. M\u00FCller"_qs;
    platform::db::Query q(&fx().Db());
    q.setSql("update OsPatient set Hospital = :h where Pat_ID = 1");
    q.setParam("h", lodz);
    q.execSql();
    q.setSql("update OsPatient set Comment = :c where Pat_ID = 3");
    q.setParam("c", cyrillic);
    q.execSql();
    q.setSql("update OsPatRisks set Comment = :c where Pat_ID = 1");
    q.setParam("c", memo);
    q.execSql();
    // Takes an existing row by its lowest id, so the test does not depend on how the fixture
    // numbers the table.
    const int origin = fx().Value("select min(Race_ID) from OsOrigin").toInt();
    q.setSql("update OsOrigin set Race = :r where Race_ID = :id");
    q.setParam("r", greek);
    q.setParam("id", origin);
    q.execSql();

    TExportRun run = fx().Run();
    QStringList notices;
    run.Controls.Notice = [&](const QString& text) { notices << text; };
    ASSERT_NO_THROW(RunSharedDbExport(run));
    ASSERT_TRUE(fx().Last.Done);
    EXPECT_EQ(fx().Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0) << "the month is exported";
    ASSERT_EQ(notices.size(), 1);
    // The notice has a heading and then one line per changed row: table, key column, key value and
    // the columns concerned. The lines are sorted first because their order is not part of what is
    // checked.
    const QStringList lines = notices[0].split('\n');
    EXPECT_TRUE(lines[0].startsWith("Texts of these rows hold letters that the shared database cannot store"));
    QStringList named = lines.mid(1);
    named.sort();
    EXPECT_EQ(named, QStringList({QStringLiteral("OsOrigin Race_ID %1: Race").arg(origin),
                                  "OsPatient Pat_ID 1: Hospital", "OsPatient Pat_ID 3: Comment"}))
        << notices[0].toStdString();

    const auto files = OpenContainer(fx().HandedOff);
    // In UTF-8 the letters ó and ü start with the byte C3 (ü is C3 BC), while in Windows-1252 they
    // are the single bytes F3 and FC. None of the texts contains the character that C3 stands for
    // in Windows-1252.
    for (const auto& [name, bytes] : files)
        EXPECT_FALSE(bytes.contains("\xC3")) << name.toStdString() << " holds UTF-8";
    QMap<QString, QMap<QString, QString>> patients;
    for (const auto& row : ReceivedRows(files, "OsPatient"))
        patients[row.value("Pat_ID")] = row;
    EXPECT_EQ(patients["1"].value("Hospital"), u"L\u00F3dz"_qs);
    EXPECT_EQ(patients["3"].value("Comment"), u"?????? R\u00FCcksprache"_qs);
    QString risksComment;
    for (const auto& row : ReceivedRows(files, "OsPatRisks"))
        if (row.value("Pat_ID") == "1")
            risksComment = row.value("Comment");
    EXPECT_EQ(risksComment, memo);
    // The memo's bytes themselves: ü is FC.
    EXPECT_TRUE(files.at("OsPatRisks.xml").contains("Comment=\"52FC636B73707261636865")) << files.at("OsPatRisks.xml").constData();
    QString race;
    for (const auto& row : ReceivedRows(files, "OsOrigin"))
        if (row.value("Race_ID") == QString::number(origin))
            race = row.value("Race");
    EXPECT_EQ(race, "????????");
    // The database keeps what was entered.
    EXPECT_EQ(fx().Value("select Hospital from OsPatient where Pat_ID = 1").toString().trimmed(), lodz);
    EXPECT_EQ(fx().Value("select Comment from OsPatient where Pat_ID = 3").toString(), cyrillic);

    // The viewer of the last export shows the memo as it left.
    TExportView view(fx().Last.Container, fx().Last.Key, fx().ExportTemp(), nullptr, {}, {});
    platform::db::Connection c("ExpDataConn");
    c.setConnectPath(view.TempDbFolder());
    c.connect();
    platform::db::Query viewed(&c);
    viewed.setSql("select Comment from OsPatRisks where Pat_ID = 1");
    viewed.open();
    // The rebuilt column is read as raw bytes, so the test decodes it just as ReceivedRows does.
    EXPECT_EQ(platform::shell::decodeWindows1252(viewed.fields()[0]->value().toByteArray()), memo);
    viewed.close();
    // Disconnected before the view goes out of scope, since the view removes the folder that holds
    // this database.
    c.disconnect();
}

TEST_P(SharedDbExport, TheViewerRebuildsTheLastExport)
{
    RunSharedDbExport(fx().Run());
    QString folder;
    {
        // The inner scope limits the view's life: its destructor removes the rebuilt database,
        // which is checked after the closing brace.
        TExportView view(fx().Last.Container, fx().Last.Key, fx().ExportTemp(), nullptr, {}, {});
        folder = view.TempDbFolder();
        platform::db::Connection c("ExpDataConn");
        c.setConnectPath(folder);
        c.connect();
        platform::db::Query q(&c);
        q.setSql("select count(*), max(LastName), max(PatientCode) from OsPatient");
        q.open();
        EXPECT_EQ(q.fields()[0]->value().toInt(), 2);
        EXPECT_TRUE(q.fields()[1]->value().isNull()); // excluded: present and empty
        EXPECT_TRUE(q.fields()[2]->value().isNull());
        q.close();
        // The value 31.5 has an exact binary form, so comparing with "=" works. It shows that a
        // number with decimals survives the way through the XML and back.
        q.setSql("select count(*) from OsPatMark where PatPreg_ID = 10 and AFP = 31.5");
        q.open();
        EXPECT_EQ(q.fields()[0]->value().toInt(), 1);
        q.close();
        q.setSql("select count(*) from OsMedlists");
        q.open();
        // OsMedlists is exported whole, so the rebuilt table must have as many rows as the source.
        EXPECT_EQ(q.fields()[0]->value().toInt(), fx().Value("select count(*) from OsMedlists").toInt());
        c.disconnect();
        // Only the rebuilt database is on disk while viewing.
        for (const QString& path : FilesBelow(fx().ExportTemp()))
            EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        // Viewing twice rebuilds from scratch.
        TExportView again(fx().Last.Container, fx().Last.Key, fx().ExportTemp(), nullptr, {}, {});
    }
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(FilesBelow(fx().ExportTemp()), QStringList());
    EXPECT_THROW(TExportView(fx().Last.Container, QByteArray(16, '\0'), fx().ExportTemp(), nullptr, {}, {}), EOXPDecryptError);
    // An object whose constructor throws gets no destructor call, so the empty folder shows that
    // the constructor itself left nothing behind.
    EXPECT_EQ(FilesBelow(fx().ExportTemp()), QStringList());
}

// Runs the parameterised tests on the embedded engine and on the server, where they are skipped if
// no test server is set. OtherWorkstation is a plain test and takes no part in this.
INSTANTIATE_ON_BOTH_ENGINES(SharedDbExport);

} // namespace
