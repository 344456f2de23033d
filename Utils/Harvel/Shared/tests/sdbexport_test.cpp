// The export of a fixture database end to end, with a hand-off that saves
// the container: files, exclusions, log rows, clean-ups, flags, abort.
#include "exportfixture.h"
#include "exportcontainer.h"
#include "historicalexport.h"
#include "sdbexport.h"
#include "viewexport.h"

#include "modelerrors.h"

#include "db/query.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace harvel;
using namespace harvel::test;

namespace {

class SharedDbExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.AddDoctor(1, 1, "Flagged Doctor");
        f.AddDoctor(2, 0, "Quiet Doctor");
        f.AddPatient({.PatId = 1, .Flag = 1, .LastName = "Alpha", .PatientCode = "P-1"});
        f.AddPatient({.PatId = 2, .Flag = 0, .LastName = "Beta", .Dob = QDate(1899, 12, 30), .Edd = QDate(1899, 12, 30)});
        f.AddPatient({.PatId = 3, .Flag = 1, .LastName = "Gamma", .Edd = QDate(1899, 12, 30)});
    }
    TExportFixture f;
};

TEST_F(SharedDbExport, ExportsTheFlaggedRecordsAndResetsTheirFlags)
{
    Owned<TExportReport> report = RunSharedDbExport(f.Run());
    ASSERT_TRUE(f.Last.Done);
    const auto files = OpenContainer(f.HandedOff);
    QStringList names;
    for (const auto& [name, bytes] : files)
        names << name;
    EXPECT_EQ(names, QStringList({"FileList.xml", "Metadata.xml", "OsGamethod.xml", "OsMedPerc.xml", "OsMedlists.xml",
                                  "OsNTMedians.xml", "OsOrigin.xml", "OsPatBirth.xml", "OsPatMark.xml", "OsPatPreg.xml",
                                  "OsPatRisks.xml", "OsPatScan.xml", "OsPatient.xml", "OsRefer.xml", "OsSDBExportTables.xml",
                                  "OsSDBExports.xml", "OsWeightRegr.xml"}));
    // Names and codes left out, kept in the metadata; the doctor without address.
    const QByteArray patients = files.at("OsPatient.xml");
    EXPECT_EQ(CountRecords(patients), 2);
    EXPECT_FALSE(patients.contains("LastName=")) << patients.constData();
    EXPECT_FALSE(patients.contains("PatientCode="));
    EXPECT_FALSE(patients.contains("Phone="));
    EXPECT_FALSE(patients.contains("SocialSecurity="));
    EXPECT_FALSE(patients.contains("Beta"));
    EXPECT_TRUE(patients.contains("Pat_ID=\"1\""));
    EXPECT_TRUE(files.at("Metadata.xml").contains("Name=\"LastName\" DataType=\"2\" FieldSize=\"30\""));
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("SampleCode="));
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("Refer1="));
    EXPECT_EQ(CountRecords(files.at("OsPatMark.xml")), 2);
    EXPECT_FALSE(files.at("OsPatScan.xml").contains("Ultrasoner="));
    EXPECT_TRUE(files.at("OsPatScan.xml").contains("NTDate=\"11/01/2026\""));
    EXPECT_FALSE(files.at("OsPatScan.xml").contains("SDBExport"));
    EXPECT_EQ(CountRecords(files.at("OsRefer.xml")), 1);
    EXPECT_FALSE(files.at("OsRefer.xml").contains("Flagged"));
    EXPECT_FALSE(files.at("OsRefer.xml").contains("City="));
    // The empty date of a flagged patient is not exported and cleaned; the
    // unflagged patient's stays, but every DOB is cleaned.
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("EDD=\"12/30/1899\""));
    EXPECT_FALSE(files.at("OsPatMark.xml").contains("AFPDate="));
    EXPECT_TRUE(f.Value("select EDD from OsPatPreg where Pat_ID = 3").isNull());
    EXPECT_FALSE(f.Value("select EDD from OsPatPreg where Pat_ID = 2").isNull());
    EXPECT_TRUE(f.Value("select DOB from OsPatient where Pat_ID = 2").isNull());
    EXPECT_TRUE(f.Value("select AFPDate from OsPatMark where Pat_ID = 1").isNull());
    // The flags of the exported rows only.
    EXPECT_EQ(f.Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 0);
    EXPECT_EQ(f.Value("select count(*) from OsRefer where Exportflag = 1").toInt(), 0);
    // One log row per file but OsSDBExports.xml and FileList.xml; the date.
    EXPECT_EQ(f.Value("select count(*) from OsSDBExports").toInt(), int(files.size()) - 2);
    EXPECT_EQ(f.Value("select count(*) from OsSDBExports where FileName = 'OsSDBExports.xml'").toInt(), 0);
    EXPECT_EQ(f.Value("select Checksum from OsSDBExports where FileName = 'Metadata.xml'").toString(),
              QString::fromLatin1(platform::crypto::md5(files.at("Metadata.xml")).toHex().toUpper()));
    EXPECT_GT(f.Value("select FloatValue from OsConfig where Section = 'Startup' and \"Entry\" = 'LastExportDate'").toDouble(), 46000.0);
    EXPECT_EQ(report->FileName, f.Run().Settings.ExportFileName);
    EXPECT_TRUE(QFile::exists(QDir(f.OutFolder()).filePath(report->FileName)));
    // No clear-text file is left in the work folder.
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList());
    // One regular export a day.
    try {
        RunSharedDbExport(f.Run());
        FAIL() << "a second export on the same day";
    } catch (const EExportException&) {
        FAIL() << "the once-a-day rule is a plain error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Export already was executed today");
    }
}

