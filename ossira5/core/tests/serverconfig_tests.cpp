// The installation's database server: its settings, the installation on an
// empty server database, and the fall-back to the folder when the server
// cannot be reached.
#include "core/dm.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"

#include "db/connection.h"
#include "dbfixture.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

class ServerConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
        settingsPath = DefaultTablePasswordConfigPath();
        SaveTablePasswordConfig(NewTablePasswordConfig(), settingsPath);
    }
    void TearDown() override {
        SetServerSettings({});
        platform::shell::setProgramFolderForTesting({});
    }
    void writeServerSection(const std::vector<std::pair<const char*, const char*>>& entries) {
        platform::shell::IniFile ini(settingsPath);
        for (const auto& [key, value] : entries)
            ini.writeString("Server", key, value);
        ini.save();
    }
    QTemporaryDir program;
    QString settingsPath;
};

TEST_F(ServerConfigTest, SettingsAreReadWithTheirDefaultsAndCheckedEntries) {
    EXPECT_FALSE(ReadServerSettings(settingsPath).isSet()); // no [Server]: the folder

    writeServerSection({{"Host", "db.lab"}, {"Database", "screening"}, {"User", "ws1"}, {"Password", "s3cret"}});
    const auto s = ReadServerSettings(settingsPath);
    EXPECT_EQ(s.host, "db.lab");
    EXPECT_EQ(s.port, 5432);
    EXPECT_EQ(s.connectTimeoutSeconds, 5);
    EXPECT_EQ(s.password, "s3cret");

    const struct {
        const char* key;
        const char* value;
        const char* named;
    } bad[] = {{"Port", "70000", "Port"}, {"Port", "54x", "Port"}, {"ConnectTimeout", "0", "ConnectTimeout"},
               {"Database", "", "Database"}, {"User", " ", "User"},
               {"LocalFallback", "yes", "LocalFallback"}};
    for (const auto& b : bad) {
        QFile::remove(settingsPath);
        SaveTablePasswordConfig(NewTablePasswordConfig(), settingsPath);
        writeServerSection({{"Host", "db.lab"}, {"Database", "screening"}, {"User", "ws1"}, {b.key, b.value}});
        try {
            ReadServerSettings(settingsPath);
            ADD_FAILURE() << b.key << "=" << b.value << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(QString(e.what()).indexOf(b.named), -1) << e.what();
            EXPECT_NE(QString(e.what()).indexOf(settingsPath), -1) << e.what();
        }
    }
}

