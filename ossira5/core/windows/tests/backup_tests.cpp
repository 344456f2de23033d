// The backup dialog, driven headless on a real installation: what the
// archive holds and in which order, the overwrite question, the data folder
// from ads.ini, the default folder, failures, and the database copies.
#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "core/windows/tests/helpviewer_pdf.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/testinput.h"
#include "core/windows/backup.h"
#include "core/backupfolder.h"
#include "core/config.h"
#include "core/installation.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "archive/zipwriter.h"
#include "db/connection.h"
#include "db/query.h"
#include "dbfixture.h"
#include "db/sqliteengine.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"
#include "shell/tests/smallfilesystem.h"
#include "ui/scripteddialogs.h"

#include <QTest>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

using namespace ossira5;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

// The entries of a ZIP archive in order, with their contents.
std::vector<std::pair<QString, QByteArray>> readArchive(const QString& path) {
    // The pairs follow the index order of the archive, which the order checks in the tests rely
    // on.
    std::vector<std::pair<QString, QByteArray>> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing.
    // For an archive that cannot be opened the callers get an empty list.
    EXPECT_NE(za, nullptr) << path.toStdString();
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // Sized from the directory entry before anything is read. An entry that cannot be opened
        // stays a run of zero bytes of that length, so a check on its content fails.
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.emplace_back(QString::fromUtf8(st.name), data);
    }
    zip_close(za);
    return out;
}

QStringList namesOf(const std::vector<std::pair<QString, QByteArray>>& entries) {
    QStringList names;
    for (const auto& e : entries)
        names << e.first;
    return names;
}

// Creates missing parent folders and replaces old content. The destructor closes the file, so the
// data is written when the call returns. A failed ASSERT leaves only this helper: the test counts
// as failed but runs on after the call.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Gives a test its own installation in a temporary program folder, with the configuration and the
// user table open. Tests click the dialog directly, since show() does not block as exec() would.
// Message boxes are answered by a ScriptedDialogs object, which has to exist before the click.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        // Has to come before EnsureInstallation, so that the installation is set up in the
        // temporary folder.
        platform::shell::setProgramFolderForTesting(program.path());
        data = EnsureInstallation().dataFolder;
        conn.setAliasName("Ossira5");
        conn.setPrivateTables({"OsParam", "Users41"});
        conn.connect();
        config.open();
        // As the running program: the user table is open under its password.
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        // These files test the choice of what is saved: changes.log, notes.txt and r1.pdf belong
        // in the archive, while the two help files, one of them in capitals and inside reports, do
        // not.
        writeFile(program.filePath("changes.log"), "changed entries");
        writeFile(data + "/notes.txt", "notes");
        writeFile(data + "/help.chm", "help");
        writeFile(data + "/reports/r1.pdf", "report 1");
        writeFile(data + "/reports/Other.CHM", "help too");
        // Only a name so far: the folder does not exist until a test or a backup creates it.
        targetFolder = program.filePath("saved");
    }
    // Without the reset the next test would start with a program folder that is deleted together
    // with this fixture.
    void TearDown() override { platform::shell::setProgramFolderForTesting({}); }

    std::unique_ptr<Tf_backup> openDialog() {
        auto w = std::make_unique<Tf_backup>(config, &conn);
        w->show();
        return w;
    }
    // Takes the name from the dialog's Edit2 and not from a date of the test's own, so the path
    // still matches when midnight passes in between.
    QString archivePath(const Tf_backup& w) const {
        return targetFolder + "/" + w.Edit2->text() + kBackupExtension;
    }
    // Runs the backup to targetFolder; the dialog is left as the click left it.
    void runBackup(Tf_backup& w) {
        // The folder is entered with a separator at its end, while archivePath adds one itself, so
        // a target written as "saved/" has to lead to the same file.
        w.Edit1->setText(targetFolder + "/");
        w.Button1->click();
    }

    // Members are destroyed in reverse order: the tables first, then the connection they use, and
    // last the temporary folder with the database files. A new member that uses conn belongs below
    // it.
    QTemporaryDir program;
    QString data;
    QString targetFolder;
    platform::db::Connection conn{"backup"};
    platform::db::Table config{&conn, "TblConfig", "OsConfig"};
    platform::db::Table users{&conn, "TblUsers", "Users41"};
};