TEST_F(SharedDbExport, NamesAndCodesWhenTheSettingsAllowThem)
{
    TExportRun run = f.Run();
    run.Settings.ExportAllFlag = true;
    run.Settings.ExportCodesFlag = true;
    RunSharedDbExport(run);
    const auto files = OpenContainer(f.HandedOff);
    EXPECT_TRUE(files.at("OsPatient.xml").contains("LastName=\"Alpha\""));
    EXPECT_TRUE(files.at("OsPatient.xml").contains("PatientCode=\"P-1\""));
    EXPECT_TRUE(files.at("OsPatient.xml").contains("Phone=\"555-1\""));
    EXPECT_TRUE(files.at("OsPatPreg.xml").contains("SampleCode="));
    EXPECT_FALSE(files.at("OsPatPreg.xml").contains("Refer1="));
    EXPECT_FALSE(files.contains("OsParam.xml"));
}

TEST_F(SharedDbExport, WithoutASiteIdTheParametersGoWithTheExport)
{
    TExportRun run = f.Run();
    run.Settings.NoSharedDbId = true;
    run.Settings.ExportFileName = ExportFileNameFor(QString(), QDate(2026, 12, 15));
    EXPECT_EQ(run.Settings.ExportFileName, "INParam_20261215.oxp");
    RunSharedDbExport(run);
    const auto files = OpenContainer(f.HandedOff);
    EXPECT_EQ(CountRecords(files.at("OsParam.xml")), 1);
    EXPECT_TRUE(QFile::exists(QDir(f.OutFolder()).filePath("INParam_20261215.oxp")));
}

TEST_F(SharedDbExport, AnAbortLeavesEverythingAsItWas)
{
    const auto before = [&] {
        return f.Value("select count(*) from OsPatient where Exportflag = 1").toInt() * 1000 +
               f.Value("select count(*) from OsSDBExports").toInt() * 100 +
               f.Value("select count(*) from OsPatPreg where EDD is null").toInt();
    };
    const int state = before();
    try {
        RunSharedDbExport(f.Run(true));
        FAIL() << "no abort";
    } catch (const EExportException& e) {
        EXPECT_EQ(e.message(), "Export aborted by user");
    }
    EXPECT_EQ(before(), state);
    EXPECT_FALSE(f.Last.Done);
    EXPECT_FALSE(f.Value("select DOB from OsPatient where Pat_ID = 2").isNull());
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList());
    // The same day's next export is still allowed.
    EXPECT_NO_THROW(RunSharedDbExport(f.Run()));
}

TEST_F(SharedDbExport, APatientFlaggedOnAnotherConnectionMeanwhileKeepsItsFlag)
{
    f.DuringHandOff = [&] {
        platform::db::Connection other(QStringLiteral("other"));
        other.setConnectPath(f.Db().connectPath());
        other.connect();
        platform::db::Query q(&other);
        q.setSql("update OsPatient set Exportflag = 1 where Pat_ID = 2");
        q.execSql();
        q.setSql("update OsRefer set Exportflag = 1 where Refer_ID = 2");
        q.execSql();
    };
    RunSharedDbExport(f.Run());
    EXPECT_EQ(f.Value("select Exportflag from OsPatient where Pat_ID = 2").toInt(), 1);
    EXPECT_EQ(f.Value("select Exportflag from OsPatient where Pat_ID = 1").toInt(), 0);
    EXPECT_EQ(f.Value("select Exportflag from OsRefer where Refer_ID = 2").toInt(), 1);
    EXPECT_FALSE(OpenContainer(f.HandedOff).at("OsPatient.xml").contains("Pat_ID=\"2\""));
}

