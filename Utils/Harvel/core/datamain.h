#pragma once
// The companion's data modules: TDM, made first at start, chooses the
// database alias from ads.ini, connects, opens the language file and owns the
// datasets of the lot register; TDMLife has a connection of its own for the
// statements of the first-run set-up.
#include "db/datamodule.h"
#include "shell/inifile.h"

#include <QString>
#include <QVariantList>
#include <memory>

namespace harvel {

// The alias in use, "Ossira5" or "Ossira4" (a database of the previous major
// version, which is not encrypted).
extern QString DbAlias;
// The user locale's three-letter language abbreviation ("DEU", "ENG").
extern QString LangAbbrev;
// The language file in use.
extern QString LangFileName;

// The alias of an ads.ini: "Ossira4" when its [Databases] entry "Ossira5"
// reads "Ossira4", or is missing (as is a missing file); "Ossira5" otherwise.
QString AliasFromAdsIni(const QString& adsIniPath);

// The language file of a program folder: "Lang_<abbreviation>.ini" when it
// exists, else "Lang_ENG.ini" (which need not exist).
QString LanguageFilePath(const QString& programFolder, const QString& abbreviation);

class TDM : public platform::db::DataModule {
public:
    // Runs DataModuleCreate. A failure to connect is kept in ConnectError()
    // (the main window's start reports it); the language file and the
    // password hooks are then left out.
    TDM();
    ~TDM() override;

    platform::db::Connection& AdsConnection;
    platform::db::Query& AdsQuery;
    platform::db::Table& AdsTable1;
    platform::db::Query &qryAFP, &qryHCG, &qryUE3, &qryPAPP, &qryFB, &qryInh;
    platform::db::Table& tbl_OsLots;
    platform::db::Table& tbl_Print_Lots;
    platform::db::Table& tbl_OsMarkers;
    platform::db::Table& tbl_Analyzer;
    platform::db::Table& tbl_Units;
    platform::db::Table& tbl_Units_Master;
    platform::db::Table& tbl_OsConfig;
    platform::db::Table& tbl_CreateUnits;
    platform::db::Table& tbl_CreateRemind;
    platform::db::Table& tbl_OsSDBExportsHist;
    platform::db::Query& qryClearDates;
    platform::db::DataSource &src_OsLots, &src_Print_Lots, &src_OsMarkers, &src_Analyzer, &src_Units,
        &src_Units_Master;
    platform::db::DataSource &srcAFP, &srcHCG, &srcUE3, &srcPAPP, &srcFB, &srcInh;

    // The six queries of the open lot of markers 1 to 6, in that order.
    platform::db::Query* CurrentLotQuery(int markerId);

    const QString& ConnectError() const { return m_connectError; }
    // The database folder: the installation's data, where working files go.
    QString DataFolder() const;

    // A text of the language file; the default when the file, the section or
    // the key is missing.
    QString LangText(const QString& section, const QString& key, const QString& defaultText) const;
    bool LangHasKey(const QString& section, const QString& key) const;

    // A new query on the main connection, without owner and without the password hook.
    std::unique_ptr<platform::db::Query> NewQuery();
    // A new table on the main connection, with the table-password hook on an "Ossira5" database.
    std::unique_ptr<platform::db::Table> NewTable();
    // True when the statement returns a row; the values are bound to its
    // parameters in order. The query is gone afterwards in every case.
    bool QueryHasRows(const QString& sql, const QVariantList& values = {});
    // Gives a query the statement passwords on an "Ossira5" database.
    static void AttachQueryHook(platform::db::Query& query);

private:
    void DataModuleCreate();
    QString m_connectError;
    std::unique_ptr<platform::shell::IniFile> m_langIni;
};

// The set-up's own connection and query.
class TDMLife : public platform::db::DataModule {
public:
    TDMLife();
    ~TDMLife() override;
    platform::db::Connection& AdsConnection;
    platform::db::Query& AdsQuery1;
};

// The program's modules while they live (null otherwise).
extern TDM* DM;
extern TDMLife* DMLife;

// The text of the language file of DM (the default without DM).
QString Lang(const QString& section, const QString& key, const QString& defaultText);

// The connection settings every connection of the program takes: the
// installation's table passwords and database server, the private tables.
void PrepareConnection(platform::db::Connection& connection);

// Runs a statement with bound values (in the order of its parameters) on the
// main connection, with the statement passwords of the suite's database;
// returns the rows it changed.
qint64 ExecuteOnMain(TDM& dm, const QString& sql, const QVariantList& values = {});

} // namespace harvel
