// The backup dialog, driven headless on a real installation: what the
// archive holds and in which order, the overwrite question, the data folder
// from ads.ini, the default folder, failures, and the database copies.
#include "core/windows/backup.h"
#include "core/config.h"
#include "core/installation.h"
#include "core/tablepasswords.h"

#include "archive/zipwriter.h"
#include "db/connection.h"
#include "db/sqliteengine.h"
#include "db/table.h"
#include "shell/paths.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

using namespace ossira5;
using platform::archive::storedPathOf;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;

namespace {

// The entries of a ZIP archive in order, with their contents.
std::vector<std::pair<QString, QByteArray>> readArchive(const QString& path) {
    std::vector<std::pair<QString, QByteArray>> out;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr) << path.toStdString();
    if (!za)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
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

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
        data = EnsureInstallation().dataFolder;
        conn.setAliasName("Ossira5");
        conn.setPrivateTables({"OsParam", "Users41"});
        conn.connect();
        config.open();
        // As the running program: the user table is open under its password.
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        writeFile(program.filePath("changes.log"), "changed entries");
        writeFile(data + "/notes.txt", "notes");
        writeFile(data + "/help.chm", "help");
        writeFile(data + "/reports/r1.pdf", "report 1");
        writeFile(data + "/reports/Other.CHM", "help too");
        targetFolder = program.filePath("saved");
    }
    void TearDown() override { platform::shell::setProgramFolderForTesting({}); }

    std::unique_ptr<Tf_backup> openDialog() {
        auto w = std::make_unique<Tf_backup>(config, &conn);
        w->show();
        return w;
    }
    QString archivePath(const Tf_backup& w) const {
        return targetFolder + "/" + w.Edit2->text() + kBackupExtension;
    }
    // Runs the backup to targetFolder; the dialog is left as the click left it.
    void runBackup(Tf_backup& w) {
        w.Edit1->setText(targetFolder + "/");
        w.Button1->click();
    }

    QTemporaryDir program;
    QString data;
    QString targetFolder;
    platform::db::Connection conn{"backup"};
    platform::db::Table config{&conn, "TblConfig", "OsConfig"};
    platform::db::Table users{&conn, "TblUsers", "Users41"};
};

TEST_F(BackupTest, TheArchiveHoldsTheFilesInOrderWithoutHelpFiles) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    EXPECT_EQ(w->Edit2->text(), BackupArchiveName(QDate::currentDate()));
    EXPECT_EQ(w->Edit3->text(), ".zip");
    runBackup(*w);
    EXPECT_EQ(w->result(), Button::Yes);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains("Backup successfully finished."));
    for (QWidget* g : std::initializer_list<QWidget*>{w->Gauge1, w->Gauge2, w->Label3, w->Label4})
        EXPECT_TRUE(g->isHidden());

    const QStringList names = namesOf(readArchive(archivePath(*w)));
    const QString mainDb = storedPathOf(data + "/" + platform::db::SqliteEngine::kMainFile);
    const QString privDb = storedPathOf(data + "/" + platform::db::SqliteEngine::kPrivateFile);
    // The program's files first (sqlrun.txt is missing and left out), then the
    // data folder in name order, then its reports.
    ASSERT_GE(names.size(), 6) << names.join("\n").toStdString();
    EXPECT_EQ(names[0], storedPathOf(program.filePath("ads.ini")));
    EXPECT_EQ(names[1], storedPathOf(program.filePath("changes.log")));
    EXPECT_EQ(names.indexOf(storedPathOf(data + "/reports/r1.pdf")), names.size() - 1);
    EXPECT_LT(names.indexOf(storedPathOf(data + "/notes.txt")), names.indexOf(privDb));
    EXPECT_LT(names.indexOf(privDb), names.indexOf(mainDb));
    EXPECT_GT(names.indexOf(storedPathOf(data + "/notes.txt")), 1);
    for (const QString& n : names) {
        EXPECT_FALSE(n.contains(".chm", Qt::CaseInsensitive)) << n.toStdString();
        EXPECT_FALSE(n.endsWith("-wal") || n.endsWith("-shm")) << n.toStdString();
        EXPECT_FALSE(n.contains("/locks/")) << n.toStdString();
    }
}