TEST_F(SharedDbExport, AFutureExportDateSaysWhatToDo)
{
    f.Exec("insert into OsSDBExports(ExportDate, FileName, Checksum) values('2999-01-01 00:00:00.000', 'x', 'y')");
    try {
        RunSharedDbExport(f.Run());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Export already was executed in future !!!"));
        EXPECT_TRUE(QString(e.what()).contains("Check the date and time of this computer"));
    }
    EXPECT_EQ(f.Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 2);
}

TEST_F(SharedDbExport, TheHistoricalExportLeavesTheFlagsAlone)
{
    f.AddPatient({.PatId = 4, .Flag = 1, .LastName = "Outside", .SampleDate = QDate(2020, 1, 1)});
    EXPECT_EQ(CheckHistoricalRange(f.Db(), QDate(2026, 11, 2), QDate(2026, 11, 2), {}), THistoricalCheck::ReversedDates);
    EXPECT_EQ(CheckHistoricalRange(f.Db(), QDate(2019, 1, 1), QDate(2019, 2, 1), {}), THistoricalCheck::NoData);
    EXPECT_EQ(CheckHistoricalRange(f.Db(), QDate(2026, 11, 1), QDate(2026, 11, 2), {}), THistoricalCheck::Ok);
    RunHistoricalExport(f.Run(), QDate(2026, 11, 1), QDate(2026, 11, 2));
    const auto files = OpenContainer(f.HandedOff);
    EXPECT_EQ(CountRecords(files.at("OsPatient.xml")), 3); // the range, flagged or not
    EXPECT_FALSE(files.at("OsPatient.xml").contains("Pat_ID=\"4\""));
    EXPECT_EQ(CountRecords(files.at("OsRefer.xml")), 2);
    EXPECT_EQ(f.Value("select count(*) from OsPatient where Exportflag = 1").toInt(), 3);
    EXPECT_EQ(f.Value("select count(*) from OsRefer where Exportflag = 1").toInt(), 1);
    EXPECT_EQ(f.Value("select count(*) from OsSDBExports").toInt(), 0);
    EXPECT_EQ(f.Value("select count(*) from OsSDBExportsHist").toInt(), int(files.size()) - 1);
    EXPECT_EQ(f.Value("select count(*) from OsSDBExportsHist where FileName = 'OsSDBExports.xml'").toInt(), 1);
    // Not counted by the once-a-day rule; the regular export still runs.
    EXPECT_NO_THROW(RunSharedDbExport(f.Run()));
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList());
}

TEST_F(SharedDbExport, TheExportListIsChecked)
{
    struct Case { const char* row; const char* message; };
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
        EXPECT_THROW(RunSharedDbExport(g.Run()), modelstuff::ContractFailure) << c.row;
        EXPECT_EQ(FilesBelow(g.ExportTemp()), QStringList());
    }
    TExportFixture g;
    g.Exec("insert into OsSDBExportTables(TableName, ExportType) values('OsParam', 1)");
    EXPECT_NO_THROW(LoadExportTableList(g.Db(), {}, false));
    EXPECT_THROW(LoadExportTableList(g.Db(), {}, true), modelstuff::ContractFailure);
}

TEST_F(SharedDbExport, TheViewerRebuildsTheLastExport)
{
    RunSharedDbExport(f.Run());
    QString folder;
    {
        TExportView view(f.Last.Container, f.Last.Key, f.ExportTemp(), nullptr, {}, {});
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
        q.setSql("select count(*) from OsPatMark where PatPreg_ID = 10 and AFP = 31.5");
        q.open();
        EXPECT_EQ(q.fields()[0]->value().toInt(), 1);
        q.close();
        q.setSql("select count(*) from OsMedlists");
        q.open();
        EXPECT_EQ(q.fields()[0]->value().toInt(), f.Value("select count(*) from OsMedlists").toInt());
        c.disconnect();
        // Only the rebuilt database is on disk while viewing.
        for (const QString& path : FilesBelow(f.ExportTemp()))
            EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        // Viewing twice rebuilds from scratch.
        TExportView again(f.Last.Container, f.Last.Key, f.ExportTemp(), nullptr, {}, {});
    }
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList());
    EXPECT_THROW(TExportView(f.Last.Container, QByteArray(16, '\0'), f.ExportTemp(), nullptr, {}, {}), EOXPDecryptError);
    EXPECT_EQ(FilesBelow(f.ExportTemp()), QStringList());
}

} // namespace