// Backs up the prepared installation once and checks the result from outside: the closed dialog,
// its one message and the names in the archive.
TEST_F(BackupTest, TheArchiveHoldsTheFilesInOrderWithoutHelpFiles) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    EXPECT_EQ(w->Edit2->text(), BackupArchiveName(QDate::currentDate()));
    EXPECT_EQ(w->Edit3->text(), ".zip");
    runBackup(*w);
    EXPECT_EQ(w->result(), Button::Yes);
    EXPECT_FALSE(w->isVisible());
    // A single message also means that no overwrite question came up, as the target folder did not
    // exist before.
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains("Backup successfully finished."));
    // What a restore needs beside the archive is said when it is made.
    EXPECT_TRUE(dialogs.texts()[0].contains(DefaultTablePasswordConfigPath()));
    // isHidden reports the state of the control itself. isVisible would be false in any case here,
    // because the dialog around the controls has closed.
    for (QWidget* g : std::initializer_list<QWidget*>{w->Gauge1, w->Gauge2, w->Label3, w->Label4})
        EXPECT_TRUE(g->isHidden());

    const QStringList names = namesOf(readArchive(archivePath(*w)));
    // Names relative to the installation: the archive restores into any folder.
    const QString mainDb = QStringLiteral("Data/") + platform::db::SqliteEngine::kMainFile;
    const QString privDb = QStringLiteral("Data/") + platform::db::SqliteEngine::kPrivateFile;
    // The program's files first (sqlrun.txt is missing and left out), then the
    // data folder in name order, then its reports.
    ASSERT_GE(names.size(), 6) << names.join("\n").toStdString();
    // The lower bound of 6 is made up of ads.ini, changes.log, notes.txt, the two database files
    // and r1.pdf.
    EXPECT_EQ(names[0], "ads.ini");
    EXPECT_EQ(names[1], "changes.log");
    EXPECT_EQ(names.indexOf("Data/reports/r1.pdf"), names.size() - 1);
    // indexOf gives -1 for a missing name, and the comparisons catch that too: notes.txt has to be
    // above 1, the private file above notes.txt and the main file above the private one, so none
    // of the three can be absent.
    EXPECT_LT(names.indexOf("Data/notes.txt"), names.indexOf(privDb));
    EXPECT_LT(names.indexOf(privDb), names.indexOf(mainDb));
    EXPECT_GT(names.indexOf("Data/notes.txt"), 1);
    for (const QString& n : names) {
        // mid(1) drops the leading slash, so an absolute path that was stored without its first
        // slash is found as well.
        EXPECT_FALSE(n.startsWith("/") || n.contains(program.path().mid(1))) << n.toStdString();
        EXPECT_FALSE(n.contains("tablepasswords")) << n.toStdString();
        EXPECT_FALSE(n.contains(".chm", Qt::CaseInsensitive)) << n.toStdString();
        // The names end like the side files SQLite keeps next to an open database. The copies in
        // the archive have to be complete without them, which the next test shows by opening them.
        EXPECT_FALSE(n.endsWith("-wal") || n.endsWith("-shm")) << n.toStdString();
        EXPECT_FALSE(n.contains("/locks/")) << n.toStdString();
    }
}

// Unpacks the database files into an empty folder and opens them there, once with the hook that
// supplies the second password and once without it.
TEST_F(BackupTest, TheDatabaseCopyOpensWithItsPasswordsAndHoldsTheRows) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    runBackup(*w);
    QTemporaryDir restored;
    // Takes the database files only and drops their "Data/" prefix, so that the temporary folder
    // itself can serve as the connect path.
    for (const auto& [name, bytes] : readArchive(archivePath(*w)))
        if (name.startsWith("Data/") && name.endsWith(".db"))
            writeFile(restored.filePath(QFileInfo(name).fileName()), bytes);

    platform::db::Connection copy("copy");
    copy.setConnectPath(restored.path());
    copy.setPrivateTables({"OsParam", "Users41"});
    copy.connect();
    platform::db::Table copiedUsers(&copy, "u", "Users41");
    copiedUsers.afterOpen = SecondPasswordAfterOpen;
    copiedUsers.open();
    EXPECT_EQ(copiedUsers.recordCount(), users.recordCount());
    // Two empty tables would also have equal counts; at least one user rules that out.
    EXPECT_GE(copiedUsers.recordCount(), 1);
    platform::db::Table copiedConfig(&copy, "c", "OsConfig");
    copiedConfig.open();
    EXPECT_EQ(copiedConfig.recordCount(), config.recordCount());
    // Without the second password the user table stays closed.
    platform::db::Connection again("again");
    // Uses a connection of its own, because on the first one the user table has already been
    // opened with its second password.
    again.setConnectPath(restored.path());
    again.setPrivateTables({"OsParam", "Users41"});
    again.connect();
    platform::db::Table locked(&again, "u", "Users41");
    EXPECT_THROW(locked.open(), std::exception);
}

// Makes the same backup over an existing file, once for each answer to the overwrite question, and
// reads the file afterwards to see which content won.
TEST_F(BackupTest, AnExistingArchiveIsReplacedOnlyOnYes) {
    const struct {
        Button answer;
        bool replaced;
    } cases[] = {{Button::Yes, true}, {Button::No, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaced ? "yes" : "no");
        ScriptedDialogs dialogs;
        // The overwrite answer is queued first, as that question comes first. After No there is no
        // further message, so the Ok is queued for the Yes case only.
        dialogs.reply(c.answer);
        if (c.replaced)
            dialogs.reply(Button::Ok); // the success message
        auto w = openDialog();
        // Written after the dialog exists, because its Edit2 supplies the name. In the second case
        // this also replaces the archive that the first case made.
        writeFile(archivePath(*w), "old archive");
        runBackup(*w);
        // The dialog closes with Yes even when the old archive is kept, so the result does not
        // tell whether a file was written; only the content does.
        EXPECT_EQ(w->result(), Button::Yes);
        ASSERT_GE(dialogs.shown().size(), 1u);
        const auto& question = dialogs.shown()[0];
        EXPECT_EQ(question.caption, "question");
        EXPECT_TRUE(question.text.contains(archivePath(*w))) << question.text.toStdString();
        EXPECT_TRUE(question.text.contains("already exists"));
        EXPECT_EQ(question.buttonCaptions.size(), 2);
        EXPECT_EQ(dialogs.shown().size(), c.replaced ? 2u : 1u); // the success message, or nothing
        QFile f(archivePath(*w));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Covers both cases in one comparison: the old text has to be there exactly when the
        // answer was No.
        EXPECT_EQ(f.readAll() == "old archive", !c.replaced);
        EXPECT_TRUE(dialogs.problems().isEmpty()) << dialogs.problems().join("|").toStdString();
    }
}