TEST_F(BackupTest, TheDatabaseCopyOpensWithItsPasswordsAndHoldsTheRows) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    runBackup(*w);
    QTemporaryDir restored;
    for (const auto& [name, bytes] : readArchive(archivePath(*w)))
        if (name.startsWith(storedPathOf(data) + "/") && name.endsWith(".db"))
            writeFile(restored.filePath(QFileInfo(name).fileName()), bytes);

    platform::db::Connection copy("copy");
    copy.setConnectPath(restored.path());
    copy.setPrivateTables({"OsParam", "Users41"});
    copy.connect();
    platform::db::Table copiedUsers(&copy, "u", "Users41");
    copiedUsers.afterOpen = SecondPasswordAfterOpen;
    copiedUsers.open();
    EXPECT_EQ(copiedUsers.recordCount(), users.recordCount());
    EXPECT_GE(copiedUsers.recordCount(), 1);
    platform::db::Table copiedConfig(&copy, "c", "OsConfig");
    copiedConfig.open();
    EXPECT_EQ(copiedConfig.recordCount(), config.recordCount());
    // Without the second password the user table stays closed.
    platform::db::Connection again("again");
    again.setConnectPath(restored.path());
    again.setPrivateTables({"OsParam", "Users41"});
    again.connect();
    platform::db::Table locked(&again, "u", "Users41");
    EXPECT_THROW(locked.open(), std::exception);
}

TEST_F(BackupTest, AnExistingArchiveIsReplacedOnlyOnYes) {
    const struct {
        Button answer;
        bool replaced;
    } cases[] = {{Button::Yes, true}, {Button::No, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaced ? "yes" : "no");
        ScriptedDialogs dialogs;
        dialogs.reply(c.answer);
        if (c.replaced)
            dialogs.reply(Button::Ok); // the success message
        auto w = openDialog();
        writeFile(archivePath(*w), "old archive");
        runBackup(*w);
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
        EXPECT_EQ(f.readAll() == "old archive", !c.replaced);
        EXPECT_TRUE(dialogs.problems().isEmpty()) << dialogs.problems().join("|").toStdString();
    }
}

TEST_F(BackupTest, ARelativeDataFolderWithOptionsIsTheFolderUnderTheProgram) {
    writeFile(program.filePath("ads.ini"), "[Databases]\r\nOssira5=.\\db;A\r\n");
    writeFile(program.filePath("db/only-here.txt"), "x");
    writeFile(program.filePath("db/reports/rep.txt"), "y");
    ScriptedDialogs dialogs;
    auto w = std::make_unique<Tf_backup>(config, nullptr);
    w->show();
    runBackup(*w);
    const QStringList names = namesOf(readArchive(archivePath(*w)));
    EXPECT_EQ(names, (QStringList{storedPathOf(program.filePath("ads.ini")),
                                  storedPathOf(program.filePath("changes.log")),
                                  storedPathOf(program.filePath("db/only-here.txt")),
                                  storedPathOf(program.filePath("db/reports/rep.txt"))}));
}

TEST_F(BackupTest, EditingTheFolderOffersItAsDefaultAndClosingStoresIt) {
    ScriptedDialogs dialogs;
    auto w = openDialog();
    // Filled by the dialog itself: no offer.
    EXPECT_EQ(w->Edit1->text(), program.path() + "/backup/");
    EXPECT_TRUE(w->CheckBox1->isHidden());
    w->Edit1->setText(program.filePath("elsewhere"));
    EXPECT_FALSE(w->CheckBox1->isHidden());
    EXPECT_TRUE(w->CheckBox1->isChecked());
    w->Button2->click();
    EXPECT_EQ(w->result(), Button::No);
    EXPECT_EQ(ReadConfigString(config, "Backup", "Directory", {}), program.filePath("elsewhere"));

    // Shown again: the stored folder, no offer; unchecked, closing stores nothing.
    w->show();
    EXPECT_EQ(w->Edit1->text(), program.filePath("elsewhere"));
    EXPECT_TRUE(w->CheckBox1->isHidden());
    w->Edit1->setText(program.filePath("third"));
    w->CheckBox1->setChecked(false);
    w->BitBtn1->click();
    EXPECT_EQ(w->result(), Button::Cancel);
    EXPECT_EQ(ReadConfigString(config, "Backup", "Directory", {}), program.filePath("elsewhere"));
}

