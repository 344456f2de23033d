// What the backup archives: the file list and the names of the archive.
#include "backup.h"
#include "core/fileutils.h"
#include "core/tablepasswordconfig.h"
#include "core/translation.h"

#include "archive/zipwriter.h"
#include "db/connection.h"
#include "shell/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace ossira5 {

namespace {

// The order here is the order in which these files enter the backup list.
const char* const kProgramFiles[] = {"ads.ini", "changes.log", "sqlrun.txt"};

// The work folders of the database copies, in the temporary folder.
const char* const kCopyPrefix = "ossira5-backup-";

// Brings a path to one form, so that two spellings of the same place compare equal, with links and
// ".." resolved. canonicalFilePath is empty for a path that does not exist; the cleaned absolute
// path is used then.
QString cleanFolder(const QString& folder) {
    const QFileInfo fi(folder);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

} // namespace

// With the program in "/opt/app", "/opt/app/Data/tables.db" is stored as "Data/tables.db". With
// the data folder "/srv/Data" outside it, "/srv/Data/reports/a.txt" becomes "Data/reports/a.txt".
QString BackupStoredName(const QString& programFolder, const QString& dataFolder, const QString& file) {
    const QString path = cleanFolder(file);
    const QString program = cleanFolder(programFolder);
    // The slash belongs to the comparison: without it "/opt/app2/x" would pass as a file of
    // "/opt/app".
    if (path.startsWith(program + u'/'))
        return path.mid(program.size() + 1);
    // A data folder outside the installation is kept under its own name.
    const QString data = cleanFolder(dataFolder);
    if (path.startsWith(data + u'/'))
        return QFileInfo(data).fileName() + path.mid(data.size());
    // A file below neither folder keeps just its bare name.
    return QFileInfo(path).fileName();
}

QString BackupKeepSettingsNote() {
    return QStringLiteral("\n\nThe backup does not hold the table-password settings %1. Keep a copy of that file "
                          "in a safe place apart from the backup: without it the backed-up database cannot be read.")
        .arg(DefaultTablePasswordConfigPath());
}

QString BackupServerDumpNote() {
    return QStringLiteral("\n\nThe backup holds the server database as a dump of its tables: the server's restore "
                          "tool (pg_restore) reads the patients' data from it without any key or password. Keep the "
                          "backup as safely as the database itself, where only those who may see the patients' data "
                          "can reach it.");
}

QString BackupFinishedText(bool serverDump) {
    return GetText(340104, "Backup successfully finished.") +
           (serverDump ? BackupServerDumpNote() : BackupKeepSettingsNote());
}

int RemoveBackupLeftovers(const QString& backupFolder) {
    int removed = platform::shell::RemoveAbandonedWorkFolders(QDir::tempPath(), QLatin1String(kCopyPrefix));
    // An unset folder or one that does not exist is passed over, so only the temporary folder is
    // cleaned then.
    if (!backupFolder.isEmpty() && QFileInfo(backupFolder).isDir())
        removed += platform::archive::ZipWriter::RemoveAbandonedWrites(backupFolder);
    return removed;
}

BackupResult WriteBackupArchive(const QString& archive, const QString& programFolder, const QString& dataFolder,
                                platform::db::Connection* database, const std::function<void()>& beforeCopy,
                                const std::function<void(const platform::archive::ZipProgress&)>& onProgress) {
    // The copies hold every patient: in a folder of this user only, which a
    // killed backup leaves to the next one (or the next start) to remove.
    platform::shell::PrivateWorkFolder copyFolder(QDir::tempPath(), QLatin1String(kCopyPrefix));
    platform::db::BackupCopy copy;
    QString databaseFolder;
    // Without a connection `copy` stays empty, and CollectBackupFiles then lists the data folder's
    // files themselves.
    if (database && database->isConnected()) {
        if (beforeCopy)
            beforeCopy();
        copy = database->engine().backupTo(copyFolder.path());
        databaseFolder = database->folder();
    }
    platform::shell::PausePoint("backup-copied");
    platform::archive::ZipWriter writer(archive);
    // The list can name files inside the work folder, so copyFolder must live until write has
    // finished.
    for (const BackupFile& f : CollectBackupFiles(programFolder, dataFolder, databaseFolder, copy, copyFolder.path()))
        writer.addFile(f.source, f.storedName);
    // Both callbacks have to be in place before write starts. The one for progress holds a
    // reference to onProgress, which is valid because write returns before this function does.
    writer.checkFile = [](const platform::archive::ZipEntry& e) { return !IsHelpFile(e.storedName); };
    writer.onProgress = [&onProgress](const platform::archive::ZipProgress& p) {
        platform::shell::PausePoint("backup-archive");
        if (onProgress)
            onProgress(p);
    };
    BackupResult result;
    result.files = writer.write();
    // A dump is recognised by copies that replace no live file. CollectBackupFiles uses the same
    // test, and the two must stay alike, or the closing message would describe the wrong kind of
    // backup.
    result.serverDump = !copy.files.isEmpty() && copy.liveFiles.isEmpty();
    return result;
}

QString StripTrailingChar(const QString& text, QChar c) {
    // Removes one character only: "a//" becomes "a/", and an empty text stays empty.
    return text.endsWith(c) ? text.chopped(1) : text;
}

QString BackupArchiveName(const QDate& day) {
    // Month and day are padded with zeros, so 5 March 2024 gives OsBackup20240305 and the names
    // sort by date. A second backup on the same day gets the same name, which leads to the
    // overwrite question.
    return QString::asprintf("OsBackup%4.4d%2.2d%2.2d", day.year(), day.month(), day.day());
}

bool IsHelpFile(const QString& path) {
    // Only the last part of the path counts, so a folder with ".chm" in its name does not exclude
    // its files, while "manual.chm.bak" is excluded.
    return QFileInfo(path).fileName().contains(QLatin1String(".chm"), Qt::CaseInsensitive);
}

bool IsFloppyTarget(const QString& target) {
    return target.startsWith(QLatin1String("a:"), Qt::CaseInsensitive);
}

std::vector<BackupFile> CollectBackupFiles(const QString& programFolder, const QString& dataFolder,
                                           const QString& databaseFolder, const platform::db::BackupCopy& copy,
                                           const QString& copyFolder) {
    QStringList files;
    for (const char* name : kProgramFiles)
        FindFiles(files, programFolder, QLatin1String(name));
    // The two counts divide the list into three runs. With 3 program files, 10 data files and 4
    // reports, programFiles is 3 and dataFiles is 13: indexes 0 to 2, 3 to 12 and 13 to 16.
    const int programFiles = static_cast<int>(files.size());
    FindFiles(files, dataFolder, QStringLiteral("*"));
    const int dataFiles = static_cast<int>(files.size());
    FindFiles(files, QDir(dataFolder).filePath(QStringLiteral("reports")), QStringLiteral("*"));

    // A server's dump stands for no file of a folder: it is stored under its own name.
    const bool serverDump = !copy.files.isEmpty() && copy.liveFiles.isEmpty();
    // True only when database files were copied and their folder is the data folder itself. The
    // copies then take the places of their originals; otherwise addCopies appends them as a group.
    const bool databaseHere =
        !serverDump && !copy.files.isEmpty() && cleanFolder(dataFolder) == cleanFolder(databaseFolder);
    const QSet<QString> live(copy.liveFiles.begin(), copy.liveFiles.end());
    const QSet<QString> copied(copy.files.begin(), copy.files.end());
    std::vector<BackupFile> out;
    auto addCopies = [&] {
        if (serverDump) {
            for (const QString& name : copy.files)
                out.push_back({QDir(copyFolder).filePath(name), name});
            return;
        }
        for (const QString& name : copy.files)
            out.push_back({QDir(copyFolder).filePath(name),
                           BackupStoredName(programFolder, databaseFolder, QDir(databaseFolder).filePath(name))});
    };
    for (int i = 0; i < files.size(); ++i) {
        const QString& f = files[i];
        // This is the first report file, so the copies land between the data files and the
        // reports.
        if (i == dataFiles && !databaseHere)
            addCopies(); // the database lies elsewhere: its copies follow the data folder
        const QString name = QFileInfo(f).fileName();
        // The index limits confine the replacement to the data folder's run: a report or program
        // file that shares a name with a database file is still archived as it is.
        if (databaseHere && i >= programFiles && i < dataFiles && live.contains(name)) {
            // A live file without a copy is left out altogether and not read while the database is
            // open.
            if (copied.contains(name))
                out.push_back({QDir(copyFolder).filePath(name), BackupStoredName(programFolder, dataFolder, f)});
            continue;
        }
        out.push_back({f, BackupStoredName(programFolder, dataFolder, f)});
    }
    // Without reports the loop never reaches index dataFiles, so the copies are added here. The
    // two places exclude each other, and the copies enter the list once.
    if (dataFiles == files.size() && !databaseHere)
        addCopies();
    return out;
}

} // namespace ossira5
