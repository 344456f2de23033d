/*
 * Turns the maintenance file into a RavelinIni that the run works from. ReadRavelinIni tests that
 * the file is there, then who may change it, and only then parses it. The four entry sections go
 * through entryTexts, where one bad entry ends the whole read, so no half-filled result reaches
 * the caller.
 */
#include "ravelinini.h"
#include "ownerfiles.h"

#include "shell/inifile.h"
#include "shell/paths.h"

#include <QFileInfo>
#include <stdexcept>

namespace ravelin {

namespace {
// Keeps the order of the entries. "01=ls" adds its text, while "1=ls" throws, even if the entries
// before it were good.
QStringList entryTexts(const platform::shell::IniFile& ini, const QString& section) {
    QStringList texts;
    for (const auto& entry : ini.readSectionEntries(section)) {
        if (!entry.hasTwoCharacterKey())
            throw std::runtime_error(QStringLiteral("The line \"%1\" of [%2] in %3 has no key of two characters "
                                                    "(write it as 01=... to 99=...). Nothing was run.")
                                         .arg(entry.line, section, ini.path())
                                         .toStdString());
        texts << entry.text;
    }
    return texts;
}
} // namespace

QString RavelinIniPath(const QString& folder) {
    return platform::shell::withTrailingSeparator(folder) + QStringLiteral("Ravelin.INI");
}

QString ReadCaption(const QString& path) {
    return platform::shell::IniFile(path).readString("General", "Caption", QStringLiteral("OSSIRA"));
}

RavelinIni ReadRavelinIni(const QString& path) {
    // isFile is false for a folder of that name as well as for a missing file.
    if (!QFileInfo(path).isFile())
        throw std::runtime_error(
            QStringLiteral("The maintenance file %1 does not exist. Nothing was run.").arg(path).toStdString());
    RequireWritableByOwnerOnly(path, QStringLiteral("The maintenance file"));
    const platform::shell::IniFile ini(path);
    RavelinIni r;
    r.path = path;
    r.dbAlias = ini.readString("General", "DBAlias", QStringLiteral("Ossira5"));
    r.sql2Path = ini.readString("General", "SQL2Path");
    r.batch = entryTexts(ini, "Batch");
    r.sql = entryTexts(ini, "SQL");
    r.sql2 = entryTexts(ini, "SQL2");
    r.finalMessage = entryTexts(ini, "FinalMessage");
    return r;
}

} // namespace ravelin
