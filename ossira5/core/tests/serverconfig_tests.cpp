// The installation's database server: its settings, the installation on an
// empty server database, and the fall-back to the folder when the server
// cannot be reached.
#include "core/dm.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/userpasswords.h"

#include "database/layout.h"

#include "db/connection.h"
#include "db/table.h"
#include "dbfixture.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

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

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The superuser of the database `c` logs in with the initial password the
// settings keep.
// Connects `c` as a workstation's program does, on the installation of the
// program folder.
void connectAsWorkstation(platform::db::Connection& c) {
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    UseInstallationServer(c);
    c.connect();
}

void ExpectSuperuserLogsIn(platform::db::Connection& c, const QString& settingsPath, const std::string& when) {
    SCOPED_TRACE(when);
    const platform::shell::IniFile settings(settingsPath);
    const QString password = settings.readString("InitialUser", "Password");
    ASSERT_EQ(password.size(), 10);
    platform::db::Table users(&c, "u", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_EQ(users["Username"].asString(), settings.readString("InitialUser", "UserName"));
    EXPECT_EQ(users["Level"].asInteger(), 1);
    EXPECT_EQ(CheckUserPassword(password, users["PasswordHash"].asString(), {}), UserPasswordCheck::Right);
}

TEST_F(ServerConfigTest, AFallbackStartNeverWritesIntoTheServerInstallationsSettings) {
    // The server's installation keeps its superuser's initial password; the
    // server is away and the folder may be used instead.
    writeServerSection({{"Host", "127.0.0.1"}, {"Port", "1"}, {"Database", "screening"}, {"User", "ws1"},
                        {"Password", "TopSecret42"}, {"ConnectTimeout", "2"}, {"LocalFallback", "1"}});
    {
        platform::shell::IniFile ini(settingsPath);
        ini.writeString("InitialUser", "UserName", "admin");
        ini.writeString("InitialUser", "Password", "ServerPw42");
        ini.saveOwnerOnly();
    }
    const QByteArray settings = bytesOf(settingsPath);
    // The first fallback start lays out an empty local database, the next one
    // works on it: neither writes into the settings.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the local folder empty" : "the local database there");
        platform::ui::ScriptedDialogs dialogs;
        const auto report = EnsureInstallation();
        EXPECT_EQ(bytesOf(settingsPath), settings) << "the server installation's settings were written";
        EXPECT_EQ(report.databaseCreated, first);
        if (!first)
            continue;
        EXPECT_FALSE(report.passwordKept);
        const QString text = NewInstallationText(report);
        EXPECT_TRUE(text.contains(report.superuserPassword)) << text.toStdString();
        EXPECT_TRUE(text.contains("kept nowhere else")) << text.toStdString();
        // The local database's own superuser logs in with the password shown.
        platform::db::Connection c("local");
        c.setAliasName("Ossira5");
        c.setPrivateTables({"OsParam", "Users41"});
        c.connect();
        platform::db::Table users(&c, "u", "Users41");
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        ASSERT_EQ(users.recordCount(), 1);
        EXPECT_EQ(CheckUserPassword(report.superuserPassword, users["PasswordHash"].asString(), {}),
                  UserPasswordCheck::Right);
    }
}

TEST_F(ServerConfigTest, AfterAFallbackStartTheServersSuperuserStillLogsIn) {
    const auto server = dbtest::testServer();
    if (!server)
        GTEST_SKIP() << dbtest::kNoServer;
    dbtest::ServerDatabase serverDb(*server);
    WriteServerSettings(serverDb.settings(), settingsPath);
    platform::ui::ScriptedDialogs dialogs;
    ASSERT_TRUE(EnsureInstallation().databaseCreated);
    const QByteArray onServer = bytesOf(settingsPath);
    // The server is away (as the settings name it now), the folder allowed.
    auto away = serverDb.settings();
    away.host = QStringLiteral("127.0.0.1");
    away.port = 1;
    away.connectTimeoutSeconds = 2;
    away.localFallback = true;
    WriteServerSettings(away, settingsPath);
    const QByteArray awaySettings = bytesOf(settingsPath);
    const auto fallback = EnsureInstallation();
    EXPECT_TRUE(fallback.databaseCreated);
    EXPECT_EQ(bytesOf(settingsPath), awaySettings);
    // The server is back: its superuser logs in with the password kept.
    {
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(onServer);
    }
    EXPECT_FALSE(EnsureInstallation().databaseCreated);
    platform::db::Connection c("workstation");
    connectAsWorkstation(c);
    ASSERT_EQ(c.engine().kind(), "server");
    ExpectSuperuserLogsIn(c, settingsPath, "the server back");
}

} // namespace

