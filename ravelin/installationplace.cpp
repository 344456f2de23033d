/*
 * Works out the installation folder and the batch timeout for a run. The program's own folder and
 * the default timeout stand unless the settings file beside the program overrides them, and that
 * file's owner and mode are checked before a value is read from it. A bad value throws instead of
 * falling back to the default.
 */
#include "installationplace.h"
#include "ownerfiles.h"

#include "shell/inifile.h"
#include "shell/paths.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace ravelin {

namespace {
const char* kSection = "Ravelin";

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }
} // namespace

InstallationPlace LocateInstallation(const QString& programFolder) {
    InstallationPlace place;
    place.folder = QDir::cleanPath(programFolder);
    const QString settingsPath = platform::shell::withTrailingSeparator(place.folder) + "tablepasswords.ini";
    QString origin = QStringLiteral("the program's own folder");
    if (QFileInfo::exists(settingsPath)) {
        RequireWritableByOwnerOnly(settingsPath, QStringLiteral("The settings file"));
        const platform::shell::IniFile ini(settingsPath);
        QString folder = ini.readString(kSection, "InstallationFolder").trimmed();
        // Backslashes are turned before the test for an absolute path: "\opt\oss" becomes
        // "/opt/oss" and passes, while "oss\main" becomes "oss/main" and throws.
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!folder.isEmpty()) {
            if (!QDir::isAbsolutePath(folder))
                fail(QStringLiteral("[Ravelin] InstallationFolder in %1 must be an absolute folder, not \"%2\".")
                         .arg(settingsPath, folder));
            place.folder = QDir::cleanPath(folder);
            origin = QStringLiteral("[Ravelin] InstallationFolder in %1").arg(settingsPath);
        }
        const QString timeout = ini.readString(kSection, "BatchTimeoutSeconds").trimmed();
        if (!timeout.isEmpty()) {
            // toInt gives 0 for text such as "5m", so ok tells a bad number from a real one; "0"
            // parses but fails the range test.
            bool ok = false;
            place.batchTimeoutSeconds = timeout.toInt(&ok);
            if (!ok || place.batchTimeoutSeconds < 1 || place.batchTimeoutSeconds > 86400)
                fail(QStringLiteral("[Ravelin] BatchTimeoutSeconds in %1 must be a whole number from 1 to 86400, "
                                    "not \"%2\".")
                         .arg(settingsPath, timeout));
        }
    }
    // The default folder is tested too; origin tells the reader which setting the folder came
    // from.
    if (!QFileInfo(place.folder).isDir())
        fail(QStringLiteral("The installation folder %1 (%2) does not exist.").arg(place.folder, origin));
    return place;
}

} // namespace ravelin