// The alias value ".\db;A" holds a relative folder with a backslash and, after the semicolon, an
// option. The backup has to find the folder db under the program folder and ignore the rest.
TEST_F(BackupTest, ARelativeDataFolderWithOptionsIsTheFolderUnderTheProgram) {
    writeFile(program.filePath("ads.ini"), "[Databases]\r\nOssira5=.\\db;A\r\n");
    writeFile(program.filePath("db/only-here.txt"), "x");
    writeFile(program.filePath("db/reports/rep.txt"), "y");
    ScriptedDialogs dialogs;
    // No connection is passed, so no database copies join the archive and its content can be
    // compared as a complete list.
    auto w = std::make_unique<Tf_backup>(config, nullptr);
    w->show();
    runBackup(*w);
    const QStringList names = namesOf(readArchive(archivePath(*w)));
    // The exact list also shows that nothing comes from the installation's own data folder, which
    // still exists beside db.
    EXPECT_EQ(names, (QStringList{"ads.ini", "changes.log", "db/only-here.txt", "db/reports/rep.txt"}));
}

// Follows the offer to keep an edited folder as the default through two showings of the same
// dialog: accepted in the first, declined in the second.
TEST_F(BackupTest, EditingTheFolderOffersItAsDefaultAndClosingStoresIt) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    // Filled by the dialog itself: no offer.
    EXPECT_EQ(w->Edit1->text(), program.path() + "/backup/");
    EXPECT_TRUE(w->CheckBox1->isHidden());
    // From here Edit1 differs from what the dialog filled in, which makes the check box appear,
    // already checked.
    w->Edit1->setText(program.filePath("elsewhere"));
    EXPECT_FALSE(w->CheckBox1->isHidden());
    EXPECT_TRUE(w->CheckBox1->isChecked());
    // No backup is run: closing the dialog is enough to store the folder while the box is checked.
    w->Button2->click();
    EXPECT_EQ(w->result(), Button::No);
    EXPECT_EQ(ReadConfigString(config, "Backup", "Directory", {}), program.filePath("elsewhere"));

    // Shown again: the stored folder, no offer; unchecked, closing stores nothing.
    w->show();
    EXPECT_EQ(w->Edit1->text(), program.filePath("elsewhere"));
    EXPECT_TRUE(w->CheckBox1->isHidden());
    // The box has to be unchecked after the edit, since the edit is what brings up the offer with
    // its check mark.
    w->Edit1->setText(program.filePath("third"));
    w->CheckBox1->setChecked(false);
    // Closes through the other button. The stored value stays "elsewhere" although Edit1 shows
    // "third".
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), Button::Cancel);
    EXPECT_EQ(ReadConfigString(config, "Backup", "Directory", {}), program.filePath("elsewhere"));
}

// Each case breaks one thing the backup needs: a target that can be created, an alias for the data
// folder, or the library for drive A.
TEST_F(BackupTest, FailuresAreShownAndLeaveNoArchiveAndTheDialogOpen) {
    // A regular file in the place of a folder makes it impossible to create "plainfile/sub" below
    // it, whatever rights the test runs with.
    writeFile(program.filePath("plainfile"), "a file, not a folder");
    const struct {
        const char* what;
        // Empty stands for targetFolder.
        QString target;
        QByteArray adsIni; // empty: as installed
        const char* message;
    } cases[] = {
        {"a folder that cannot be created", program.filePath("plainfile/sub"), {}, "Could not create backup directory"},
        {"no database alias", {}, "[Databases]\r\nOther=./x\r\n", "Could not find <Ossira5> alias"},
        {"no floppy library", "a:\\", {}, "floppy"},
    };
    // Read once before the loop, because the second case overwrites ads.ini and the third needs
    // the installed text again.
    const QByteArray installed = [&] {
        QFile f(program.filePath("ads.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the dialog opens, so each case starts from its own ads.ini and not from
        // the one the case before left.
        writeFile(program.filePath("ads.ini"), c.adsIni.isEmpty() ? installed : c.adsIni);
        ScriptedDialogs dialogs;
        auto w = openDialog();
        w->Edit1->setText(c.target.isEmpty() ? targetFolder : c.target);
        w->Button1->click();
        ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.texts()[0].contains(c.message)) << dialogs.texts()[0].toStdString();
        EXPECT_FALSE(dialogs.texts()[0].contains("successfully"));
        // After a failure the dialog has to be ready for another try: still open, the start button
        // enabled and the progress label hidden again.
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Button1->isEnabled());
        EXPECT_TRUE(w->Label3->isHidden());
        EXPECT_FALSE(QFile::exists(archivePath(*w)));
    }
}

