#pragma once
// The shared-database export: the flagged patients' records (mode 1) or the
// patients sampled in a date range (mode 2) with the configuration tables of
// the export list, as XML files with their metadata and file list, packed,
// encrypted into a container and handed off by the user. The database is
// read while the export is prepared; only after the hand-off are the date
// clean-ups, the export flags of the rows that were exported, the log rows
// and the date of the last export written, in one short transaction.
// Cancelling or any failure before leaves the database as it was.
#include "exportdata.h"
#include "exporterror.h"
#include "progress.h"

#include "crypto/blockciphers.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace harvel {

// What the export reads of the installation and of the main window.
struct TExportSettings {
    bool ExportAllFlag = false;   // names are exported
    bool ExportCodesFlag = false; // patient and sample codes are exported
    bool NoSharedDbId = false;    // the site has no SharedDB_ID: OsParam is exported
    QString ExportFileName;       // "IN<id>_YYYYMMDD.oxp" or "INParam_YYYYMMDD.oxp"
    QString ExportTempFolder;     // the work folder (private, emptied by every run)
    platform::crypto::RsaKey SharedDbPublicKey;
};

// The container's name for the site id (empty: none) and the day.
QString ExportFileNameFor(const QString& sharedDbId, const QDate& day);

// Kept for the run of the program: the last committed export, for the viewer.
struct TLastExport {
    bool Done = false;
    QByteArray Container;
    QByteArray Key;
};

enum class TFileAction { faNone = 0, faEMail = 1, faSave = 2 };

// What the hand-off did: nothing (closed without an action), or the
// container mailed or saved at Path.
struct THandOffResult {
    TFileAction Action = TFileAction::faNone;
    QString Path;
};
using HandOff = std::function<THandOffResult(const QByteArray& container, const QString& fileName)>;

// Texts of the language file (section, key, English default) and of the
// translation (text id, default).
using LangText = std::function<QString(const QString& section, const QString& key, const QString& defaultText)>;
using TransText = std::function<QString(int id, const QString& defaultText)>;

// The controls of the window that starts the export.
struct TExportControls {
    std::function<void(bool)> SetViewEnabled;
    std::function<void(bool)> SetExportEnabled;
    TextTarget InfoLabel;
    TextTarget MessagePanel;
    // A message the user reads before the hand-off: the texts exported with
    // nearest letters (ReplacedTextsNotice). Empty: not shown.
    TextTarget Notice;
    IProgressBar* ProgressBar = nullptr;
    EventPump ProcessEvents;
};

struct TExportRun {
    platform::db::Connection* Connection = nullptr;
    TExportSettings Settings;
    int Mode = 1;          // 1 regular, 2 historical
    QDate RangeFrom;       // mode 2: the samples from this day
    QDateTime RangeTo;     // up to this moment, both included
    TExportControls Controls;
    LangText Lang;         // empty: the English defaults
    TransText Trans;
    HandOff FileActions;
    QueryPreparer PrepareQuery; // statement passwords; empty: none
    // The parameter table's own password (it is not under the main table
    // password); empty: none.
    QueryPreparer PrepareParamQuery;
    TLastExport* LastExport = nullptr;
};

// The export list of OsSDBExportTables.
struct TExportTableList {
    QStringList WholeTables;       // ExportType 1
    QStringList PregnancyTables;   // ExportType 2
    QStringList RecordTables{QStringLiteral("OsPatient"), QStringLiteral("OsPatPreg"), QStringLiteral("OsRefer")};
};
// A type other than 1 or 2, a name that is not a plain table name, or a
// table the export writes anyway stops with a contract failure.
TExportTableList LoadExportTableList(platform::db::Connection& connection, const QueryPreparer& prepare,
                                     bool withParam);

// The 36 date columns cleaned before an export: dates before 31 December
// 1899 become NULL; the first two for every patient, the others for the
// exported patients only.
struct TClearDateColumn {
    const char* Table;
    const char* Column;
};
const std::vector<TClearDateColumn>& ClearDateColumns();
QStringList ClearDateColumnsOf(const QString& table);
// Runs the 36 statements; `patients` is the condition on OsPatient that
// picks the exported patients (with its parameters).
void ClearDates(platform::db::Connection& connection, const QString& patients, const QVariantMap& params,
                const QueryPreparer& prepare);

// One row per file into OsSDBExports (mode 1) or OsSDBExportsHist (mode 2),
// but for the log table's own file.
void LogExport(platform::db::Connection& connection, const TFileInfoList& files, int mode, double exportDate,
               const QueryPreparer& prepare);

// The message naming the rows and columns whose texts were exported with
// nearest letters, each row once with its columns; empty for none. `Lang`
// gives the heading (Messages / M40).
QString ReplacedTextsNotice(const std::vector<TReplacedText>& replaced, const LangText& lang);

// The whole run; raises EExportException (or a plain error for the
// once-a-day rule) and leaves everything as it was then. A regular run
// claims its day for every workstation on the database before it checks it,
// and keeps the claim through the hand-off to the end of the transaction that
// logs the export: a second regular run of the day, also one started while
// the first one's hand-off is open, is refused with M32. The claim ends with
// the run however it ends (and with its process or server session).
Owned<TExportReport> RunSharedDbExport(const TExportRun& run);

} // namespace harvel