// ---- An interrupted first start on a server ----

namespace {

const char* const kServerFirstStartFolder = "OSSIRA_TEST_SERVER_FIRST_START_FOLDER";

} // namespace

// Run by ServerConfigTest.AServerFirstStartKilledAtAnyMomentIsFinishedOrDoneAgainAtTheNextStart.
TEST(ServerFirstStartChild, RunsTheInstallation) {
    const QString folder = qEnvironmentVariable(kServerFirstStartFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ServerConfigTest.AServerFirstStartKilledAtAnyMomentIsFinishedOrDoneAgainAtTheNextStart";
    platform::shell::setProgramFolderForTesting(folder);
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    platform::shell::setProgramFolderForTesting({});
}

namespace {

// Starts the first start of the workstation of program folder `folder` as a
// child process and waits until it stops at the pause point `point`;
// `output` gets what it wrote.
void startFirstStartPausedAt(QProcess& child, const QString& folder, const char* point, QByteArray& output) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kServerFirstStartFolder, folder);
    env.insert("OSSIRA_PAUSE_AT", point);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(folder);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ServerFirstStartChild.RunsTheInstallation"});
    ASSERT_TRUE(child.waitForStarted());
    while (!output.contains("paused at") && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        output += child.readAll();
    }
    ASSERT_TRUE(output.contains("paused at")) << output.toStdString();
}

TEST_F(ServerConfigTest, AServerFirstStartKilledAtAnyMomentIsFinishedOrDoneAgainAtTheNextStart) {
    const auto server = dbtest::testServer();
    if (!server)
        GTEST_SKIP() << dbtest::kNoServer;
    // Killed after the settings were written, with the tables made but not
    // committed, with the superuser made but not committed, and after the
    // commit; each time the next start ends with a database its superuser
    // logs into, and says so.
    for (const char* point :
         {"server-layout-settings", "server-layout-tables", "server-layout-superuser", "server-layout-committed"}) {
        SCOPED_TRACE(point);
        dbtest::ServerDatabase serverDb(*server);
        QTemporaryDir folder;
        platform::shell::setProgramFolderForTesting(folder.path());
        const QString settings = DefaultTablePasswordConfigPath();
        SaveTablePasswordConfig(NewTablePasswordConfig(), settings);
        WriteServerSettings(serverDb.settings(), settings);
        QProcess child;
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(startFirstStartPausedAt(child, folder.path(), point, output));
        child.kill();
        child.waitForFinished();

        platform::ui::ScriptedDialogs dialogs;
        const auto report = EnsureInstallation();
        // Before the commit the next start lays the database out again and
        // says so; after it the database is whole and its password kept.
        const bool committed = std::string(point) == "server-layout-committed";
        EXPECT_EQ(report.databaseCreated, !committed);
        if (report.databaseCreated) {
            EXPECT_TRUE(NewInstallationText(report).contains(report.superuserPassword));
        }
        platform::db::Connection c("workstation");
        connectAsWorkstation(c);
        ExpectSuperuserLogsIn(c, settings, point);
        EXPECT_TRUE(c.tableExists("OsPatient"));
        EXPECT_TRUE(QFile::exists(FirstStartMarkerPath())) << "the restructure of the first start would never run";
        c.disconnect();
        SetServerSettings({});
        platform::shell::setProgramFolderForTesting(program.path());
    }
}

