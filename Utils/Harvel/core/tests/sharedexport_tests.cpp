// The monthly shared-database export on an installation as the main program
// lays it out: the data tables under the main table password and the
// parameter table under the second one.
#include "harvelfixture.h"

#include "core/startup.h"

#include "exportcontainer.h"
#include "exportdata.h"
#include "sdbexport.h"

#include "core/tablepasswords.h"
#include "crypto/blockciphers.h"
#include "db/query.h"
#include "db/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

namespace harvel::test {
namespace {

class SharedExportOnInstallation : public HarvelDatabase {
protected:
    void SetUp() override {
        HarvelDatabase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        installLanguageFiles();
        if (HasFatalFailure())
            return;
        setUpDatabase();
        exec("INSERT INTO OsPatient (Pat_ID, LastName, ExportFlag) VALUES (1, 'Alpha', 1)");
    }

    // The export as the main window runs it; the files of the container,
    // opened with the receiving side's key.
    std::map<QString, QByteArray> runExport() {
        StartHarvelSession(*dm, QDate(2026, 12, 16));
        static const platform::crypto::RsaKeyPair keys = platform::crypto::generateRsaKeyPair(1024);
        TExportRun run;
        run.Connection = &dm->AdsConnection;
        run.Settings.NoSharedDbId = NoSharedDbId;
        run.Settings.ExportFileName = ExportFileName;
        run.Settings.ExportTempFolder = out.filePath("ExportTemp/");
        QDir().mkpath(run.Settings.ExportTempFolder);
        run.Settings.SharedDbPublicKey = keys.publicKey;
        run.PrepareQuery = [](platform::db::Query& q) { ossira5::SetStatementPasswords(q); };
        run.PrepareParamQuery = [](platform::db::Query& q) { ossira5::SetParamStatementPassword(q); };
        TLastExport last;
        run.LastExport = &last;
        QByteArray container;
        run.FileActions = [&container](const QByteArray& bytes, const QString& fileName) -> THandOffResult {
            container = bytes;
            return {TFileAction::faSave, fileName};
        };
        RunSharedDbExport(run);
        EXPECT_TRUE(last.Done);
        QTemporaryDir open;
        DecryptExportFile(container, open.filePath("a.zip"), keys.privateKey, std::nullopt);
        QDir(open.path()).mkdir("x");
        std::map<QString, QByteArray> files;
        for (const QString& path : UnzipToFolder(open.filePath("a.zip"), open.filePath("x"))) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            files[QFileInfo(path).fileName()] = f.readAll();
        }
        return files;
    }

    QTemporaryDir out;
};

TEST_F(SharedExportOnInstallation, ANewInstallationIsExported) {
    addLot(1, "AFP", QDate(2026, 11, 2), QVariant(), "AF2611-03");
    std::map<QString, QByteArray> files;
    try {
        files = runExport();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    // A new installation has no site id and keeps no parameter table.
    EXPECT_TRUE(NoSharedDbId);
    EXPECT_EQ(ExportFileName, "INParam_20261216.oxp");
    EXPECT_TRUE(files.count("OsPatient.xml"));
    EXPECT_TRUE(files["OsPatient.xml"].contains("<Records"));
    EXPECT_FALSE(files.count("OsParam.xml"));
    // The lot register goes whole with the shipped export list.
    ASSERT_TRUE(files.count("OsLots.xml"));
    EXPECT_EQ(files["OsLots.xml"].count("<Records"), 1);
    EXPECT_TRUE(files["OsLots.xml"].contains("AF2611-03")) << files["OsLots.xml"].constData();
    EXPECT_EQ(value("SELECT COUNT(*) FROM OsPatient WHERE ExportFlag = 1").toInt(), 0) << "the run is committed";
}

TEST_F(SharedExportOnInstallation, TheParameterTableIsReadUnderItsOwnPassword) {
    // A parameter table with one row, under the second password as the main
    // program keeps it.
    {
        platform::db::Query keys(installed.db.get(), "keys");
        ossira5::SetParamStatementPassword(keys);
        installed.db->createTable({QStringLiteral("OsParam"),
                                   {{"Param_ID", platform::db::FieldType::Integer, 0},
                                    {"K1", platform::db::FieldType::Double, 0}},
                                   {}});
        platform::db::Table params(installed.db.get(), "p", "OsParam");
        params.afterOpen = ossira5::SecondPasswordAfterOpen;
        params.open();
        params.append();
        params["Param_ID"].setValue(1);
        params["K1"].setValue(2.5);
        params.post();
        // A server keeps no table files of its own to encrypt.
        ASSERT_EQ(params.isEncrypted(), installed.serverDb == nullptr);
    }
    std::map<QString, QByteArray> files;
    try {
        files = runExport();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    ASSERT_TRUE(files.count("OsParam.xml"));
    EXPECT_EQ(files["OsParam.xml"].count("<Records"), 1);
}

} // namespace
} // namespace harvel::test
