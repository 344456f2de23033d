#include "benchinstall.h"

#include "core/dminit.h"
#include "core/installation.h"
#include "core/settings.h"
#include "core/translation.h"
#include "rules/rules_wiring.h"

#include "shell/paths.h"

#include <QDir>
#include <QFile>

namespace benchsupport {

void InstallDefaultDatabase(const QString& programFolder, bool withLanguage) {
    using namespace ossira5;
    platform::shell::setProgramFolderForTesting(programFolder);
    qputenv("XDG_DATA_HOME", QDir(programFolder).filePath("home").toUtf8());
    Settings = TConfig{};
    EnsureInstallation();
    {
        TdmInit init; // the first start encrypts the tables
        CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION));
        if (withLanguage)
            InitLanguage(init);
    }
    QFile::remove(FirstStartMarkerPath());
    // The data module the benchmark creates is wired as the program's.
    InstallRecordRules();
}

void UninstallDefaultDatabase() { platform::shell::setProgramFolderForTesting({}); }

} // namespace benchsupport