TEST_F(BackupTest, FailuresAreShownAndLeaveNoArchiveAndTheDialogOpen) {
    writeFile(program.filePath("plainfile"), "a file, not a folder");
    const struct {
        const char* what;
        QString target;
        QByteArray adsIni; // empty: as installed
        const char* message;
    } cases[] = {
        {"a folder that cannot be created", program.filePath("plainfile/sub"), {}, "Could not create backup directory"},
        {"no database alias", {}, "[Databases]\r\nOther=./x\r\n", "Could not find <Ossira5> alias"},
        {"no floppy library", "a:\\", {}, "floppy"},
    };
    const QByteArray installed = [&] {
        QFile f(program.filePath("ads.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(program.filePath("ads.ini"), c.adsIni.isEmpty() ? installed : c.adsIni);
        ScriptedDialogs dialogs;
        auto w = openDialog();
        w->Edit1->setText(c.target.isEmpty() ? targetFolder : c.target);
        w->Button1->click();
        ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(dialogs.texts()[0].contains(c.message)) << dialogs.texts()[0].toStdString();
        EXPECT_FALSE(dialogs.texts()[0].contains("successfully"));
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Button1->isEnabled());
        EXPECT_TRUE(w->Label3->isHidden());
        EXPECT_FALSE(QFile::exists(archivePath(*w)));
    }
}

TEST_F(BackupTest, ATargetOnDriveAIsHandedToTheFloppyLibrary) {
    const QString built = QFileInfo("/proc/self/exe").canonicalPath() + "/floppy/libfloppy.so";
    ASSERT_TRUE(QFile::copy(built, program.filePath("libfloppy.so")));
    const QByteArray oldTemp = qgetenv("TEMP");
    qputenv("TEMP", "/var/tmp/floppywork");
    qunsetenv("FAKE_FLOPPY_GOT");
    ScriptedDialogs dialogs;
    auto w = openDialog();
    w->Edit1->setText("a:\\");
    w->Button1->click();
    qputenv("TEMP", oldTemp);

    const QString dataFolder = platform::shell::withTrailingSeparator(data);
    EXPECT_EQ(qEnvironmentVariable("FAKE_FLOPPY_GOT"),
              QStringList({"a:", "ads.ini\nchanges.log\nsqlrun.txt\n" + dataFolder + "*.*\n" + dataFolder + "reports/*.*",
                           program.path(), "/var/tmp/floppywork", "a:/" + w->Edit2->text() + ".zip"})
                  .join("|"));
    EXPECT_EQ(w->result(), Button::Yes);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("Backup successfully finished."));
    EXPECT_TRUE(w->Label3->isHidden());
    EXPECT_FALSE(QDir(targetFolder).exists());
}

TEST(BackupNames, ArchiveNameTrailingCharsHelpFilesAndTheFloppyDrive) {
    EXPECT_EQ(BackupArchiveName({2024, 1, 31}), "OsBackup20240131");
    EXPECT_EQ(BackupArchiveName({987, 12, 5}), "OsBackup09871205");
    const struct {
        const char* text;
        char c;
        const char* stripped;
    } strip[] = {{"C:\\backup\\", '\\', "C:\\backup"}, {"/a/b//", '/', "/a/b/"}, {"x", 'y', "x"}, {"", '/', ""}};
    for (const auto& s : strip)
        EXPECT_EQ(StripTrailingChar(s.text, QChar::fromLatin1(s.c)), s.stripped) << s.text;
    const struct {
        const char* path;
        bool help;
    } help[] = {{"/d/Help.CHM", true}, {"/d/x.chm.bak", true}, {"/d/x.ch", false}, {"/d.chm/x.txt", false}};
    for (const auto& h : help)
        EXPECT_EQ(IsHelpFile(h.path), h.help) << h.path;
    const struct {
        const char* target;
        bool floppy;
    } floppy[] = {{"a:\\", true}, {"A:", true}, {"A:/old", true}, {"Abackup", false}, {"/a:/x", false}, {"b:", false}};
    for (const auto& f : floppy)
        EXPECT_EQ(IsFloppyTarget(f.target), f.floppy) << f.target;
}

} // namespace