TEST_F(BackupTest, ATargetOnDriveAIsHandedToTheFloppyLibrary) {
    // The link /proc/self/exe leads to the running test program, and canonicalPath gives the
    // folder that holds it. The library is expected in floppy below that folder.
    const QString built = QFileInfo("/proc/self/exe").canonicalPath() + "/floppy/libfloppy.so";
    ASSERT_TRUE(QFile::copy(built, program.filePath("libfloppy.so")));
    const QByteArray oldTemp = qgetenv("TEMP");
    qputenv("TEMP", "/var/tmp/floppywork");
    // Cleared first, so that a value from an earlier call cannot satisfy the comparison below.
    qunsetenv("FAKE_FLOPPY_GOT");
    ScriptedDialogs dialogs;
    auto w = openDialog();
    w->Edit1->setText("a:\\");
    w->Button1->click();
    qputenv("TEMP", oldTemp);

    const QString dataFolder = platform::shell::withTrailingSeparator(data);
    // Five arguments joined with "|": the drive, the files one per line, the program folder, the
    // work folder from TEMP and the archive path. The file list names sqlrun.txt although it does
    // not exist here, and gives the data folder and its reports as wildcards.
    EXPECT_EQ(qEnvironmentVariable("FAKE_FLOPPY_GOT"),
              QStringList({"a:", "ads.ini\nchanges.log\nsqlrun.txt\n" + dataFolder + "*.*\n" + dataFolder + "reports/*.*",
                           program.path(), "/var/tmp/floppywork", "a:/" + w->Edit2->text() + ".zip"})
                  .join("|"));
    EXPECT_EQ(w->result(), Button::Yes);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("Backup successfully finished."));
    // What a restore needs beside the archive is said when it is made.
    EXPECT_TRUE(dialogs.texts()[0].contains(DefaultTablePasswordConfigPath()));
    EXPECT_TRUE(w->Label3->isHidden());
    // The fixture's usual target must stay untouched: the whole backup went to the library.
    EXPECT_FALSE(QDir(targetFolder).exists());
}

// A server installation: the backup holds a dump of the server database.
class ServerBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto server = dbtest::testServer();
        // A skip here leaves out the test body, but TearDown still runs. It therefore has to cope
        // with a null serverDb and a connection that was not opened.
        if (!server)
            GTEST_SKIP() << dbtest::kNoServer;
        admin = *server;
        ASSERT_TRUE(program.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
        serverDb = std::make_unique<dbtest::ServerDatabase>(admin);
        // The password settings are saved first and the server settings are then added to the same
        // file. Both have to be there before EnsureInstallation and UseInstallationServer run.
        SaveTablePasswordConfig(NewTablePasswordConfig(), DefaultTablePasswordConfigPath());
        WriteServerSettings(serverDb->settings(), DefaultTablePasswordConfigPath());
        EnsureInstallation();
        conn.setAliasName("Ossira5");
        conn.setPrivateTables({"OsParam", "Users41"});
        UseInstallationServer(conn);
        conn.connect();
        // Stops at once if the connection is not on the server, since the tests below would then
        // examine the wrong kind of backup.
        ASSERT_EQ(conn.engine().kind(), "server");
        // Gives the dump known rows: the restore test looks for "Patient 3" under Pat_ID 3.
        for (int id = 1; id <= 3; ++id)
            conn.engine().execute("INSERT INTO OsPatient (Pat_ID, LastName) VALUES (?, ?)",
                                  {id, QStringLiteral("Patient %1").arg(id)});
        config.open();
        targetFolder = program.filePath("saved");
    }
    void TearDown() override {
        // The table and the connection go before the server database, because PostgreSQL refuses
        // to drop a database that still has sessions. The server settings are reset at the end for
        // the tests that follow.
        config.close();
        conn.disconnect();
        serverDb.reset();
        SetServerSettings({});
        platform::shell::setProgramFolderForTesting({});
    }
    // Runs the backup; returns the archive's path.
    QString runBackup(ScriptedDialogs& dialogs) {
        // The dialog lives only for this call, so the path is put together before it goes. The
        // path is returned after a failed backup too, which lets a test check that no file is
        // there.
        Tf_backup w(config, &conn);
        w.show();
        w.Edit1->setText(targetFolder);
        w.Button1->click();
        EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
        return targetFolder + "/" + w.Edit2->text() + kBackupExtension;
    }

    platform::db::ServerSettings admin;
    QTemporaryDir program;
    std::unique_ptr<dbtest::ServerDatabase> serverDb;
    QString targetFolder;
    platform::db::Connection conn{"backup"};
    platform::db::Table config{&conn, "TblConfig", "OsConfig"};
};

