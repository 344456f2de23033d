#pragma once
// The start-up data module: opens the database by alias before the main data
// module exists, checks and converts the stored structure version, encrypts
// the tables at the first start after an installation, answers the language
// questions of the start-up and runs the one-time restructure statements.
#include "db/datamodule.h"
#include "db/dberror.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

namespace ossira5 {

class TdmInit : public platform::db::DataModule {
public:
    // The create handler: builds the components, gives every table and query
    // its password handler and connects (alias "Ossira5" unless a folder is
    // given). Throws the connection's error when the database cannot be opened.
    explicit TdmInit(const QString& connectPath = {}, const QString& adsIniPath = {});

    platform::db::Connection& OssiraConnection;
    platform::db::Query& qryInit;
    platform::db::Query& qryPrevLang;
    platform::db::Query& qryUpdateConfig;
    platform::db::Query& q_Reindex;
    platform::db::Query& q_SP2;
    platform::db::Table& AdsTable1;

    // Shows a message to the user (the start-up binds it to the dialog service).
    std::function<void(const QString&)> showMessage;
    void report(const QString& text) const;
};

// The first-start marker beside the program.
QString FirstStartMarkerPath();
// Ravelin.INI beside the program.
QString RavelinIniPath();

int VersionToInt(const QString& versionText);
std::pair<QString, QString> SplitAtFirstDot(const QString& text);

int ReadLastStructUpdate(TdmInit& dm);

// The start's message when the disk of the database has no space left: the
// files are sound, no restore is needed; what to do.
QString DiskFullAtStartText(const platform::db::DiskFullError& error);

// What shows the progress of a step of the start that restructures the
// database (the start-up's RestructureWindow).
class RestructureProgress {
public:
    virtual ~RestructureProgress() = default;
    virtual void setLines(const QStringList& lines) = 0;
    virtual void setMaximum(int max) = 0;
    virtual void step() = 0;
};
using RestructureProgressFactory = std::function<std::unique_ptr<RestructureProgress>()>;

// After the structure version is read: RewriteOlderDatabaseFiles (with
// `showRewrite`'s window). Then converts an old database, or encrypts the
// tables at the first start (the tables that could not be encrypted are
// reported), then CheckDatabaseEncryption.
void CheckDatabaseVersion(TdmInit& dm, const QString& versionText, const RestructureProgressFactory& showRewrite = {});
// The files of a local database that an earlier version wrote in smaller
// pages are written anew in the engine's pages, once (about 45 s at 1,000,000
// examinations), with the share done in `showProgress`'s window (none when
// empty); the main file's pages tell whether there is work (the second file
// is written before it). While another program has the database open they stay as they are
// (logged) and a later start writes them; any other failure is reported and
// leaves them as they were, to be tried again at the next start.
void RewriteOlderDatabaseFiles(TdmInit& dm, const RestructureProgressFactory& showProgress = {});
// Records in the installation's settings that its database is encrypted, or
// throws std::runtime_error naming the file when the settings record that and
// the database file is plain.
void CheckDatabaseEncryption(TdmInit& dm);
// Rebuilds every index of the data folder, then connects again on the
// folder's path.
void DeleteIndexFiles(TdmInit& dm);
// Rebuilds the indexes of `tables` (those missing or unreadable are skipped).
void RebuildIndexes(TdmInit& dm, const QStringList& tables);
void DeleteFilesByMask(const QString& folder, const QString& mask);
void RunDatabaseConverter(TdmInit& dm, int storedVersion);
// Runs the restructure statements when the first-start marker is there or
// `languageTablesCopied` (the language initialisation copied language tables
// in this start); otherwise does nothing. `showProgress` opens the progress
// window when the script runs (none when empty). The indexes are rebuilt only
// for the tables whose structure the statements changed, or for every table
// when a statement found an index damaged (it then runs once more). Returns
// the tables whose indexes were rebuilt.
QStringList RunRestructureScript(TdmInit& dm, bool languageTablesCopied,
                                 const RestructureProgressFactory& showProgress = {});

QString ReadLanguageSetting(TdmInit& dm);
QString ReadPreviousLanguage(TdmInit& dm);
void WriteLanguageSetting(TdmInit& dm, const QString& abbreviation);
void SetBackupDirectory(TdmInit& dm);

// The entry point the database converter library exports (C linkage):
//   extern "C" void Update(std::int32_t storedStructureVersion);
using ConverterUpdateFn = void(std::int32_t);

} // namespace ossira5
