// The start-up from a new installation to the login, driven headless, and the
// splash window's progress.
#include "core/dm.h"
#include "core/globals.h"
#include "core/languagetables.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/windows/login.h"
#include "core/windows/righttoleft.h"
#include "core/windows/splash.h"
#include "app/startup.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "shell/tests/builtprogram.h"
#include "shell/tests/smallfilesystem.h"
#include "ui/scripteddialogs.h"
#include "dbfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>

using namespace ossira5;
using platform::ui::ScriptedDialogs;

namespace {

// The database files of an installation's data folder, by name, as they are
// on the disk (the shared-memory index aside: readers write it).
std::map<QString, QByteArray> databaseBytes(const QString& data) {
    std::map<QString, QByteArray> bytes;
    for (const char* name : {"tables.db", "tables.db-wal", "private.db", "private.db-wal"}) {
        QFile f(QDir(data).filePath(QLatin1String(name)));
        if (f.open(QIODevice::ReadOnly))
            bytes[QLatin1String(name)] = f.readAll();
    }
    return bytes;
}

TEST(Splash, GaugeValuesOfTheTwentyThreeSteps) {
    const int expected[] = {0, 5, 10, 14, 19, 24, 29, 33, 38, 43, 48, 52, 57, 62, 67, 71, 76, 81, 86, 90, 95, 100, 105};
    Tf_Splash splash;
    quint8 step = 0;
    for (int value : expected) {
        EXPECT_EQ(SplashPercent(step), value);
        step = ShowSplashProgress(splash, SplashPercent(step), step);
        EXPECT_EQ(splash.Gauge1->value(), std::min(value, 100)); // never shows more than 100
    }
    EXPECT_EQ(step, 23);
}

TEST(Splash, BecomesTheAboutBox) {
    Tf_Splash splash;
    EXPECT_FALSE(splash.btnOk->isVisibleTo(&splash));
    splash.show();
    EXPECT_EQ(splash.lb_VersionNr->text(), QStringLiteral(OSSIRA5_VERSION));
    EXPECT_EQ(VersionText, QStringLiteral(OSSIRA5_VERSION));
    splash.BecomeAboutBox();
    EXPECT_EQ(splash.Gauge1, nullptr);
    EXPECT_EQ(splash.Lb_Loading, nullptr);
    EXPECT_TRUE(splash.btnOk->isVisibleTo(&splash));
    splash.btnOk->click();
    EXPECT_EQ(splash.result(), QDialog::Accepted);
}

TEST(Splash, IsMirroredOnceUnderAMiddleEastLocale) {
    SetMiddleEastLocaleForTesting(true);
    Tf_Splash splash;
    const int x = splash.btnOk->x();
    for (int i = 0; i < 2; ++i) {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(&splash, &e);
    }
    EXPECT_EQ(splash.btnOk->x(), splash.width() - x - splash.btnOk->width());
    EXPECT_EQ(splash.layoutDirection(), Qt::RightToLeft);
    ClearMiddleEastLocaleOverride();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::shell::setProgramFolderForTesting(program.path());
        // The language files the build puts beside the program.
        const QDir built(QFileInfo("/proc/self/exe").canonicalPath() + "/../bin/lang");
        QDir().mkpath(program.path() + "/lang");
        for (const auto& f : built.entryList(QDir::Files))
            QFile::copy(built.filePath(f), program.path() + "/lang/" + f);
        UserLevel = 0;
        ClearLanguageTablesCopied();
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(program.path()); // Rebuild.sql goes to the current folder
    }
    void TearDown() override {
        UserLevel = 0;
        QDir::setCurrent(previousCurrent);
        platform::shell::setProgramFolderForTesting({});
    }

    // Answers the login dialog once it is up: with the text of the
    // superuser's initial password from the start-up message, or Cancel.
    void answerLogin(ScriptedDialogs& dialogs, bool cancel, const QString* startMessage = nullptr) {
        // Waits for the dialog: the start-up lets events through before it.
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, &dialogs, cancel, startMessage] {
            auto* login = dynamic_cast<Tf_PWS*>(QApplication::activeModalWidget());
            if (!login)
                return;
            timer->stop();
            timer->deleteLater();
            if (cancel) {
                login->BitBtn2->click();
                return;
            }
            const QString first = startMessage ? *startMessage : dialogs.texts().value(0);
            const auto quoted = first.split('"');
            ASSERT_GE(quoted.size(), 4) << first.toStdString();
            login->Edit2->setText(quoted[1]);
            login->Edit1->setText(quoted[3]);
            login->BitBtn1->click();
        });
        timer->start();
    }

    QTemporaryDir program;
    QString previousCurrent;
};

