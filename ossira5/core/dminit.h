#pragma once
// The start-up data module: opens the database by alias before the main data
// module exists, checks and converts the stored structure version, encrypts
// the tables at the first start after an installation, answers the language
// questions of the start-up and runs the one-time restructure statements.
#include "db/datamodule.h"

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
void CheckDatabaseVersion(TdmInit& dm, const QString& versionText);
void DeleteIndexFiles(TdmInit& dm);
void DeleteFilesByMask(const QString& folder, const QString& mask);
void RunDatabaseConverter(TdmInit& dm, int storedVersion);
// What shows the restructure's progress (the start-up's RestructureWindow).
class RestructureProgress {
public:
    virtual ~RestructureProgress() = default;
    virtual void setLines(const QStringList& lines) = 0;
    virtual void setMaximum(int max) = 0;
    virtual void step() = 0;
};
using RestructureProgressFactory = std::function<std::unique_ptr<RestructureProgress>()>;

// `languageTablesCopied`: the language initialisation copied language tables in this start.
// `showProgress` opens the progress window when the script runs (none when empty).
void RunRestructureScript(TdmInit& dm, bool languageTablesCopied, const RestructureProgressFactory& showProgress = {});

QString ReadLanguageSetting(TdmInit& dm);
QString ReadPreviousLanguage(TdmInit& dm);
void WriteLanguageSetting(TdmInit& dm, const QString& abbreviation);
void SetBackupDirectory(TdmInit& dm);

// The entry point the database converter library exports (C linkage):
//   extern "C" void Update(std::int32_t storedStructureVersion);
using ConverterUpdateFn = void(std::int32_t);

} // namespace ossira5