// Two workstations started for the first time at the same moment on one empty
// server database: while the first lays it out (its tables made, not yet
// committed), the second is told so, in words, and makes nothing; started
// again once the first has finished, it works on that database.
TEST_F(ServerConfigTest, ASecondFirstStartWhileAnotherWorkstationLaysTheServerDatabaseOutIsToldSo) {
    const auto server = dbtest::testServer();
    if (!server)
        GTEST_SKIP() << dbtest::kNoServer;
    dbtest::ServerDatabase serverDb(*server);
    // Each workstation has its program folder and its copy of the settings.
    WriteServerSettings(serverDb.settings(), settingsPath);
    QTemporaryDir first;
    platform::shell::setProgramFolderForTesting(first.path());
    ASSERT_TRUE(QFile::copy(settingsPath, DefaultTablePasswordConfigPath()));
    const QString firstSettings = DefaultTablePasswordConfigPath();
    platform::shell::setProgramFolderForTesting(program.path());

    QProcess child;
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(startFirstStartPausedAt(child, first.path(), "server-layout-tables", output));

    platform::ui::ScriptedDialogs dialogs;
    const QByteArray settingsBefore = bytesOf(settingsPath);
    try {
        EnsureInstallation();
        ADD_FAILURE() << "the second first start went on";
    } catch (const ServerLayoutBusy& e) {
        const QString text = QString::fromStdString(e.what());
        EXPECT_TRUE(text.contains("Another workstation is laying out the new database")) << e.what();
        EXPECT_TRUE(text.contains("start the program again")) << e.what();
    }
    EXPECT_EQ(bytesOf(settingsPath), settingsBefore) << "no superuser of its own was written";

    ::kill(static_cast<pid_t>(child.processId()), SIGCONT);
    ASSERT_TRUE(child.waitForFinished(120000));
    output += child.readAll();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    const auto next = EnsureInstallation();
    EXPECT_FALSE(next.databaseCreated);
    EXPECT_FALSE(next.interruptedStartFinished);
    platform::db::Connection c("workstation");
    connectAsWorkstation(c);
    ASSERT_EQ(c.engine().kind(), "server");
    // The one superuser is the first workstation's.
    ExpectSuperuserLogsIn(c, firstSettings, "laid out by the first");
    EXPECT_EQ(c.engine().select("SELECT COUNT(*) FROM Users41", {}).rows.at(0).at(0).toLongLong(), 1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
}

TEST_F(ServerConfigTest, AServerDatabaseThatAnEarlierVersionLeftWithoutItsSuperuserIsFinished) {
    const auto server = dbtest::testServer();
    if (!server)
        GTEST_SKIP() << dbtest::kNoServer;
    dbtest::ServerDatabase serverDb(*server);
    WriteServerSettings(serverDb.settings(), settingsPath);
    {
        // The tables laid out, then the start killed: no user, no [InitialUser].
        platform::db::Connection c("earlier");
        c.setServer(serverDb.settings());
        c.setConnectPath(program.path());
        c.connect();
        suite::database::layoutDatabase(c);
    }
    platform::ui::ScriptedDialogs dialogs;
    SetServerSettings(serverDb.settings());
    const auto report = EnsureInstallation();
    EXPECT_TRUE(report.interruptedStartFinished);
    const QString text = NewInstallationText(report);
    EXPECT_TRUE(text.contains("was interrupted before its superuser was made")) << text.toStdString();
    EXPECT_TRUE(text.contains(report.superuserPassword)) << text.toStdString();
    platform::db::Connection c("workstation");
    connectAsWorkstation(c);
    ExpectSuperuserLogsIn(c, settingsPath, "finished");
    // The next start finds a whole installation and leaves it.
    const QByteArray settings = bytesOf(settingsPath);
    QFile::remove(FirstStartMarkerPath()); // as the restructure of that start does
    const auto next = EnsureInstallation();
    EXPECT_FALSE(next.databaseCreated);
    EXPECT_EQ(bytesOf(settingsPath), settings);
    ExpectSuperuserLogsIn(c, settingsPath, "the next start");
}

} // namespace