TEST_F(ServerConfigTest, WrittenSettingsReadBackAndStayPrivate) {
    platform::db::ServerSettings s;
    s.host = "127.0.0.1";
    s.port = 6543;
    s.database = "lab";
    s.user = "ws2";
    s.password = "p;w=1 ";
    WriteServerSettings(s, settingsPath);
    const auto back = ReadServerSettings(settingsPath);
    EXPECT_EQ(back.port, 6543);
    EXPECT_EQ(back.database, "lab");
    EXPECT_EQ(back.user, "ws2");
    EXPECT_FALSE(back.localFallback);
    s.localFallback = true;
    WriteServerSettings(s, settingsPath);
    EXPECT_TRUE(ReadServerSettings(settingsPath).localFallback);
    EXPECT_EQ(QFile::permissions(settingsPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The table passwords of the same file are untouched.
    EXPECT_NO_THROW(LoadTablePasswordConfig(settingsPath));
    WriteServerSettings({}, settingsPath);
    EXPECT_FALSE(ReadServerSettings(settingsPath).isSet());
}

TEST_F(ServerConfigTest, AnUnreachableServerStopsTheInstallationBeforeTheFolderIsWritten) {
    writeServerSection({{"Host", "127.0.0.1"}, {"Port", "1"}, {"Database", "screening"}, {"User", "ws1"},
                        {"Password", "TopSecret42"}, {"ConnectTimeout", "2"}});
    EXPECT_FALSE(ReadServerSettings(settingsPath).localFallback); // off unless the installation says so
    platform::ui::ScriptedDialogs dialogs;
    try {
        EnsureInstallation();
        FAIL() << "the installation went on without its server";
    } catch (const platform::db::ServerUnavailable& e) {
        const QString text = ServerUnavailableText(e);
        EXPECT_NE(text.indexOf("127.0.0.1:1/screening"), -1) << text.toStdString();
        EXPECT_NE(text.indexOf("cannot be reached"), -1) << text.toStdString();
        EXPECT_EQ(text.indexOf("TopSecret42"), -1) << "the password must not be shown";
    }
    EXPECT_FALSE(QFileInfo::exists(program.path() + "/Data")) << "the local database folder was made";
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
}

TEST_F(ServerConfigTest, AnUnreachableServerFallsBackToTheFolderWhereAllowedAndSaysSoOnce) {
    // Nothing listens on port 1 of this machine.
    writeServerSection({{"Host", "127.0.0.1"}, {"Port", "1"}, {"Database", "screening"}, {"User", "ws1"},
                        {"Password", "TopSecret42"}, {"ConnectTimeout", "2"}, {"LocalFallback", "1"}});
    platform::ui::ScriptedDialogs dialogs;
    const auto report = EnsureInstallation();
    EXPECT_TRUE(report.databaseCreated);
    EXPECT_EQ(report.dataFolder, program.path() + "/Data");
    ASSERT_GE(dialogs.texts().size(), 1);
    const QString warning = dialogs.texts().front();
    EXPECT_NE(warning.indexOf("127.0.0.1:1/screening"), -1) << warning.toStdString();
    EXPECT_NE(warning.indexOf(program.path() + "/Data"), -1) << warning.toStdString();
    EXPECT_EQ(warning.indexOf("TopSecret42"), -1) << "the password must not be shown";

    platform::db::Connection c("workstation");
    c.setAliasName("Ossira5");
    UseInstallationServer(c);
    c.connect();
    EXPECT_EQ(c.engine().kind(), "local");
    EXPECT_TRUE(c.tableExists("OsConfig"));
    const auto shownBefore = dialogs.texts().size();
    ReportServerFallback(c); // the same server again: no second message
    EXPECT_EQ(dialogs.texts().size(), shownBefore);
    // The windows say which database is in use.
    const QString title = DatabaseInUseTitle("OSSIRA 5", c);
    EXPECT_TRUE(title.startsWith("OSSIRA 5 - local database " + program.path() + "/Data")) << title.toStdString();
    EXPECT_NE(title.indexOf("127.0.0.1:1/screening"), -1) << title.toStdString();
    platform::db::Connection folderOnly("folder");
    folderOnly.setAliasName("Ossira5");
    folderOnly.connect();
    EXPECT_EQ(DatabaseInUseTitle("OSSIRA 5", folderOnly), "OSSIRA 5");
}

TEST_F(ServerConfigTest, TheInstallationLaysOutAnEmptyServerDatabaseOnce) {
    const auto server = dbtest::testServer();
    if (!server)
        GTEST_SKIP() << dbtest::kNoServer;
    dbtest::ServerDatabase serverDb(*server);
    WriteServerSettings(serverDb.settings(), settingsPath);
    platform::ui::ScriptedDialogs dialogs;
    const auto first = EnsureInstallation();
    EXPECT_TRUE(first.databaseCreated);
    EXPECT_EQ(first.dataFolder, serverDb.settings().describe());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
    // The folder stays empty: the tables are on the server.
    EXPECT_FALSE(QFile::exists(program.path() + "/Data/tables.db"));
    EXPECT_FALSE(EnsureInstallation().databaseCreated);

    platform::db::Connection c("workstation");
    c.setAliasName("Ossira5");
    UseInstallationServer(c);
    c.connect();
    EXPECT_EQ(c.engine().kind(), "server");
    EXPECT_TRUE(c.tableExists("OsPatient"));
    EXPECT_TRUE(c.tableExists("Users41"));
}

} // namespace
