// A new installation beside the program, and a second start on it.
#include "core/dm.h"
#include "core/dminit.h"
#include "core/installation.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/userpasswords.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/sqliteengine.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using namespace ossira5;

namespace {

// A missing file and an empty one both give an empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own empty program folder, since gtest makes a new fixture object per test.
// The override is process-wide, so TearDown clears it before the folder is deleted with the
// object.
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
    // The generated password is reported once by the installation and kept in the settings, and
    // both must agree or the first login would fail.
    EXPECT_EQ(settings.readString("InitialUser", "Password"), r.superuserPassword);

    platform::db::Connection c("check");
    c.setAliasName("Ossira5");
    // These two tables lie in a separate private database, so they are declared before connecting.
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    platform::db::Table users(&c, "u", "Users41");
    // No version check has run in this test, so the user table must be encrypted by the
    // installation step itself.
    EXPECT_TRUE(users.isEncrypted());
    // The handler has to be in place before open(), as it runs during the opening.
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_EQ(users["Username"].asString(), r.superuserName);
    EXPECT_EQ(users["Level"].asInteger(), 1);
    // Stored as a salted hash, not in a form that can be deciphered.
    EXPECT_TRUE(users["Password"].asString().isEmpty());
    // The plain password from the report is checked against the stored hash, which shows that the
    // hash belongs to the password the user is told.
    EXPECT_EQ(CheckUserPassword(r.superuserPassword, users["PasswordHash"].asString(), {}), UserPasswordCheck::Right);
    EXPECT_TRUE(c.tableExists("OsConfig"));
}

TEST_F(InstallationTest, ASecondStartKeepsTheDatabase) {
    EnsureInstallation();
    const auto second = EnsureInstallation();
    EXPECT_FALSE(second.databaseCreated);
}

// A workstation's settings file naming a server: the table-password values
// are written when it has none of them and no local database needs its own.
TEST_F(InstallationTest, AServerWorkstationsFileWithoutTablePasswordsIsCompleted) {
    // For a row with completed false, the file must come out byte for byte as it went in.
    struct Case {
        const char* name;
        const char* extra;      // more lines of the file
        bool localDatabase;     // a database file in the data folder
        bool completed;
    };
    const Case cases[] = {
        {"[Server] alone", "", false, true},
        {"one value given", "[TablePasswords]\nUserPasswordKeyText=abc\n", false, false},
        {"a local database a fallback uses", "", true, false},
        {"no server", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("tablepasswords.ini");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A null extra leaves the file empty, which is the case without a server; an empty string
        // still writes the [Server] section.
        if (c.extra)
            f.write(QByteArray("[Server]\nHost=db.lab.local\nDatabase=screening\nUser=ws2\nPassword=x\n") + c.extra);
        f.close();
        // Set to owner-only here so that the check after the completion shows whether rewriting
        // the file opened it to others.
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString data = dir.filePath("Data");
        QDir().mkpath(data);
        if (c.localDatabase) {
            // One byte is enough to make the file exist and be non-empty; it is no real database.
            QFile db(data + "/tables.db");
            ASSERT_TRUE(db.open(QIODevice::WriteOnly));
            db.write("x");
        }
        const QByteArray before = fileBytes(file);
        CompleteServerWorkstationSettings(file, data);
        if (c.completed) {
            // Loading throws on an incomplete file, as the end of this test shows, so getting past
            // this line is already part of the check.
            const TablePasswordConfig config = LoadTablePasswordConfig(file);
            EXPECT_FALSE(config.TablePasswordPassphrase.isEmpty());
            // The server lines must survive when the password values are added.
            EXPECT_EQ(platform::shell::IniFile(file).readString("Server", "Host"), "db.lab.local");
            EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        } else {
            EXPECT_EQ(fileBytes(file), before);
        }
    }
    // What is missing of an incomplete file is named, with what to do.
    QTemporaryDir dir;
    // The file holds one of the password values and no [Server] section, so it is neither complete
    // nor a file that could be completed.
    const QString file = dir.filePath("tablepasswords.ini");
    platform::shell::IniFile partial(file);
    partial.writeString("TablePasswords", "UserPasswordKeyText", "abc");
    partial.saveOwnerOnly();
    try {
        LoadTablePasswordConfig(file);
        ADD_FAILURE() << "an incomplete file was taken";
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        for (const QString& part : {file, QStringLiteral("TablePasswordPassphrase of the section [TablePasswords]"),
                                    QStringLiteral("needs only the section [Server]")})
            EXPECT_TRUE(text.contains(part)) << text.toStdString();
    }
}

// The tables stay encrypted with values kept in the settings file, so new settings made beside an
// old database could not open it. The start has to stop instead.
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
    // Existence is kept beside the bytes because contentOf gives the same empty result for a
    // missing file and an empty one. Without the flag, a start that created an empty file would go
    // unnoticed.
    std::vector<std::pair<bool, QByteArray>> before;
    for (const QString& f : files)
        before.emplace_back(QFile::exists(f), contentOf(f));
    try {
        EnsureInstallation();
        ADD_FAILURE() << "the start went on";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(named)) << e.what();
    }
    // The same order as in the loop above, so index i refers to the same file in both lists.
    for (qsizetype i = 0; i < files.size(); ++i) {
        EXPECT_EQ(QFile::exists(files[i]), before[i].first) << files[i].toStdString();
        EXPECT_EQ(contentOf(files[i]), before[i].second) << files[i].toStdString();
    }
}

