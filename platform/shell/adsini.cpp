/*
 * Looks up one alias in the [Databases] section, reading the ini file anew on each call, and turns
 * its folder into a resolved path.
 */
#include "shell/adsini.h"

#include "shell/inifile.h"
#include "shell/paths.h"

namespace platform::shell {

std::optional<AliasEntry> resolveAlias(const QString& alias, const QString& iniPath, const QString& baseFolder)
{
    const IniFile ini(iniPath);
    const QString entry = ini.readString(QStringLiteral("Databases"), alias);
    // An entry "../data ; L" gives the folder "../data" and the letters "L"; ";L" has an empty
    // folder and gives nothing.
    const qsizetype separator = entry.indexOf(u';');
    const QString folder = (separator < 0 ? entry : entry.first(separator)).trimmed();
    if (folder.isEmpty())
        return std::nullopt;
    const QString letters = separator < 0 ? QString() : entry.sliced(separator + 1).trimmed();
    return AliasEntry{baseFolder.isEmpty() ? resolveProgramRelative(folder) : resolveRelativeTo(folder, baseFolder),
                      letters};
}

QString defaultAdsIniPath()
{
    return programFolder() + QStringLiteral("/ads.ini");
}

} // namespace platform::shell
