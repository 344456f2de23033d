#pragma once
// The one entry of Harvel's main window into the shared-database export:
// its Export, View Exported Data and Historical Export buttons call
// SharedExportButtonClicked with the button and the host below.
#include "handoff.h"
#include "sdbexport.h"

#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace harvel {

struct TSharedExportHost {
    QWidget* Window = nullptr;                      // the main window: parent of the dialogs, disabled while exporting
    platform::db::Connection* Connection = nullptr; // Harvel's AdsConnection
    QString ProgramFolder;                          // ExportTemp and Harvel.config lie here
    QString InstallationSettingsPath;               // tablepasswords.ini beside the program ([SharedDatabase])
    QString SupportMailAddress;                     // OsConfig General/SupportMailAddress: the export mail's recipient
    bool ExportAllFlag = false;                     // OsConfig ImportExport/ExportAll
    bool ExportCodesFlag = false;                   // OsConfig ImportExport/ExportPatientCodeAndSampleCode
    bool NoSharedDbId = false;                      // OsParam has no SharedDB_ID value
    QString ExportFileName;                         // ExportFileNameFor(SharedDB_ID, the day the window was made)
    QString ExportFolderSetting;                    // OsConfig ImportExport/ExportFolder (GetExportFolder)
    LangText Lang;                                  // the language file (section, key, default)
    TransText Trans;                                // the translation (text id, default)
    QueryPreparer PrepareQuery;                     // statement passwords (SetStatementPasswords)
    QueryPreparer PrepareParamQuery;                // the parameter table's password (SetParamStatementPassword)
    TConfig* Config = nullptr;                      // loaded at start (LoadConfig of ConfigFilePath)
    TLastExport* LastExport = nullptr;              // kept for the whole run
    std::function<void()> ResetReminder;            // empty: ResetReminderCounter on the connection
    std::function<void()> ExportAttempted;          // sets the main window's ExportAttempted
    // The main window's controls.
    QPointer<QAbstractButton> ViewButton;           // BViewExportedData
    QPointer<QAbstractButton> ExportButton;         // bExport
    QPointer<QLabel> InfoLabel;                     // lbInfo1
    QPointer<QLabel> MessagePanel;                  // PanelMsg
};

enum class TSharedExportButton { Export, ViewExportedData, HistoricalExport };

// Export: the regular export (mode 1) with its progress bar on the message
// panel; View Exported Data: the viewer of the last export; Historical
// Export: the historical-export window, modal. Every failure is shown to the
// user here (the export's own errors with their message alone, others after
// "Export Error:"), nothing is raised.
void SharedExportButtonClicked(TSharedExportButton button, TSharedExportHost& host);

// The export run of the host for a mode, with the hand-off dialog.
TExportRun MakeExportRun(TSharedExportHost& host, int mode, const TExportControls& controls);
// Shows an export failure as the main window does.
void ShowExportFailure(const std::exception& error, const TSharedExportHost& host, QWidget* parent);

} // namespace harvel