// Three damages are tried one after another on one installation: main file gone, private file
// gone, main file empty. Each is undone before the next, so that the message can be tied to one
// file.
TEST_F(InstallationTest, AMissingOrEmptyDatabaseFileIsNamedAndNothingIsDeletedOrLaidOut) {
    const QString data = EnsureInstallation().dataFolder;
    const QString mainFile = data + "/tables.db", privateFile = data + "/private.db";
    const QString settings = DefaultTablePasswordConfigPath();
    const QStringList files{mainFile, privateFile, settings, FirstStartMarkerPath()};
    const QByteArray mainBytes = contentOf(mainFile), privateBytes = contentOf(privateFile);

    // The list of files includes the one moved away, so the check also shows that the refused
    // start did not create it anew.
    QFile::rename(mainFile, mainFile + ".away");
    expectRefusedAndNothingWritten(mainFile, files);
    QFile::rename(mainFile + ".away", mainFile);

    QFile::rename(privateFile, privateFile + ".away");
    expectRefusedAndNothingWritten(privateFile, files);
    QFile::rename(privateFile + ".away", privateFile);

    // SQLite takes a file of zero length as a new, empty database, so opening it would give no
    // error by itself. The start must notice the size before that.
    QFile(mainFile).resize(0);
    expectRefusedAndNothingWritten(mainFile, files);
    // WriteOnly truncates, so the file holds just the saved bytes afterwards and the last start
    // can succeed on it.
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
    // The relative folder is resolved against the program folder, so "./Dta" must be named in the
    // message as the full path ending in /Dta.
    ini.writeString("Databases", "Ossira5", "./Dta;L");
    ini.save();
    expectRefusedAndNothingWritten(program.path() + "/Dta", {settings, adsIni, FirstStartMarkerPath()});
    // Creating the folder would turn a typing error in the alias into a second, empty
    // installation.
    EXPECT_FALSE(QFile::exists(program.path() + "/Dta"));
}