// The configuration is every workstation's: the folder another workstation
// stored there is not this one's default, and this one's goes into its own
// settings file.
TEST_F(ServerBackupTest, EachWorkstationOffersAndStoresADefaultFolderOfItsOwn) {
    ScriptedDialogs dialogs;
    const QString firstWorkstations = QStringLiteral("/opt/first-workstation/program/");
    conn.engine().execute("UPDATE OsConfig SET StringValue = ? WHERE Section = 'Backup' AND \"Entry\" = 'Directory'",
                          {firstWorkstations});
    // The row was changed by SQL past the open table, so the table has to fetch it again before
    // the dialog reads it.
    config.refresh();
    {
        // The block ends this dialog before the second one is made, so the folder shown later can
        // only come from what was stored.
        Tf_backup w(config, &conn);
        w.show();
        EXPECT_EQ(w.Edit1->text(), program.path() + "/backup/");
        w.Edit1->setText(program.filePath("mine"));
        w.Button2->click();
    }
    EXPECT_EQ(platform::shell::IniFile(DefaultTablePasswordConfigPath()).readString("Backup", "Directory"),
              program.filePath("mine"));
    // Asks the server directly, so the check does not depend on what the open table holds.
    EXPECT_EQ(conn.engine()
                  .select("SELECT StringValue FROM OsConfig WHERE Section = 'Backup' AND \"Entry\" = 'Directory'", {})
                  .rows[0][0]
                  .toString()
                  .trimmed(),
              firstWorkstations);
    Tf_backup again(config, &conn);
    again.show();
    EXPECT_EQ(again.Edit1->text(), program.filePath("mine"));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

// What a killed write of an archive left in `folder`: its work folder, held
// by no process any more.
void leaveAbandonedArchiveWrite(const QString& folder) {
    const QString work = folder + "/.zip-work-killed";
    ASSERT_TRUE(QDir().mkpath(work));
    // Created and closed again at the end of the function, so the file exists but nobody holds it.
    QFile held(work + "/.held");
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    QFile partial(work + "/OsBackup20240105.zip");
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    // "PK" is how a ZIP file begins, so the file looks like an archive that was cut off early.
    partial.write("PK");
}

// At the start a workstation clears what its own killed backups left, in the
// folder it backs up into: the one of its settings file, not the folder
// another workstation stored in the shared configuration.
TEST_F(ServerBackupTest, TheStartClearsTheLeftoversOfItsOwnBackupFolderOnly) {
    ScriptedDialogs dialogs;
    const QString theirs = program.filePath("theirs"), mine = program.filePath("mine");
    conn.engine().execute("UPDATE OsConfig SET StringValue = ? WHERE Section = 'Backup' AND \"Entry\" = 'Directory'",
                          {theirs});
    // Goes to the settings file, while the statement above changed the shared row. From here the
    // two name different folders.
    SaveBackupDirectory(config, mine); // into this workstation's settings file
    leaveAbandonedArchiveWrite(theirs);
    leaveAbandonedArchiveWrite(mine);
    {
        TDM dm;
        CreateBackupDialog();
        ASSERT_TRUE(f_backup);
        // The dialog is deleted while dm still exists, and the pointer is cleared so that later
        // tests do not find a deleted dialog.
        delete f_backup;
        f_backup = nullptr;
    }
    EXPECT_FALSE(QFileInfo::exists(mine + "/.zip-work-killed")) << "this workstation's leftover stays";
    // Looks for the file inside and not just for the folder, so a folder that was emptied but kept
    // would fail as well.
    EXPECT_TRUE(QFileInfo::exists(theirs + "/.zip-work-killed/OsBackup20240105.zip"))
        << "another workstation's folder was cleared";
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

// Takes the dump out of the archive, restores it with the real pg_restore and compares the new
// database with the live one, table by table.
TEST_F(ServerBackupTest, TheDumpRestoredWithPgRestoreIntoAnEmptyDatabaseHoldsEveryRow) {
    ScriptedDialogs dialogs;
    const QString archive = runBackup(dialogs);
    ASSERT_TRUE(dialogs.texts().value(0).contains("Backup successfully finished.")) << dialogs.texts().join("|").toStdString();
    // The dump needs no key: the message says so, and does not send the
    // reader to the table-password settings.
    const QString message = dialogs.texts().value(0);
    EXPECT_TRUE(message.contains("without any key or password")) << message.toStdString();
    EXPECT_TRUE(message.contains("as safely as the database itself")) << message.toStdString();
    EXPECT_FALSE(message.contains("tablepasswords")) << message.toStdString();
    QByteArray dump;
    // The entry is named after the database. If it is missing, dump stays empty and the check for
    // the "PGDMP" mark, with which a custom-format dump begins, ends the test.
    for (const auto& [name, bytes] : readArchive(archive))
        if (name == serverDb->settings().database + ".pgdump")
            dump = bytes;
    ASSERT_TRUE(dump.startsWith("PGDMP")) << "no custom-format dump in the archive";
    const QString dumpFile = program.filePath("restore.pgdump");
    writeFile(dumpFile, dump);

    // As the README says: pg_restore into an empty database.
    dbtest::ServerDatabase restored(admin);
    // A second, empty database on the same server, so the original stays available for the
    // comparison.
    const auto& r = restored.settings();
    QProcess restore;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", r.password);
    restore.setProcessEnvironment(env);
    // Puts the error output into the same stream, so that the failure message below contains what
    // pg_restore complained about.
    restore.setProcessChannelMode(QProcess::MergedChannels);
    // Without --exit-on-error pg_restore goes on after a failed statement. --no-owner gives the
    // restored objects to the connecting user, so the original owner is not needed.
    restore.start("pg_restore", {"--no-owner", "--exit-on-error", "--host=" + r.host, "--port=" + QString::number(r.port),
                                 "--username=" + r.user, "--dbname=" + r.database, dumpFile});
    ASSERT_TRUE(restore.waitForFinished(120000));
    ASSERT_EQ(restore.exitCode(), 0) << restore.readAll().toStdString();

    platform::db::Connection copy("restored");
    copy.setServer(r);
    copy.setConnectPath(program.path());
    copy.connect();
    const QStringList tables = conn.tableNames();
    EXPECT_EQ(copy.tableNames(), tables);
    // Keeps the loop below from passing on two short or empty lists that happen to be equal.
    EXPECT_GT(tables.size(), 50);
    for (const QString& t : tables) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(t);
        EXPECT_EQ(copy.engine().select(sql, {}).rows.at(0).at(0).toLongLong(),
                  conn.engine().select(sql, {}).rows.at(0).at(0).toLongLong())
            << t.toStdString();
    }
    // Row counts say nothing about content, so one known value is read back as well.
    EXPECT_EQ(copy.engine().select("SELECT LastName FROM OsPatient WHERE Pat_ID = 3", {}).rows.at(0).at(0).toString(),
              "Patient 3");
}

// pg_dump gets the password in its environment, never on its command line; a
// dump that fails is reported with its message and leaves no archive.
TEST_F(ServerBackupTest, AFailedDumpIsReportedAndLeavesNoArchive) {
    const QString bin = program.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // A replacement for pg_dump that records its arguments, one per line, and the password from
    // its environment. It also writes a partial file to the path given with --file= before it
    // fails, so there is something to clean up.
    writeFile(bin + "/pg_dump", "#!/bin/sh\n"
                                "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                                "printf '%s' \"$PGPASSWORD\" > \"$(dirname \"$0\")/password\"\n"
                                "for a in \"$@\"; do case \"$a\" in --file=*) echo partial > \"${a#--file=}\";; esac; done\n"
                                "echo 'pg_dump: error: the disk is full' >&2\n"
                                "exit 1\n");
    // A newly written file has no execute bit, and without it the script could not be started in
    // place of the real program.
    QFile::setPermissions(bin + "/pg_dump", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Placed in front of the old value, so the script is found first while the tools it calls are
    // still found behind it.
    qputenv("PATH", bin.toUtf8() + ":" + path);
    ScriptedDialogs dialogs;
    const QString archive = runBackup(dialogs);
    // Restored before the first check, so a failing check cannot leave the script in the search
    // path of later tests.
    qputenv("PATH", path);
    const QString text = dialogs.texts().value(0);
    EXPECT_TRUE(text.contains("the disk is full")) << text.toStdString();
    EXPECT_TRUE(text.contains(serverDb->settings().describe())) << text.toStdString();
    EXPECT_FALSE(text.contains("successfully"));
    EXPECT_FALSE(QFile::exists(archive));
    // Passes when the target folder was not created at all and when it was created but is empty.
    EXPECT_FALSE(QDir(targetFolder).exists() && !QDir(targetFolder).isEmpty()) << "a partial file is left";

    QFile args(bin + "/args"), password(bin + "/password");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly) && password.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(args.readAll());
    EXPECT_TRUE(line.contains("--format=custom")) << line.toStdString();
    EXPECT_TRUE(line.contains("--username=" + serverDb->settings().user)) << line.toStdString();
    EXPECT_FALSE(line.contains(serverDb->settings().password)) << "the password is on the command line";
    // Shows that the password did reach the program through its environment; its absence from the
    // arguments alone would not prove that.
    EXPECT_EQ(QString::fromUtf8(password.readAll()), serverDb->settings().password);
}

// The arguments are the program folder, the data folder and the file. A file below the program
// folder loses just that prefix.
TEST(BackupNames, StoredNamesAreRelativeToTheInstallation) {
    EXPECT_EQ(BackupStoredName("/opt/lab", "/opt/lab/Data", "/opt/lab/ads.ini"), "ads.ini");
    EXPECT_EQ(BackupStoredName("/opt/lab", "/opt/lab/Data", "/opt/lab/Data/reports/r.pdf"), "Data/reports/r.pdf");
    // A data folder elsewhere keeps its own name, never its absolute path.
    EXPECT_EQ(BackupStoredName("/opt/lab", "/srv/share/labdb", "/srv/share/labdb/tables.db"), "labdb/tables.db");
}

TEST(BackupNames, ArchiveNameTrailingCharsHelpFilesAndTheFloppyDrive) {
    EXPECT_EQ(BackupArchiveName({2024, 1, 31}), "OsBackup20240131");
    // The year is filled up to four digits, so 987 becomes 0987 and the name keeps its fixed
    // length.
    EXPECT_EQ(BackupArchiveName({987, 12, 5}), "OsBackup09871205");
    // Exactly one character goes at most: "/a/b//" becomes "/a/b/". A text without the character
    // at its end, and an empty one, stay as they are.
    const struct {
        const char* text;
        char c;
        const char* stripped;
    } strip[] = {{"C:\\backup\\", '\\', "C:\\backup"}, {"/a/b//", '/', "/a/b/"}, {"x", 'y', "x"}, {"", '/', ""}};
    for (const auto& s : strip)
        EXPECT_EQ(StripTrailingChar(s.text, QChar::fromLatin1(s.c)), s.stripped) << s.text;
    // The match ignores case, looks at the file name only and finds ".chm" anywhere in it:
    // "x.chm.bak" counts as help, while "x.txt" in a folder called "d.chm" does not.
    const struct {
        const char* path;
        bool help;
    } help[] = {{"/d/Help.CHM", true}, {"/d/x.chm.bak", true}, {"/d/x.ch", false}, {"/d.chm/x.txt", false}};
    for (const auto& h : help)
        EXPECT_EQ(IsHelpFile(h.path), h.help) << h.path;
    // A target counts as drive A when it begins with the letter and a colon, in either case.
    // "Abackup" lacks the colon, and "/a:/x" does not begin with the letter.
    const struct {
        const char* target;
        bool floppy;
    } floppy[] = {{"a:\\", true}, {"A:", true}, {"A:/old", true}, {"Abackup", false}, {"/a:/x", false}, {"b:", false}};
    for (const auto& f : floppy)
        EXPECT_EQ(IsFloppyTarget(f.target), f.floppy) << f.target;
}

// ---- A backup killed while it writes ----

const char* const kKilledBackupFolder = "OSSIRA_TEST_KILLED_BACKUP_FOLDER";

// Whether someone other than the owner can read the file `path`: its group or
// other read bit, with the search bit of that class on every folder between
// `root` (not itself) and the file.
bool readableByOthers(const QString& root, const QString& path) {
    // lstat looks at the entry itself and does not follow a link. An entry that cannot be examined
    // counts as not readable.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Holds the classes that can still get to the file and loses one at each folder that shuts it
    // out. A file with mode 0644 below a folder with 0750 keeps the group bit only; below one with
    // 0700 nothing is left and the loop ends early.
    mode_t reach = st.st_mode & (S_IRGRP | S_IROTH);
    for (QString folder = QFileInfo(path).absolutePath(); reach && folder.size() > root.size();
         folder = QFileInfo(folder).absolutePath()) {
        struct stat d {};
        if (::lstat(QFile::encodeName(folder).constData(), &d) != 0)
            return false;
        if (!(d.st_mode & S_IXGRP))
            reach &= ~S_IRGRP;
        if (!(d.st_mode & S_IXOTH))
            reach &= ~S_IROTH;
    }
    return reach != 0;
}

// Every file below `root` with its size, and the ones others can read.
QStringList filesIn(const QString& root, QStringList* exposed) {
    // Each entry is the path relative to root, a space and the size. Names are added to exposed
    // without clearing it, so one list can collect the results for several folders. A root that
    // does not exist gives an empty list.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files << f.mid(root.size() + 1) + " " + QString::number(QFileInfo(f).size());
        if (exposed && readableByOthers(root, f))
            *exposed << f.mid(root.size() + 1);
    }
    files.sort();
    return files;
}

