/*
 * Keeps the default backup folder in one of two stores, the configuration table or a local
 * settings file. One check of the table's connection steers both reading and saving, so a saved
 * folder is read back from the same store. When the read yields nothing, the folder offered is
 * built from the program folder instead.
 */
#include "backupfolder.h"

#include "config.h"
#include "settingscatalog.h"
#include "sharedfiles.h"
#include "tablepasswordconfig.h"

#include "db/dataset.h"
#include "shell/inifile.h"
#include "shell/paths.h"

namespace ossira5 {

namespace {

bool sharedConfiguration(platform::db::Dataset& config) {
    // The connection is tested before it is dereferenced; a table without one counts as not shared
    // and uses the table's own entry.
    return config.connection() && SharedFilesInDatabase(*config.connection());
}

// The workstation's own entry in its settings file.
const char* const kSection = "Backup";
const char* const kEntry = "Directory";

} // namespace

QString ReadBackupDirectory(platform::db::Dataset& config) {
    if (sharedConfiguration(config))
        return platform::shell::IniFile(DefaultTablePasswordConfigPath()).readString(kSection, kEntry);
    return ReadConfigString(config, SettingSection(cfg::BackupDirectory), SettingEntry(cfg::BackupDirectory), QString());
}

QString BackupFolderOffered(platform::db::Dataset& config) {
    const QString folder = ReadBackupDirectory(config);
    if (!folder.isEmpty())
        return folder;
    // This fallback is only returned, not stored.
    return platform::shell::withTrailingSeparator(platform::shell::programFolder()) + QStringLiteral("backup/");
}

void SaveBackupDirectory(platform::db::Dataset& config, const QString& folder) {
    if (!sharedConfiguration(config)) {
        WriteConfigString(config, SettingSection(cfg::BackupDirectory), SettingEntry(cfg::BackupDirectory), folder);
        return;
    }
    platform::shell::IniFile ini(DefaultTablePasswordConfigPath());
    ini.writeString(kSection, kEntry, folder);
    ini.saveOwnerOnly();
}

} // namespace ossira5