TEST_F(InstallationTest, ADamagedDatabaseFileIsNamedWhenItIsOpened) {
    const QString data = EnsureInstallation().dataFolder;
    QFile f(data + "/tables.db");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 8192 bytes of 'x' are no SQLite header, yet the file exists and is not empty.
    f.write(QByteArray(8192, 'x'));
    f.close();
    const QByteArray damaged = contentOf(data + "/tables.db");
    // The installation step looks at presence and size, so it lets this file pass; the damage
    // comes out when the version check below opens the database.
    EXPECT_FALSE(EnsureInstallation().databaseCreated);
    try {
        TdmInit dm;
        CheckDatabaseVersion(dm, QStringLiteral(OSSIRA5_VERSION));
        ADD_FAILURE() << "the damaged file was opened";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("tables.db")) << e.what();
    }
    // The failed opening must not have repaired or replaced the file, since its bytes may be all
    // that is left to recover from.
    EXPECT_EQ(contentOf(data + "/tables.db"), damaged);
}

} // namespace

namespace {

// A new database starts at the program's own version, so the version check finds no older
// structure to bring up to date.
TEST_F(InstallationTest, ANewDatabaseHasTheStructureOfThisVersion) {
    EnsureInstallation();
    TdmInit dm;
    EXPECT_EQ(ReadLastStructUpdate(dm), VersionToInt(QStringLiteral(OSSIRA5_VERSION)));
}

} // namespace

// ---- An interrupted first start ----

namespace {

// This environment variable carries the folder from the parent test to the child process. It is
// unset in an ordinary run, and the child test then skips itself.
const char* const kFirstStartFolder = "OSSIRA_TEST_FIRST_START_FOLDER";

// The first start of the program up to its login: the installation, the
// encryption of the tables and the restructure.
void RunFirstStart() {
    // The order matters: the installation lays out the files, the version check opens them and the
    // restructure works on the result. The interrupted-start test runs this both in the child that
    // is killed and in the start that follows.
    EnsureInstallation();
    TdmInit init;
    // A finished or resumed first start has nothing to tell the user, so a message counts as a
    // failure.
    init.showMessage = [](const QString& m) { ADD_FAILURE() << "the start said: " << m.toStdString(); };
    CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
    RunRestructureScript(init, false);
}

// What a finished first start leaves: the superuser with the password the
// settings give, the tables encrypted, the marker gone.
void ExpectCompleteInstallation(const QString& when) {
    SCOPED_TRACE(when.toStdString());
    platform::shell::IniFile settings(DefaultTablePasswordConfigPath());
    const QString password = settings.readString("InitialUser", "Password");
    ASSERT_EQ(password.size(), 10);
    EXPECT_FALSE(QFile::exists(FirstStartMarkerPath()));
    platform::db::Connection c("check");
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    EXPECT_TRUE(c.engine().isEncrypted("OsConfig"));
    platform::db::Query keys(&c, "keys");
    SetStatementPasswords(keys);
    platform::db::Table users(&c, "u", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_EQ(CheckUserPassword(password, users["PasswordHash"].asString(), {}), UserPasswordCheck::Right);
    platform::db::Table config(&c, "c", "OsConfig");
    config.afterOpen = TableAfterOpenEncryption;
    config.open();
    // An empty table would also open without error, so the row count shows that the contents
    // arrived too.
    EXPECT_GT(config.recordCount(), 50);
}

// One line per entry with name, size and time of last change; entries of a subfolder follow with
// its name in front, as in "Data/tables.db 4096 ...". The time shows a rewrite that leaves the
// size unchanged, and a folder's own time shows a file created in it and removed again.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        files << f.fileName() + " " + QString::number(f.size()) + " " + f.lastModified().toString(Qt::ISODateWithMs);
        if (f.isDir())
            for (const QString& inner : filesBelow(f.filePath()))
                files << f.fileName() + "/" + inner;
    }
    return files;
}

} // namespace