TEST_F(StartupTest, ANewInstallationStartsToTheLoginAndEncryptsItsTables) {
    ScriptedDialogs dialogs;
    answerLogin(dialogs, false);
    const int code = RunStartup(*qApp);
    EXPECT_EQ(code, 0) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(UserLevel, 1);
    EXPECT_FALSE(QFile::exists(program.path() + "/Brenlow.dll")); // the first start used up the marker
    QFile data(program.path() + "/Data/tables.db");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_FALSE(data.read(16).startsWith("SQLite format 3"));
}

// A data folder without language folders has nothing to copy: the start after
// the first runs no restructure and rebuilds no index.
TEST_F(StartupTest, TheStartOfAnUnchangedDatabaseRestructuresAndReindexesNothing) {
    {
        ScriptedDialogs first;
        answerLogin(first, true);
        RunStartup(*qApp);
    }
    ASSERT_TRUE(QFile::exists(program.path() + "/Rebuild.sql")); // the first start restructured
    QFile::remove(program.path() + "/Rebuild.sql");
    ScriptedDialogs dialogs;
    answerLogin(dialogs, true);
    EXPECT_EQ(RunStartup(*qApp), 0);
    EXPECT_FALSE(LanguageTablesCopied());
    EXPECT_FALSE(QFile::exists(program.path() + "/Rebuild.sql"));
}

