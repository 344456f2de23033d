#pragma once
// The backup dialog shown when the main window closes: it writes one ZIP
// archive with the program's configuration and log files, the data folder
// (the database files as consistent copies taken while the database is open;
// on a server installation a dump of the server database by pg_dump, which
// pg_restore restores) and the report archive folder. A target on drive "a:" is handed to the
// outside floppy library. The dialog's result decides whether the program
// may close.
#include "archive/zipwriter.h"
#include "db/engine.h"
#include "ui/dialogs.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace platform::db {
class Connection;
class Dataset;
} // namespace platform::db

namespace ossira5 {

// `text` without its last character when that is `c`.
QString StripTrailingChar(const QString& text, QChar c);
// "OsBackup" with the year, month and day of `day` (OsBackup20240131).
QString BackupArchiveName(const QDate& day);
// The extension of the backup archive.
inline constexpr const char* kBackupExtension = ".zip";
// Help files are not backed up: names containing ".chm" (any case).
bool IsHelpFile(const QString& path);
// True when the target folder text names drive A ("a:" at its start, any case).
bool IsFloppyTarget(const QString& target);

// One file of the backup: where it is read from and its name in the archive.
struct BackupFile {
    QString source;
    QString storedName;
};

// The files of a backup, in order: ads.ini, changes.log and sqlrun.txt of
// the program folder (those present), every file of the data folder and every
// file of its "reports" folder, each in name order. Each file is stored under
// its path relative to the program folder (a data folder elsewhere under its
// own folder name: BackupStoredName). The files of the open database
// (in `databaseFolder`, named by `copy.liveFiles`) are replaced by the
// copies in `copyFolder`, stored under the names of the originals. A copy
// that stands for no file (a server's dump, `copy.liveFiles` empty) follows
// the data folder's files under its own name.
std::vector<BackupFile> CollectBackupFiles(const QString& programFolder, const QString& dataFolder,
                                           const QString& databaseFolder, const platform::db::BackupCopy& copy,
                                           const QString& copyFolder);

// The name of `file` in the archive: its path relative to the installation
// (the program folder), so that the archive restores into any installation; a
// file of a data folder outside it is kept under the data folder's own name
// ("Data/tables.db").
QString BackupStoredName(const QString& programFolder, const QString& dataFolder, const QString& file);

// The table-password settings are no part of a backup: a backup lies on
// other media, and with the settings beside it its database could be read
// by whoever holds the archive. The message says what to keep with it.
QString BackupKeepSettingsNote();
// A server's dump needs no key: whoever has the archive reads the patients'
// data with the server's restore tool. The message says so.
QString BackupServerDumpNote();
// The message after a finished backup: the database files of a folder or the
// dump of a server.
QString BackupFinishedText(bool serverDump);

// What WriteBackupArchive wrote.
struct BackupResult {
    int files = 0;           // the files in the archive
    bool serverDump = false; // the database is in it as a server's dump
};

// Writes the backup archive `archive` (its folder must exist) with the files
// of CollectBackupFiles. The database of `database` (null or not connected:
// the data folder's files as they are) is first copied, consistently while it
// is open, or dumped by the server's tool, into a work folder of the
// temporary folder that is its owner's only and that the next backup or start
// removes when this one is killed; the archive takes its name only when it is
// complete, its owner's only from its first byte. `beforeCopy` is called
// before the copy (may be empty), `onProgress` as the archive is written.
// Throws DbError or ArchiveError naming what failed; nothing is left behind.
BackupResult WriteBackupArchive(const QString& archive, const QString& programFolder, const QString& dataFolder,
                                platform::db::Connection* database, const std::function<void()>& beforeCopy,
                                const std::function<void(const platform::archive::ZipProgress&)>& onProgress);

// Removes what killed backups left: the database copies in the temporary
// folder and the unfinished archives in `backupFolder` (may be empty), those
// of this user that no running backup holds. Returns how many were removed.
int RemoveBackupLeftovers(const QString& backupFolder);

// The entry "MakeZip" of the floppy library: the drive ("a:"), the files
// (one a line: names relative to the program folder and wildcards of the data
// folder), the program folder, the temporary folder and the archive name, all
// UTF-8.
extern "C" {
using MakeZipFunction = void(const char* drive, const char* files, const char* programFolder,
                             const char* tempFolder, const char* zipFile);
}

struct FloppyBackup {
    QString drive;
    QStringList files;
    QString programFolder;
    QString tempFolder;
    QString zipFile;
};

class Tf_backup : public QDialog {
public:
    // `config`: the configuration table (Backup/Directory); `database`: the
    // connection whose database files are copied or whose server database is
    // dumped (null: the data folder's files are archived as they are).
    Tf_backup(platform::db::Dataset& config, platform::db::Connection* database, QWidget* parent = nullptr);
    ~Tf_backup() override;

    QLineEdit* Edit1;            // target folder
    QPushButton* BtnWechseln1;   // picks the target folder
    QCheckBox* CheckBox1;        // store the folder as the default
    QLineEdit* Edit2;            // archive name without extension
    QLineEdit* Edit3;            // the extension (read only)
    QProgressBar* Gauge1;        // files done of all
    QProgressBar* Gauge2;        // the current file
    QLabel* Label3;              // "Total"
    QLabel* Label4;              // "File"
    QPushButton* Button1;        // Backup (result yes)
    QPushButton* Button2;        // No backup (result no)
    QPushButton* BitBtn1;        // Cancel (result cancel)

    void FormShow();
    void FormClose();
    // Runs the backup. True when it ended as the user wanted (written, or an
    // existing archive kept on "no"); false after an error, which was shown.
    bool Button1Click();
    void SaveBackupDirectory(const QString& folder);
    // Calls "MakeZip" of the library with `backup`; false (with the reason in
    // `error`) when the library or its entry is missing.
    bool CallMakeZip(const QString& libraryName, const FloppyBackup& backup, QString* error);

    // The button the dialog was closed with: Yes, No or Cancel.
    platform::ui::Button result() const;

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void done(int r) override;

private:
    bool writeArchive(const QString& target, const QString& dataFolder);
    bool writeFloppy(const QString& target, const QString& dataFolder);
    bool confirmOverwrite(const QString& file);
    void showProgress(bool floppy);
    void hideProgress();
    void pickFolder();

    platform::db::Dataset& m_config;
    platform::db::Connection* m_database;
    QMetaObject::Connection m_edit1Changed;
    bool m_mirrored = false;
    bool m_running = false;
};

// The dialog created at start-up; its destructor clears it.
extern Tf_backup* f_backup;
// Creates f_backup on the main data module's configuration table and connection.
void CreateBackupDialog();
// Shows f_backup (created first when needed) and returns the button it was
// closed with: Yes (backed up), No (no backup) or Cancel.
platform::ui::Button ShowBackupDialog();
// For the main window's close: false when the user cancelled.
bool BackupAllowsClose();

} // namespace ossira5