// Run by InstallationTest.AnInterruptedFirstStartLeavesNothingOrAWholeInstallation.
TEST(FirstStartChild, RunsTheFirstStart) {
    const QString folder = qEnvironmentVariable(kFirstStartFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by InstallationTest.AnInterruptedFirstStartLeavesNothingOrAWholeInstallation";
    platform::shell::setProgramFolderForTesting(folder);
    RunFirstStart();
    platform::shell::setProgramFolderForTesting({});
}

TEST_F(InstallationTest, AnInterruptedFirstStartLeavesNothingOrAWholeInstallation) {
    // Starts this same test program again with a filter for the one child test. It needs a process
    // of its own because a kill must end it without destructors or other tidying up. The folder is
    // also its working directory, so files written there stay out of the source tree.
    const auto startChild = [](QProcess& child, const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kFirstStartFolder, folder);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(folder);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FirstStartChild.RunsTheFirstStart"});
        return child.waitForStarted();
    };
    // How long a whole first start takes here.
    QElapsedTimer clock;
    // Measured and not fixed, so that the percentages below fall inside the work on a slow machine
    // as well as on a fast one.
    qint64 whole = 0;
    {
        QTemporaryDir folder;
        QProcess child;
        clock.start();
        ASSERT_TRUE(startChild(child, folder.path()));
        // Two minutes is the limit for the undisturbed run; the default of waitForFinished is 30
        // seconds.
        ASSERT_TRUE(child.waitForFinished(120000));
        whole = clock.elapsed();
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }
    // Killed at moments all through it, then started again.
    for (const int percent : {3, 10, 20, 35, 50, 65, 80, 95}) {
        QTemporaryDir folder;
        QProcess child;
        ASSERT_TRUE(startChild(child, folder.path()));
        // With a whole start of 2000 ms, 35 percent gives a wait of 700 ms. The moments are
        // approximate, since each run takes a slightly different time.
        QThread::msleep(static_cast<unsigned long>(whole * percent / 100));
        // On Unix this is SIGKILL, which the child can't catch, so nothing is flushed or rolled
        // back by the program.
        child.kill();
        // The child must be gone before the next start opens the same files, or two processes
        // would work on them at once.
        child.waitForFinished();
        const QString when = QStringLiteral("killed after %1 ms of %2").arg(whole * percent / 100).arg(whole);
        // From here on this process takes the child's folder as its own program folder and does
        // the later start itself.
        platform::shell::setProgramFolderForTesting(folder.path());
        QDir::setCurrent(folder.path()); // the restructure's Rebuild.sql goes there
        try {
            RunFirstStart();
        } catch (const std::exception& e) {
            ADD_FAILURE() << when.toStdString() << ": the later start failed: " << e.what();
            // The state is not examined after a failed start, but the remaining moments are still
            // tried.
            continue;
        }
        ExpectCompleteInstallation(when);
    }
    // The folders of the rounds are deleted by now, so both the override and the working directory
    // go back to the fixture's folder.
    platform::shell::setProgramFolderForTesting(program.path());
    QDir::setCurrent(program.path());
}

TEST_F(InstallationTest, AHalfLaidOutDatabaseIsRefusedAndNothingIsWrittenIntoIt) {
    // A database laid out in place by a first start that never ended: plain,
    // without its marker and without the settings' record of its encryption.
    EnsureInstallation();
    // After the installation step alone the database is laid out but the version check has not run
    // on it. Taking the marker away leaves files that no longer show that a first start is still
    // under way.
    QFile::remove(FirstStartMarkerPath());
    // Taken after the marker is removed, so the comparison at the end covers only what the refused
    // start did.
    const QStringList before = filesBelow(program.path());
    try {
        RunFirstStart();
        FAIL() << "the start accepted a half installation";
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromLocal8Bit(e.what());
        EXPECT_TRUE(text.contains("was not completely laid out")) << e.what();
        EXPECT_TRUE(text.contains("Remove the folder " + program.path() + "/Data")) << e.what();
    }
    // Sizes and times must match for the whole program folder, so neither a new marker nor a
    // changed settings file would pass.
    EXPECT_EQ(filesBelow(program.path()), before);
}

// ---- Damaged files ----