// Run by BackupLeftovers.AKilledBackupLeavesNothingOthersCanReadAndTheNextRunRemovesIt.
TEST(KilledBackupChild, RunsABackup) {
    const QString folder = qEnvironmentVariable(kKilledBackupFolder);
    // In an ordinary run the variable is not set and the test skips itself; the parent test sets
    // it for its child process.
    if (folder.isEmpty())
        GTEST_SKIP() << "run by BackupLeftovers.AKilledBackupLeavesNothingOthersCanReadAndTheNextRunRemovesIt";
    platform::shell::setProgramFolderForTesting(folder);
    const QString data = EnsureInstallation().dataFolder;
    // Four more files of 300000 bytes each give the archive enough entries for the later stopping
    // points.
    for (int i = 0; i < 4; ++i)
        writeFile(QStringLiteral("%1/reports/report%2.pdf").arg(data).arg(i), QByteArray(300000, 'r'));
    platform::db::Connection conn("backup");
    conn.setAliasName("Ossira5");
    conn.setPrivateTables({"OsParam", "Users41"});
    conn.connect();
    // As the running program: both files open under their passwords.
    platform::db::Table config(&conn, "TblConfig", "OsConfig");
    config.afterOpen = TableAfterOpenEncryption;
    config.open();
    platform::db::Table users(&conn, "TblUsers", "Users41");
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_TRUE(QDir().mkpath(folder + "/saved"));
    // Calls the archive writer directly, without a dialog, so the only stop on the way is the one
    // the parent asked for.
    WriteBackupArchive(folder + "/saved/OsBackup.zip", folder, data + "/", &conn, {}, {});
    platform::shell::setProgramFolderForTesting({});
}

