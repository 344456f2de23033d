#pragma once
// The default folder of a backup. On a folder installation it is the
// configuration's Backup/Directory. On a server installation the
// configuration is shared by every workstation while a folder is one
// workstation's own, so each workstation keeps its default in its own
// settings file ([Backup] Directory of tablepasswords.ini), and the shared
// entry is neither read nor written.
#include <QString>

namespace platform::db {
class Dataset;
}

namespace ossira5 {

// The default set for this workstation; empty when none is (the backup then
// offers "backup/" in the program folder). `config` is the data module's
// configuration table, whose connection tells which installation it is.
QString ReadBackupDirectory(platform::db::Dataset& config);
// The folder the backup offers this workstation: its default, else
// "backup/" in the program folder. Throws as ReadBackupDirectory.
QString BackupFolderOffered(platform::db::Dataset& config);
// Stores `folder` as this workstation's default. Throws DbError (the
// configuration), or an exception naming the settings file (which cannot be
// written, or cannot hold a letter outside Windows-1252).
void SaveBackupDirectory(platform::db::Dataset& config, const QString& folder);

} // namespace ossira5
