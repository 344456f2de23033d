#pragma once
// The one entry of the shared-database export from the main window: its
// three buttons (Export, View Exported Data, Historical Export) call it.
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace harvel {

class TDM;

enum class SharedDbExportAction {
    Export,           // the monthly export (ExportMode 1)
    ViewLastExport,   // the viewer of this run's last export
    HistoricalExport, // the historical export (ExportMode 2)
};

// The main window's controls the export works with.
struct SharedDbExportControls {
    QWidget* window = nullptr;            // the main window (disabled while the export runs)
    QAbstractButton* exportButton = nullptr;   // bExport: disabled once the export's data are written
    QAbstractButton* viewExportedData = nullptr; // BViewExportedData: enabled once an export of this run succeeded
    QLabel* info = nullptr;               // lbInfo1: the export's information text
    QLabel* messagePanel = nullptr;       // PanelMsg: the export's progress and messages
    QString exportFolder;                 // OsConfig ImportExport/ExportFolder (GetExportFolder)
};

// Runs the action on the data module's connection (DM->AdsConnection) with
// the main window's settings (ExportFileName, NoSharedDbId, ExportAllFlag,
// ExportCodesFlag, ExportMode of core/globals.h; the data folder
// DM->DataFolder() for working files). Shows its own messages.
void RunSharedDbExportFromMenu(SharedDbExportAction action, TDM& dm, const SharedDbExportControls& controls);

} // namespace harvel