// Starts this same test program as a child, looks at its files while it is paused, kills it and
// lets the clean-up run. The round with the empty name lets the child finish, to show that a
// completed backup clears its own copies.
TEST(BackupLeftovers, AKilledBackupLeavesNothingOthersCanReadAndTheNextRunRemovesIt) {
    // Stopped after the copy, in the archive's first file and in its last
    // ones, then killed; and once to its end. The child works with the
    // widest usual umask, so that only the program's own care keeps its
    // files private.
    for (const char* point : {"backup-copied", "backup-archive#2", "backup-archive#12", ""}) {
        SCOPED_TRACE(*point ? point : "to its end");
        QTemporaryDir program, temp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kKilledBackupFolder, program.path());
        // Gives the child a temporary folder of its own, so whatever is found there comes from
        // this backup.
        env.insert("TMPDIR", temp.path());
        env.insert("OSSIRA_PAUSE_AT", point);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child process between fork and exec, so the umask of the test program itself
        // does not change.
        child.setChildProcessModifier([] { ::umask(022); });
        child.setWorkingDirectory(program.path());
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KilledBackupChild.RunsABackup"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        if (*point) {
            // Reads in rounds of up to 200 ms until the child reports its pause. The loop also
            // ends when the child stops by itself, and the check after it then prints what the
            // child said.
            while (!output.contains("paused at") && child.state() == QProcess::Running) {
                child.waitForReadyRead(200);
                output += child.readAll();
            }
            ASSERT_TRUE(output.contains("paused at")) << output.toStdString();
        } else {
            ASSERT_TRUE(child.waitForFinished(120000));
            output += child.readAll();
            ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
        }
        QStringList exposed;
        // The child stands still at this point, so the files cannot change while they are listed.
        const QStringList left = filesIn(temp.path(), &exposed) + filesIn(program.path() + "/saved", &exposed);
        EXPECT_TRUE(exposed.isEmpty()) << "readable by others: " << exposed.join(", ").toStdString();
        if (*point) {
            // The copy of the database is there while the backup works.
            EXPECT_TRUE(left.filter(platform::db::SqliteEngine::kMainFile).size() >= 1) << left.join("\n").toStdString();
            // On Unix kill sends SIGKILL, which a process cannot handle, so no destructor or
            // clean-up code of the child gets to run.
            child.kill();
            child.waitForFinished();
        } else {
            EXPECT_EQ(filesIn(temp.path(), nullptr), QStringList()) << "the backup left its copies";
            // The mask is hexadecimal, as Qt's permission flags are: 0x0070 covers the group and
            // 0x0007 all others.
            EXPECT_EQ(QFileInfo(program.path() + "/saved/OsBackup.zip").permissions() & 0x0077, 0);
            continue;
        }
        // The next run: nothing of the killed backup is left, and no archive.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // The clean-up runs in this process, so it needs the child's temporary folder as its own
        // for the length of the call.
        qputenv("TMPDIR", temp.path().toUtf8());
        EXPECT_GE(RemoveBackupLeftovers(program.path() + "/saved"), 1);
        // A variable that was not set is removed again and not left behind as an empty one.
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        EXPECT_EQ(filesIn(temp.path(), nullptr), QStringList());
        // Hidden entries are included, because work folders with a leading dot would otherwise go
        // unnoticed.
        EXPECT_EQ(QDir(program.path() + "/saved").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

// The backup onto a folder whose disk is full (a small file system of the
// child process, filled): the message names the full disk of the target, not
// a file being read, nothing of the archive is left there, and once there is
// space the same backup is written.
class FullTargetChild : public BackupTest {
protected:
    void SetUp() override {
        // Checked before the base SetUp, so an ordinary run skips the test without building an
        // installation.
        if (platform::shell::test::SmallFileSystem().isEmpty())
            GTEST_SKIP() << "run by FullBackupTarget.IsNamedAsAFullDiskAndTheNextBackupWritesTheArchive";
        BackupTest::SetUp();
        // Has to follow the base SetUp, which sets targetFolder to a folder under the program.
        targetFolder = platform::shell::test::SmallFileSystem();
    }
};

TEST_F(FullTargetChild, BackUpTwice) {
    const QString filler = platform::shell::test::FillFileSystem(targetFolder);
    ScriptedDialogs dialogs;
    auto w = openDialog();
    runBackup(*w);
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    const QString said = dialogs.texts()[0];
    EXPECT_TRUE(said.contains("there is no space left on the disk that holds the folder " + targetFolder))
        << said.toStdString();
    EXPECT_FALSE(said.contains("changed while it was read")) << said.toStdString();
    EXPECT_FALSE(said.startsWith("read ")) << said.toStdString();
    EXPECT_TRUE(w->isVisible());
    // Only the filler may be left, hidden entries included, so neither a partial archive nor a
    // work folder remains.
    EXPECT_EQ(QDir(targetFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"filler"}));

    ASSERT_TRUE(QFile::remove(filler));
    // The same dialog is used again without being reopened: the failure must have left it able to
    // start another backup.
    runBackup(*w);
    // The list goes on from the first run, so 2 means one new message. An overwrite question would
    // have made it 3.
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts()[1].contains("successfully")) << dialogs.texts()[1].toStdString();
    EXPECT_TRUE(QFile::exists(archivePath(*w)));
}