// A start that finds every setting stored as it would store it writes
// nothing: the database files stay as they were, byte for byte.
TEST_F(StartupTest, AStartWithEverythingStoredWritesNothing) {
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogs earlier;
        answerLogin(earlier, true);
        RunStartup(*qApp);
    }
    const QString data = program.path() + "/Data";
    const auto before = databaseBytes(data);
    ASSERT_TRUE(before.contains("tables.db"));
    ScriptedDialogs dialogs;
    answerLogin(dialogs, true);
    EXPECT_EQ(RunStartup(*qApp), 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
    const auto after = databaseBytes(data);
    for (const auto& [name, bytes] : after)
        EXPECT_TRUE(before.contains(name) && before.at(name) == bytes) << name.toStdString() << " was written into";
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(StartupTest, ACancelledLoginEndsQuietly) {
    {
        ScriptedDialogs first;
        answerLogin(first, true);
        RunStartup(*qApp);
    }
    ScriptedDialogs dialogs;
    answerLogin(dialogs, true);
    EXPECT_EQ(RunStartup(*qApp), 0);
    EXPECT_EQ(UserLevel, 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString(); // no message on a second start cancelled at the login
}

// A start on a disk without space (a small file system of the child
// process, filled after the first start): one message that says the disk is
// full and what to do, no advice to restore anything; once there is space
// the start goes on to the login.
class DiskFullStartChild : public StartupTest {
protected:
    void SetUp() override {
        if (platform::shell::test::SmallFileSystem().isEmpty())
            GTEST_SKIP() << "run by DiskFullStart.IsNamedAsAFullDiskWithoutAdviceToRestoreAndTheNextStartWorks";
        StartupTest::SetUp();
    }
};

TEST_F(DiskFullStartChild, StartTwice) {
    {
        ScriptedDialogs first;
        answerLogin(first, true);
        ASSERT_EQ(RunStartup(*qApp), 0) << first.texts().join("\n").toStdString();
    }
    const QString filler = platform::shell::test::FillFileSystem(platform::shell::test::SmallFileSystem());
    {
        ScriptedDialogs dialogs;
        answerLogin(dialogs, true);
        EXPECT_EQ(RunStartup(*qApp), 1);
        ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("\n---\n").toStdString();
        const QString said = dialogs.texts().front();
        EXPECT_TRUE(said.startsWith("The program cannot start: there is no space left on the disk that holds the "
                                    "database folder "))
            << said.toStdString();
        EXPECT_TRUE(said.contains("do not restore it from a backup")) << said.toStdString();
        EXPECT_FALSE(said.contains("may be damaged")) << said.toStdString();
        EXPECT_FALSE(said.contains("restore both")) << said.toStdString();
    }
    ASSERT_TRUE(QFile::remove(filler));
    ScriptedDialogs dialogs;
    answerLogin(dialogs, true);
    EXPECT_EQ(RunStartup(*qApp), 0);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
}

TEST(DiskFullStart, IsNamedAsAFullDiskWithoutAdviceToRestoreAndTheNextStartWorks) {
    platform::shell::test::ExpectPassesOnSmallFileSystem(QStringLiteral("DiskFullStartChild.StartTwice"), 48);
}

// A workstation whose server cannot be reached offers to try again or to quit
// and never works on the local folder in its place.
TEST_F(StartupTest, AStartWithoutItsServerAsksAgainOrQuitsAndLeavesTheFolderAlone) {
    const QString settings = DefaultTablePasswordConfigPath();
    SaveTablePasswordConfig(NewTablePasswordConfig(), settings);
    platform::db::ServerSettings server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = 1; // nothing listens there
    server.database = QStringLiteral("screening");
    server.user = QStringLiteral("ws1");
    server.password = QStringLiteral("NeverShown77");
    server.connectTimeoutSeconds = 1;
    WriteServerSettings(server, settings);

    ScriptedDialogs dialogs;
    dialogs.reply(platform::ui::Button::Retry).reply(platform::ui::Button::Abort);
    EXPECT_EQ(RunStartup(*qApp), 1);
    SetServerSettings({});
    ASSERT_EQ(dialogs.shown().size(), 2u) << dialogs.texts().join("\n").toStdString();
    for (const auto& shown : dialogs.shown()) {
        EXPECT_EQ(shown.buttonCaptions, QStringList({"Quit", "Try again"}));
        EXPECT_NE(shown.text.indexOf("127.0.0.1:1/screening"), -1) << shown.text.toStdString();
        EXPECT_EQ(shown.text.indexOf("NeverShown77"), -1) << "the password must not be shown";
    }
    EXPECT_TRUE(dialogs.problems().isEmpty()) << dialogs.problems().join("\n").toStdString();
    EXPECT_FALSE(QFileInfo::exists(program.path() + "/Data")) << "the local database folder was made";
}

// A start after an earlier version: the archived reports it left open to
// every user are made private, and a marker whose Units setting is not the
// unit of its median list in force is named once.
TEST_F(StartupTest, TheStartMakesTheArchiveOwnerOnlyAndNamesADisagreeingUnitOnce) {
    QString initial;
    {
        ScriptedDialogs first;
        answerLogin(first, true);
        RunStartup(*qApp);
        initial = first.texts().value(0);
    }
    {
        TDM dm;
        dm.OssiraConnection.engine().execute(QStringLiteral("UPDATE OsMedlists SET Unit = 'IU/mL' WHERE Analyte = 'AFP'"),
                                             {});
    }
    const QString reports = program.path() + "/Data/reports";
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile archived(reports + "/1001_1.raf");
    ASSERT_TRUE(archived.open(QIODevice::WriteOnly));
    archived.write("%PDF-1.4");
    archived.close();
    ASSERT_EQ(::chmod(QFile::encodeName(reports).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(archived.fileName()).constData(), 0644), 0);

    ScriptedDialogs dialogs;
    answerLogin(dialogs, false, &initial);
    EXPECT_EQ(RunStartup(*qApp), 0) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(UserLevel, 1);
    const QStringList units = dialogs.texts().filter("Units / AFP");
    ASSERT_EQ(units.size(), 1) << dialogs.texts().join("\n").toStdString();
    EXPECT_TRUE(units.front().contains("\"ng/ml\"")) << units.front().toStdString();
    EXPECT_TRUE(units.front().contains("\"IU/mL\"")) << units.front().toStdString();
    EXPECT_FALSE(units.front().contains("HCG")) << units.front().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(reports).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(archived.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---- A damaged tables file, met by the installed program ----

// The installed program in a child process, on a tables file of which ten
// data pages were zeroed after a start was killed at its login, its log not
// yet written back into the file: the start reads both files before its
// first write, names the damaged file and what to do, and writes no byte
// into the database's files. Nor does the same start in this process, whose
// message is answered and which then ends: its end writes nothing back.
TEST_F(StartupTest, TheInstalledProgramNamesADamagedTablesFileAndWritesNothingIntoIt) {
    using namespace platform::shell::test;
    const QString bin = QStringLiteral(SUITE_BIN_DIR);
    const QString folder = program.path();
    const QString data = folder + "/Data";
    ASSERT_NO_FATAL_FAILURE(placeProgram(bin, "Ossira5", folder));
    ASSERT_NO_FATAL_FAILURE(copyFolder(bin + "/Designs", folder + "/Designs"));
    QString output;
    // Runs the program until `ready` holds for its output and it then waits
    // for its user, and kills it there.
    const auto start = [&](const std::function<bool()>& ready) {
        output.clear();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder + "/home");
        env.remove(QStringLiteral("OSSIRA_TEST_PG"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(folder);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(folder + "/Ossira5", {});
        if (!child.waitForStarted(10000))
            return false;
        const bool waiting = waitUntilWaiting(child, ready, output);
        stopChild(child);
        return waiting;
    };
    // The first start lays the database out and waits at its message; the
    // next one finishes it and waits at the login, where it is killed.
    ASSERT_TRUE(start([&] { return output.contains("A new database was laid out in"); })) << output.toStdString();
    ASSERT_TRUE(start([&] { return !QFile::exists(folder + "/Brenlow.dll"); })) << output.toStdString();
    ASSERT_GT(QFileInfo(data + "/tables.db-wal").size(), 0) << "the killed start left no log to write back";

    constexpr qint64 kPage = 4096;
    {
        QFile tables(data + "/tables.db");
        ASSERT_TRUE(tables.open(QIODevice::ReadWrite));
        ASSERT_GT(tables.size(), 110 * kPage);
        ASSERT_TRUE(tables.seek(100 * kPage));
        ASSERT_EQ(tables.write(QByteArray(10 * kPage, '\0')), 10 * kPage);
    }
    const auto before = databaseBytes(data);

    ASSERT_TRUE(start([&] { return output.contains("start: "); })) << output.toStdString();
    const QString damaged = QDir::toNativeSeparators(data + "/tables.db");
    EXPECT_TRUE(output.contains("start: The database file " + damaged + " is damaged")) << output.toStdString();
    EXPECT_TRUE(output.contains("restore the file from the latest backup")) << output.toStdString();
    EXPECT_FALSE(output.contains("look for")) << "the message names a step of the start: " << output.toStdString();
    for (const auto& [name, bytes] : databaseBytes(data))
        EXPECT_TRUE(before.contains(name) && before.at(name) == bytes) << name.toStdString() << " was written into";

    ScriptedDialogs dialogs;
    EXPECT_EQ(RunStartup(*qApp), 1);
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("\n").toStdString();
    EXPECT_TRUE(dialogs.texts().front().startsWith("The database file " + damaged + " is damaged"))
        << dialogs.texts().front().toStdString();
    for (const auto& [name, bytes] : databaseBytes(data))
        EXPECT_TRUE(before.contains(name) && before.at(name) == bytes) << name.toStdString() << " was written into";
}

// ---- Workstations of one server installation, each a process of its own ----

const char* const kWorkstationFolder = "OSSIRA_TEST_WORKSTATION_FOLDER";
// "\"<user>\" \"<password>\"" to log in with; empty: the first start's message gives them.
const char* const kWorkstationLogin = "OSSIRA_TEST_WORKSTATION_LOGIN";

// Run by StartupTest.WorkstationsOfAServerInstallationNeedTheServerSectionAlone.
TEST_F(StartupTest, WorkstationChild) {
    const QString folder = qEnvironmentVariable(kWorkstationFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by StartupTest.WorkstationsOfAServerInstallationNeedTheServerSectionAlone";
    platform::shell::setProgramFolderForTesting(folder);
    QDir::setCurrent(folder);
    const QDir built(QFileInfo("/proc/self/exe").canonicalPath() + "/../bin/lang");
    QDir().mkpath(folder + "/lang");
    for (const auto& f : built.entryList(QDir::Files))
        QFile::copy(built.filePath(f), folder + "/lang/" + f);
    ScriptedDialogs dialogs;
    const QString login = qEnvironmentVariable(kWorkstationLogin);
    answerLogin(dialogs, false, login.isEmpty() ? nullptr : &login);
    EXPECT_EQ(RunStartup(*qApp), 0) << dialogs.texts().join("\n").toStdString();
    EXPECT_EQ(UserLevel, 1) << dialogs.texts().join("\n").toStdString();
    SetServerSettings({});
}

// The set-up the documentation gives: on every workstation a
// tablepasswords.ini holding only [Server] (readable by its owner only);
// the first start on the first workstation lays the database out on the
// server, the others log in with its users. No workstation needs a local
// data folder, also one whose ads.ini was copied from the first; two of them
// start at one instant while another workstation holds a setting every start
// derives.
TEST_F(StartupTest, WorkstationsOfAServerInstallationNeedTheServerSectionAlone) {
    const auto admin = dbtest::testServer();
    if (!admin)
        GTEST_SKIP() << dbtest::kNoServer;
    dbtest::ServerDatabase database(*admin);
    QTemporaryDir first, second, third;
    for (const QTemporaryDir* w : {&first, &second, &third})
        WriteServerSettings(database.settings(), w->filePath("tablepasswords.ini"));
    const auto start = [](const QString& folder, const QString& login) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkstationFolder, folder);
        env.insert(kWorkstationLogin, login);
        env.remove(QStringLiteral("OSSIRA_TEST_PG")); // the workstation knows its server from its own file
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->setWorkingDirectory(folder);
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=StartupTest.WorkstationChild"});
        return child;
    };
    // Whether the start logged in. One workstation at a time is in the
    // login (its user list is held while it is), so a start at one instant
    // with another may be refused there, and with that message alone.
    const auto finish = [](QProcess& child, const QString& folder, bool loginMayBeHeld = false) {
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (child.exitCode() == 0)
            return true;
        const bool refusedAtTheLogin = output.contains(
            "The user list cannot be opened; another workstation may be logging in or administering users.");
        EXPECT_TRUE(loginMayBeHeld && refusedAtTheLogin) << folder.toStdString() << "\n" << output.toStdString();
        return false;
    };
    finish(*start(first.path(), {}), first.path());
    const platform::shell::IniFile firstSettings(first.filePath("tablepasswords.ini"));
    const QString password = firstSettings.readString("InitialUser", "Password");
    ASSERT_FALSE(password.isEmpty());
    ASSERT_TRUE(QFile::copy(first.filePath("ads.ini"), third.filePath("ads.ini")));
    const QString login = QStringLiteral("\"admin\" \"%1\"").arg(password);
    {
        // The other two start at one instant while a third workstation
        // holds a row of the plausible marker limits, which every start
        // derives, as a start that wrote it would: each start finds them as
        // it would store them and writes none, so that neither meets the
        // held row; one refused at the other's login logs in afterwards.
        platform::db::Connection other(QStringLiteral("other"));
        other.setServer(database.settings());
        other.connect();
        platform::db::Table config(&other, QStringLiteral("config"), QStringLiteral("OsConfig"));
        config.open();
        ASSERT_TRUE(config.locate(QStringList{"Section", "Entry"}, QVariantList{"MinMax", "AFPMinValue"}));
        config.edit();
        const auto secondStart = start(second.path(), login);
        const auto thirdStart = start(third.path(), login);
        const bool secondIn = finish(*secondStart, second.path(), true);
        const bool thirdIn = finish(*thirdStart, third.path(), true);
        EXPECT_TRUE(secondIn || thirdIn) << "neither start logged in";
        if (!secondIn) {
            EXPECT_TRUE(finish(*start(second.path(), login), second.path()));
        }
        if (!thirdIn) {
            EXPECT_TRUE(finish(*start(third.path(), login), third.path()));
        }
        config.cancel();
    }
    for (const QTemporaryDir* w : {&first, &second, &third}) {
        SCOPED_TRACE(w->path().toStdString());
        EXPECT_FALSE(QFileInfo::exists(w->filePath("Data/tables.db"))) << "a local database was laid out";
        const QString settings = w->filePath("tablepasswords.ini");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadServerSettings(settings).database, database.settings().database);
        EXPECT_NO_THROW(LoadTablePasswordConfig(settings)); // completed by the start
    }
    EXPECT_FALSE(platform::shell::IniFile(second.filePath("tablepasswords.ini")).hasKey("InitialUser", "Password"));
}

} // namespace