namespace {

// The start as far as it goes without a window: the installation, the
// version check and restructure, and the main data module.
void RunStart() {
    // The data module is destroyed on return, so the caller can damage or compare the files
    // without this start still holding them open.
    RunFirstStart();
    TDM dm;
}

// Pages count from 0, and page 0 holds the SQLite header. With pages = 0 the range runs to the end
// of the file: a file of 100 pages and firstPage 1 gives 100 - 1 = 99 pages. ReadWrite overwrites
// in place and keeps the rest.
void zeroPages(const QString& path, qint64 firstPage, qint64 pages) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 pageSize = platform::db::SqliteEngine::kPageSize;
    const qint64 count = pages > 0 ? pages : f.size() / pageSize - firstPage;
    ASSERT_GT(count, 0);
    ASSERT_TRUE(f.seek(firstPage * pageSize));
    f.write(QByteArray(count * pageSize, '\0'));
}

// A damaged file that the start reads: it ends with a message that names
// the file and says what to do, and the database's files keep every byte.
TEST_F(InstallationTest, ADamagedFileIsNamedWithWhatToDoAndNothingIsWrittenIntoTheDatabase) {
    const struct {
        const char* what;
        const char* named;    // the file the message names
        const char* advice;   // what it says to do
        std::function<void(const QString& data)> damage;
    } cases[] = {
        {"tables.db with every page after the first zeroed", "tables.db", "restore the file from the latest backup",
         [](const QString& data) { zeroPages(data + "/tables.db", 1, 0); }},
        {"private.db of random bytes", "private.db", "restore both from one backup",
         [](const QString& data) {
             // The size is read before the opening, which truncates the file to 0, so the noise is
             // as long as the original.
             QFile f(data + "/private.db");
             const qint64 size = f.size();
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             QByteArray noise(size, '\0');
             for (auto& b : noise)
                 b = static_cast<char>(QRandomGenerator::global()->bounded(256));
             f.write(noise);
         }},
        {"tablepasswords.ini with a stored password that is no Base64", "tablepasswords.ini",
         "Restore it from the copy kept in a safe place",
         [](const QString&) {
             // Only this value changes; the section and the other values stay, so the failure
             // comes from reading the value and not from a missing one.
             platform::shell::IniFile ini(DefaultTablePasswordConfigPath());
             ini.writeString("TablePasswords", "MainTablePasswordText", "#not*Base64!");
             ini.saveOwnerOnly();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        platform::shell::setProgramFolderForTesting(folder.path());
        QDir::setCurrent(folder.path());
        // A whole start is made first, so the damage hits an encrypted and finished installation
        // and not one that the next start would still be working on.
        ASSERT_NO_THROW(RunStart());
        const QString data = folder.path() + "/Data";
        c.damage(data);
        const QStringList files{data + "/tables.db", data + "/private.db"};
        // Recorded after the damage, so the comparisons below find writes by the later start and
        // not the damage itself.
        std::vector<QByteArray> before;
        for (const QString& f : files)
            before.push_back(contentOf(f));
        try {
            RunStart();
            ADD_FAILURE() << "the start went on";
        } catch (const std::exception& e) {
            const QString text = QString::fromLocal8Bit(e.what());
            EXPECT_TRUE(text.contains(c.named)) << e.what();
            // Case is ignored because the advice may stand at the beginning of a sentence or
            // within one.
            EXPECT_TRUE(text.contains(c.advice, Qt::CaseInsensitive)) << e.what();
            // Damage must not be reported as a file in use by someone else, which would send the
            // user looking in the wrong place.
            EXPECT_FALSE(text.contains("another workstation")) << e.what();
        }
        // Opened again, read and closed: still not one byte written.
        try {
            // Any of these steps may throw, depending on the damage, and both outcomes are
            // accepted. Only the bytes compared afterwards count.
            platform::db::Connection again("again");
            again.setAliasName("Ossira5");
            again.setPrivateTables({"OsParam", "Users41"});
            again.connect();
            platform::db::Table config(&again, "c", "OsConfig");
            config.afterOpen = TableAfterOpenEncryption;
            config.open();
            // Walks through all rows so that the table's pages are read and not just its first
            // one.
            for (config.first(); !config.eof(); config.next()) {
            }
        } catch (const std::exception&) {
        }
        for (qsizetype i = 0; i < files.size(); ++i)
            EXPECT_TRUE(contentOf(files[i]) == before[i]) << files[i].toStdString() << " was written";
    }
    platform::shell::setProgramFolderForTesting(program.path());
    QDir::setCurrent(program.path());
}

} // namespace

namespace {

// Pages that the start does not read are found damaged when a read meets
// them: the message names the file and what to do, and from then on the
// database takes no write, in a transaction or not; the files keep every
// byte.
TEST_F(InstallationTest, OnceAPageIsFoundDamagedNothingMoreIsWrittenIntoTheDatabase) {
    QDir::setCurrent(program.path()); // the restructure's Rebuild.sql goes there
    RunStart();
    const QString data = program.path() + "/Data";
    // Some pages of the middle of the file: table rows among them.
    zeroPages(data + "/tables.db", QFileInfo(data + "/tables.db").size() / platform::db::SqliteEngine::kPageSize / 2, 32);
    platform::db::Connection c("damaged");
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    QString found;
    try {
        // The key is given for the engine's direct statements, which don't go through a table's
        // afterOpen handler. This may already read a zeroed page.
        c.engine().enableEncryption("OsConfig", MainTablePassword());
    } catch (const platform::db::DbError& e) {
        // The pages held the tables' list: found at once.
        EXPECT_EQ(e.code(), platform::db::ErrIo) << e.text().toStdString();
        found = e.text();
    }
    // When the damage was found above, the list is empty and the search is skipped. Otherwise the
    // tables are read one after another until one meets a zeroed page.
    for (const QString& table : found.isEmpty() ? c.tableNames() : QStringList()) {
        // These two were declared private above and don't lie in the damaged file.
        if (table == "OsParam" || table == "Users41")
            continue;
        try {
            // Selecting all columns without a condition reads the table from end to end; a query
            // answered from an index could miss the damage.
            c.engine().select("SELECT * FROM " + c.engine().qualifiedTable(table), {});
        } catch (const platform::db::DbError& e) {
            EXPECT_EQ(e.code(), platform::db::ErrIo) << e.text().toStdString();
            found = e.text();
            // One find is enough, because the refusal of later writes is to follow from the first.
            break;
        }
    }
    // Without a find the rest would test writes on a database that counts as sound.
    ASSERT_FALSE(found.isEmpty()) << "no read met the zeroed pages";
    EXPECT_TRUE(found.contains(data + "/tables.db")) << found.toStdString();
    EXPECT_TRUE(found.contains("restore the file from the latest backup")) << found.toStdString();
    // In WAL mode a write goes to the -wal file first, so the main file alone would not show it.
    // If there is no such file, contentOf gives an empty array.
    const QStringList files{data + "/tables.db", data + "/tables.db-wal"};
    std::vector<QByteArray> before;
    for (const QString& f : files)
        before.push_back(contentOf(f));
    // A write alone, and one in a transaction: both refused with the same words.
    for (const bool inTransaction : {false, true}) {
        // Config_ID 1 is named in both statements, so the two passes differ only in the
        // transaction around the write.
        try {
            if (inTransaction)
                c.inTransaction([&] {
                    c.engine().execute("UPDATE OsConfig SET StringValue = 'x' WHERE Config_ID = 1", {});
                });
            else
                c.engine().execute("UPDATE OsConfig SET StringValue = 'x' WHERE Config_ID = 1", {});
            ADD_FAILURE() << "a write went into the damaged database";
        } catch (const platform::db::DbError& e) {
            EXPECT_EQ(e.code(), platform::db::ErrIo) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains("Nothing more is written")) << e.text().toStdString();
        }
    }
    // Closing the last SQLite connection can move WAL contents into the main file, so the
    // comparison comes after it and covers a write made by the closing as well.
    c.disconnect();
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_TRUE(contentOf(files[i]) == before[i]) << files[i].toStdString() << " was written";
}

} // namespace