TEST(FullBackupTarget, IsNamedAsAFullDiskAndTheNextBackupWritesTheArchive) {
    // The child test is named by a string, so renaming FullTargetChild or BackUpTwice means
    // changing it here too.
    platform::shell::test::ExpectPassesOnSmallFileSystem(QStringLiteral("FullTargetChild.BackUpTwice"), 24, false);
}

TEST_F(BackupTest, F1OpensTheBackupChapterAndTheWindowFitsASmallScreen) {
    // The guide with the window's chapter on its second page.
    const QString previous = HelpFile;
    QTemporaryDir guide;
    HelpFile = guide.filePath("Ossira5Help.pdf");
    // Page indexes start at 0: "Backup" points to index 1, the value CurrentPage has to return
    // below.
    ASSERT_TRUE(helptest::PdfBuilder::write(HelpFile, 3, {{"Main", 0, {}}, {"Backup", 1, {}}}));
    platform::ui::ScriptedDialogs messages;
    auto dialog = openDialog();
    Tf_backup& w = *dialog;
    QWidget* inside = w.Edit1;
    // The window has to be active before the key is sent, so that F1 arrives as it would from a
    // user typing in it.
    ASSERT_TRUE(uitest::showActive(&w));
    EXPECT_TRUE(uitest::fitsSmallScreen(&w));
    // Sent to an edit field and not to the window, which shows that the help key also works from
    // inside a control.
    QTest::keyClick(inside, Qt::Key_F1);
    ASSERT_NE(f_Help, nullptr);
    EXPECT_TRUE(f_Help->isVisible());
    EXPECT_EQ(f_Help->CurrentPage(), 1);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(" | ").toStdString();
    delete f_Help;
    // HelpFile is shared by the whole program, and the guide it names here is deleted with the
    // temporary folder.
    HelpFile = previous;
}

} // namespace
