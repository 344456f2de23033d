// A new installation beside the program, and a second start on it.
#include "core/dminit.h"
#include "core/installation.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/userpasswords.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override { platform::shell::setProgramFolderForTesting(program.path()); }
    void TearDown() override { platform::shell::setProgramFolderForTesting({}); }
    QTemporaryDir program;
};

TEST_F(InstallationTest, ANewInstallationGetsADatabaseAUserAndItsSettings) {
    const InstallationReport r = EnsureInstallation();
    EXPECT_TRUE(r.databaseCreated);
    EXPECT_EQ(r.dataFolder, program.path() + "/Data");
    EXPECT_TRUE(QFile::exists(program.path() + "/ads.ini"));
    EXPECT_TRUE(QFile::exists(FirstStartMarkerPath()));
    EXPECT_EQ(r.superuserPassword.size(), 10);
    // The guide of the Help buttons lies in the data folder.
    QFile guide(program.path() + "/Data/Ossira5Help.pdf");
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    EXPECT_TRUE(guide.readAll().startsWith("%PDF-"));

    platform::shell::IniFile settings(DefaultTablePasswordConfigPath());
    EXPECT_EQ(settings.readString("InitialUser", "Password"), r.superuserPassword);

    platform::db::Connection c("check");
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    platform::db::Table users(&c, "u", "Users41");
    EXPECT_TRUE(users.isEncrypted());
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_EQ(users["Username"].asString(), r.superuserName);
    EXPECT_EQ(users["Level"].asInteger(), 1);
    // Stored as a salted hash, not in a form that can be deciphered.
    EXPECT_TRUE(users["Password"].asString().isEmpty());
    EXPECT_EQ(CheckUserPassword(r.superuserPassword, users["PasswordHash"].asString(), {}), UserPasswordCheck::Right);
    EXPECT_TRUE(c.tableExists("OsConfig"));
}

TEST_F(InstallationTest, ASecondStartKeepsTheDatabase) {
    EnsureInstallation();
    const auto second = EnsureInstallation();
    EXPECT_FALSE(second.databaseCreated);
}

TEST_F(InstallationTest, ADatabaseWithoutItsSettingsIsAnError) {
    EnsureInstallation();
    QFile::remove(DefaultTablePasswordConfigPath());
    EXPECT_THROW(EnsureInstallation(), std::runtime_error);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The start refuses with a message naming `named` and leaves every file as it was.
void expectRefusedAndNothingWritten(const QString& named, const QStringList& files) {
    std::vector<std::pair<bool, QByteArray>> before;
    for (const QString& f : files)
        before.emplace_back(QFile::exists(f), contentOf(f));
    try {
        EnsureInstallation();
        ADD_FAILURE() << "the start went on";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(named)) << e.what();
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_EQ(QFile::exists(files[i]), before[i].first) << files[i].toStdString();
        EXPECT_EQ(contentOf(files[i]), before[i].second) << files[i].toStdString();
    }
}

TEST_F(InstallationTest, AMissingOrEmptyDatabaseFileIsNamedAndNothingIsDeletedOrLaidOut) {
    const QString data = EnsureInstallation().dataFolder;
    const QString mainFile = data + "/tables.db", privateFile = data + "/private.db";
    const QString settings = DefaultTablePasswordConfigPath();
    const QStringList files{mainFile, privateFile, settings, FirstStartMarkerPath()};
    const QByteArray mainBytes = contentOf(mainFile), privateBytes = contentOf(privateFile);

    QFile::rename(mainFile, mainFile + ".away");
    expectRefusedAndNothingWritten(mainFile, files);
    QFile::rename(mainFile + ".away", mainFile);

    QFile::rename(privateFile, privateFile + ".away");
    expectRefusedAndNothingWritten(privateFile, files);
    QFile::rename(privateFile + ".away", privateFile);

    QFile(mainFile).resize(0);
    expectRefusedAndNothingWritten(mainFile, files);
    QFile f(mainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mainBytes);
    f.close();
    EXPECT_EQ(contentOf(privateFile), privateBytes);
    EXPECT_FALSE(EnsureInstallation().databaseCreated);
}

TEST_F(InstallationTest, AnAliasFolderThatDoesNotExistIsNamedAndNothingIsWritten) {
    EnsureInstallation();
    const QString adsIni = program.path() + "/ads.ini";
    const QString settings = DefaultTablePasswordConfigPath();
    platform::shell::IniFile ini(adsIni);
    ini.writeString("Databases", "Ossira5", "./Dta;L");
    ini.save();
    expectRefusedAndNothingWritten(program.path() + "/Dta", {settings, adsIni, FirstStartMarkerPath()});
    EXPECT_FALSE(QFile::exists(program.path() + "/Dta"));
}

TEST_F(InstallationTest, ADamagedDatabaseFileIsNamedWhenItIsOpened) {
    const QString data = EnsureInstallation().dataFolder;
    QFile f(data + "/tables.db");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(8192, 'x'));
    f.close();
    const QByteArray damaged = contentOf(data + "/tables.db");
    EXPECT_FALSE(EnsureInstallation().databaseCreated);
    try {
        TdmInit dm;
        CheckDatabaseVersion(dm, QStringLiteral(OSSIRA5_VERSION));
        ADD_FAILURE() << "the damaged file was opened";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("tables.db")) << e.what();
    }
    EXPECT_EQ(contentOf(data + "/tables.db"), damaged);
}

} // namespace

namespace {

TEST_F(InstallationTest, ANewDatabaseHasTheStructureOfThisVersion) {
    EnsureInstallation();
    TdmInit dm;
    EXPECT_EQ(ReadLastStructUpdate(dm), VersionToInt(QStringLiteral(OSSIRA5_VERSION)));
}

} // namespace
