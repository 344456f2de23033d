/*
 * Settles which folder holds the database and records where that answer came from, so that the
 * run's log can show it.
 */
#include "databasefolder.h"

#include "shell/adsini.h"
#include "shell/paths.h"

namespace ravelin {

DatabaseFolder FindDatabaseFolder(const QString& installationFolder, const QString& alias) {
    using namespace platform::shell;
    const QString adsIni = withTrailingSeparator(installationFolder) + QStringLiteral("ads.ini");
    if (const auto entry = resolveAlias(alias, adsIni, installationFolder))
        return {withTrailingSeparator(entry->folder), QStringLiteral("the alias %1 in %2").arg(alias, adsIni)};
    // Reached only when resolveAlias returned no entry; the origin text names the alias that was
    // looked for.
    return {withTrailingSeparator(resolveRelativeTo(QStringLiteral("./db"), installationFolder)),
            QStringLiteral("the default folder: %1 has no alias %2").arg(adsIni, alias)};
}

} // namespace ravelin
