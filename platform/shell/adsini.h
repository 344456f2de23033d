#pragma once

#include <QString>

#include <optional>

namespace platform::shell {

// One database alias of ads.ini: the data folder and the server types.
struct AliasEntry {
    QString folder;      // resolved with resolveProgramRelative()
    QString serverTypes; // the letters after ";" as written, e.g. "L" (local), "R" (remote)
};

// The entry named after `alias` in the [Databases] section of the ini file
// at `iniPath`, written as "<folder>;<letters>" (the folder ends at the first
// ";"; without one the whole value is the folder and there are no letters).
// Nothing when the file, the entry or its folder is missing. Throws
// std::runtime_error when the file exists but cannot be read. A folder
// relative to "." is resolved against `baseFolder` (empty: the program folder).
std::optional<AliasEntry> resolveAlias(const QString& alias, const QString& iniPath,
                                       const QString& baseFolder = {});

// ads.ini in the program folder.
QString defaultAdsIniPath();

} // namespace platform::shell
