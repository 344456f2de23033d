// The main window's three export buttons on the shared-database export: the
// host the export works with, made of the data module, the run's settings
// and the main window's controls.
#include "exportentry.h"

#include "core/datamain.h"
#include "core/harvelglobals.h"
#include "core/startup.h"

#include "windows/sharedexportentry.h"

#include "core/settingscatalog.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "shell/paths.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QFileInfo>
#include <memory>

namespace harvel {

namespace {

// The hand-off's configuration file, read once a run; a missing file gives
// the defaults, one that cannot be read is reported and gives them too.
TConfig& RunConfig() {
    static std::unique_ptr<TConfig> config;
    if (!config) {
        config = std::make_unique<TConfig>();
        const QString path = ConfigFilePath(platform::shell::programFolder());
        if (QFileInfo::exists(path)) {
            try {
                LoadConfig(path, *config);
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("read the export settings %1: %2; the defaults apply")
                                            .arg(path, QString::fromLocal8Bit(e.what()));
                config = std::make_unique<TConfig>();
            }
        }
    }
    return *config;
}

// The last export of this run, for the viewer.
TLastExport& RunLastExport() {
    static TLastExport last;
    return last;
}

} // namespace

void RunSharedDbExportFromMenu(SharedDbExportAction action, TDM& dm, const SharedDbExportControls& controls) {
    TSharedExportHost host;
    host.Window = controls.window;
    host.Connection = &dm.AdsConnection;
    host.ProgramFolder = platform::shell::programFolder();
    host.InstallationSettingsPath = ossira5::DefaultTablePasswordConfigPath();
    host.SupportMailAddress = ConfigText(dm, ossira5::cfg::SupportMailAddress).trimmed();
    host.ExportAllFlag = ExportAllFlag;
    host.ExportCodesFlag = ExportCodesFlag;
    host.NoSharedDbId = NoSharedDbId;
    host.ExportFileName = ExportFileName;
    host.ExportFolderSetting = controls.exportFolder;
    host.Lang = [&dm](const QString& section, const QString& key, const QString& defaultText) {
        return dm.LangText(section, key, defaultText);
    };
    host.Trans = [](int id, const QString& defaultText) {
        const QString t = ossira5::GetText(id, defaultText);
        return t.startsWith(QLatin1String("##")) ? defaultText : t;
    };
    host.PrepareQuery = [](platform::db::Query& q) { ossira5::SetStatementPasswords(q); };
    host.PrepareParamQuery = [](platform::db::Query& q) { ossira5::SetParamStatementPassword(q); };
    host.Config = &RunConfig();
    host.LastExport = &RunLastExport();
    host.ExportAttempted = [] { ExportAttempted = true; };
    host.ViewButton = controls.viewExportedData;
    host.ExportButton = controls.exportButton;
    host.InfoLabel = controls.info;
    host.MessagePanel = controls.messagePanel;
    const TSharedExportButton button = action == SharedDbExportAction::Export ? TSharedExportButton::Export
                                       : action == SharedDbExportAction::ViewLastExport
                                           ? TSharedExportButton::ViewExportedData
                                           : TSharedExportButton::HistoricalExport;
    if (button == TSharedExportButton::HistoricalExport)
        ExportAttempted = true;
    SharedExportButtonClicked(button, host);
}

} // namespace harvel
