/*
 * Sets up the database connections of the program and the datasets, language texts and password
 * hooks that depend on them. TDM comes first: it picks DbAlias, which PrepareConnection and the
 * encryption checks then read, and its connection serves the free helpers and the queries and
 * tables made on request. TDMLife prepares a second connection with the same alias. Both publish
 * themselves through a global pointer, and Lang falls back to default texts while DM is null.
 */
#include "datamain.h"

#include "core/languagelocale.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "db/query.h"

#include "shell/adsini.h"
#include "shell/paths.h"

#include <QDir>
#include <QFileInfo>

namespace harvel {

using namespace platform::db;

QString DbAlias = QStringLiteral("Ossira4");
QString LangAbbrev;
QString LangFileName;
TDM* DM = nullptr;
TDMLife* DMLife = nullptr;

namespace {
// Position is the marker number less one. The names must match those given to addQuery in the
// constructor of TDM.
const char* const kCurrentLotQueries[] = {"qryAFP", "qryHCG", "qryUE3", "qryPAPP", "qryFB", "qryInh"};
const char* const kCurrentLotSources[] = {"srcAFP", "srcHCG", "srcUE3", "srcPAPP", "srcFB", "srcInh"};

// Ignores case and reads DbAlias at each call, so the answer is meaningful once DataModuleCreate
// has chosen the alias.
bool isOssira5() { return DbAlias.toUpper() == QLatin1String("OSSIRA5"); }
} // namespace

QString AliasFromAdsIni(const QString& adsIniPath) {
    const platform::shell::IniFile ini(adsIniPath);
    // A missing entry reads as "Ossira4". The comparison below is exact, so an entry of "OSSIRA4"
    // or an empty one selects "Ossira5".
    const QString value = ini.readString(QStringLiteral("Databases"), QStringLiteral("Ossira5"), QStringLiteral("Ossira4"));
    return value == QLatin1String("Ossira4") ? QStringLiteral("Ossira4") : QStringLiteral("Ossira5");
}

QString LanguageFilePath(const QString& programFolder, const QString& abbreviation) {
    const QDir folder(programFolder);
    const QString own = folder.filePath(QStringLiteral("Lang_") + abbreviation + QStringLiteral(".ini"));
    // Without the check for an empty abbreviation, a file named "Lang_.ini" could be taken.
    if (!abbreviation.isEmpty() && QFileInfo(own).isFile())
        return own;
    return folder.filePath(QStringLiteral("Lang_ENG.ini"));
}

// Call it after DbAlias is chosen and before connect. Until TDM has run, DbAlias still has its
// initial "Ossira4".
void PrepareConnection(Connection& connection) {
    connection.setAliasName(DbAlias);
    connection.setPrivateTables({QStringLiteral("OsParam"), QStringLiteral("Users41")});
    const QString settings = ossira5::DefaultTablePasswordConfigPath();
    // A database of the previous major version has no table passwords.
    if (QFileInfo(settings).isFile()) {
        ossira5::SetTablePasswordConfig(ossira5::LoadTablePasswordConfig(settings));
        // Read again for each connection; the run's server stays the same
        // one while its settings do (and is reported once).
        if (const auto server = ossira5::ReadServerSettings(settings); !(server == ossira5::CurrentServerSettings()))
            ossira5::SetServerSettings(server);
        ossira5::UseInstallationServer(connection);
    }
}

// Members are initialised in the order of their declaration, so AdsConnection must stay declared
// before the datasets that take its address, and the datasets before their data sources.
TDM::TDM()
    : AdsConnection(addConnection(QStringLiteral("AdsConnection"))),
      AdsQuery(addQuery(QStringLiteral("AdsQuery"), &AdsConnection)),
      AdsTable1(addTable(QStringLiteral("AdsTable1"), &AdsConnection, {})),
      qryAFP(addQuery("qryAFP", &AdsConnection)), qryHCG(addQuery("qryHCG", &AdsConnection)),
      qryUE3(addQuery("qryUE3", &AdsConnection)), qryPAPP(addQuery("qryPAPP", &AdsConnection)),
      qryFB(addQuery("qryFB", &AdsConnection)), qryInh(addQuery("qryInh", &AdsConnection)),
      tbl_OsLots(addTable("tbl_OsLots", &AdsConnection, "OsLOTs.adt")),
      tbl_Print_Lots(addTable("tbl_Print_Lots", &AdsConnection, "OsLOTs.adt")),
      tbl_OsMarkers(addTable("tbl_OsMarkers", &AdsConnection, "OsMarkers")),
      tbl_Analyzer(addTable("tbl_Analyzer", &AdsConnection, "Analyzer.adt")),
      tbl_Units(addTable("tbl_Units", &AdsConnection, "SDBUnits.adt")),
      tbl_Units_Master(addTable("tbl_Units_Master", &AdsConnection, "SDBUnits.adt")),
      tbl_OsConfig(addTable("tbl_OsConfig", &AdsConnection, "OsConfig")),
      tbl_CreateUnits(addTable("tbl_CreateUnits", &AdsConnection, "SDBUnits")),
      tbl_CreateRemind(addTable("tbl_CreateRemind", &AdsConnection, "SDBRemind")),
      tbl_OsSDBExportsHist(addTable("tbl_OsSDBExportsHist", &AdsConnection, "OsSDBExportsHist")),
      qryClearDates(addQuery("qryClearDates", &AdsConnection)),
      src_OsLots(addDataSource("src_OsLots", &tbl_OsLots)),
      // The printout lists the lots as the grid shows them.
      src_Print_Lots(addDataSource("src_Print_Lots", &tbl_OsLots)),
      src_OsMarkers(addDataSource("src_OsMarkers", &tbl_OsMarkers)),
      src_Analyzer(addDataSource("src_Analyzer", &tbl_Analyzer)), src_Units(addDataSource("src_Units", &tbl_Units)),
      src_Units_Master(addDataSource("src_Units_Master", &tbl_Units_Master)),
      srcAFP(addDataSource("srcAFP", &qryAFP)), srcHCG(addDataSource("srcHCG", &qryHCG)),
      srcUE3(addDataSource("srcUE3", &qryUE3)), srcPAPP(addDataSource("srcPAPP", &qryPAPP)),
      srcFB(addDataSource("srcFB", &qryFB)), srcInh(addDataSource("srcInh", &qryInh)) {
    // Each query finds the lot of one marker that has no end date yet. Number 3, for example, goes
    // to qryUE3 with "Marker_ID=3".
    for (int n = 1; n <= 6; ++n)
        CurrentLotQuery(n)->setSql(QStringLiteral("SELECT Marker_ID,  Marker, StartDate, LOTNumber, Instrument, Unit FROM OsLots\n"
                                                  "WHERE Marker_ID=%1 AND EndDate IS NULL")
                                       .arg(n));
    tbl_OsMarkers.setIndexFieldNames(QStringLiteral("Marker_ID"));
    tbl_OsMarkers.setFilter(QStringLiteral("SDBList=true"));
    tbl_Units.setIndexFieldNames(QStringLiteral("Marker_ID"));
    tbl_Units_Master.setIndexFieldNames(QStringLiteral("Marker_ID"));
    // This second table on the units follows the marker of the current lot row. The lookups below
    // use tbl_Units, which has no such link, so that rows of other markers find their unit too.
    tbl_Units_Master.setMasterSource(&src_OsLots, QStringLiteral("Marker_ID"));
    // Both lot tables get the same lookup fields. Each pairs the key in the lot row with the key
    // in the looked-up table and shows the last field named.
    for (Table* lots : {&tbl_OsLots, &tbl_Print_Lots}) {
        lots->addLookupField(QStringLiteral("LookupInstrument"), FieldType::FixedText, 30, QStringLiteral("Instrument"),
                             &tbl_Analyzer, QStringLiteral("Name"), QStringLiteral("Name"));
        lots->addLookupField(QStringLiteral("LookupUnits"), FieldType::FixedText, 20, QStringLiteral("Unit"), &tbl_Units,
                             QStringLiteral("Unit"), QStringLiteral("Unit"));
        // A two-part key: the number and the name of the marker must both match a row of
        // tbl_OsMarkers.
        lots->addLookupField(QStringLiteral("Lookupmarker"), FieldType::FixedText, 40, QStringLiteral("Marker_ID;Marker"),
                             &tbl_OsMarkers, QStringLiteral("Marker_ID;Parameter"), QStringLiteral("Parameter"));
    }
    // Set before connecting, so the module can be reached through DM even when the connection
    // fails and ConnectError holds the reason.
    DM = this;
    DataModuleCreate();
}

TDM::~TDM() {
    // A module that DM no longer points to must not clear the pointer of its successor.
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate() {
    // The alias comes first: the password layer, PrepareConnection and isOssira5 below all depend
    // on it.
    DbAlias = AliasFromAdsIni(platform::shell::defaultAdsIniPath());
    ossira5::SetPasswordLayerVariant(ossira5::PasswordLayerVariant::Harvel);
    ossira5::SetPasswordLayerAlias(DbAlias);
    try {
        // Closed before its alias and private tables are set, then opened with the new settings.
        AdsConnection.disconnect();
        PrepareConnection(AdsConnection);
        AdsConnection.connect();
    } catch (const std::exception& e) {
        m_connectError = QString::fromLocal8Bit(e.what());
        // The constructor still completes. m_langIni stays null, so LangText gives the default
        // texts and LangHasKey answers false.
        return;
    }
    // On the local folder in place of the server: said as the main program says it.
    ossira5::ReportServerFallback(AdsConnection);
    LangAbbrev = ossira5::SystemLanguageAbbreviation();
    LangFileName = LanguageFilePath(platform::shell::programFolder(), LangAbbrev);
    m_langIni = std::make_unique<platform::shell::IniFile>(LangFileName);
    if (isOssira5()) {
        // The parameter table takes the second password (see the start of the main window).
        ossira5::AttachPasswordHandlers(*this, {QStringLiteral("AdsTable1")});
        // Assigned after AttachPasswordHandlers, so this is the handler that stays in force for
        // AdsTable1.
        AdsTable1.afterOpen = ossira5::SecondPasswordAfterOpen;
    }
}

// Turns the marker number into an index, 1 to 0 and 6 to 5; a number outside 1 to 6 gives null.
Query* TDM::CurrentLotQuery(int markerId) {
    if (markerId < 1 || markerId > 6)
        return nullptr;
    return findQuery(QLatin1String(kCurrentLotQueries[markerId - 1]));
}

QString TDM::DataFolder() const { return AdsConnection.folder(); }

QString TDM::LangText(const QString& section, const QString& key, const QString& defaultText) const {
    return m_langIni ? m_langIni->readString(section, key, defaultText) : defaultText;
}

// Tells a missing key from one whose text happens to equal the default, which LangText cannot.
bool TDM::LangHasKey(const QString& section, const QString& key) const {
    return m_langIni && m_langIni->hasKey(section, key);
}

// The query refers to the connection of this module, so the caller must destroy it before the
// module goes.
std::unique_ptr<Query> TDM::NewQuery() { return std::make_unique<Query>(&AdsConnection, QStringLiteral("NewQuery")); }

std::unique_ptr<Table> TDM::NewTable() {
    auto table = std::make_unique<Table>(&AdsConnection, QStringLiteral("NewTable"));
    // The hook is in place before the caller can open the table; the alias at this moment decides
    // whether it is set.
    if (isOssira5())
        table->afterOpen = ossira5::TableAfterOpenEncryption;
    return table;
}

// The hook acts when the query opens, so attach it before open. ExecuteOnMain uses execSql and
// sets the passwords directly instead.
void TDM::AttachQueryHook(Query& query) {
    if (isOssira5())
        query.beforeOpen = ossira5::EnableQueryEncryption;
}

bool TDM::QueryHasRows(const QString& sql, const QVariantList& values) {
    auto query = NewQuery();
    query->setSql(sql);
    const QStringList names = query->paramNames();
    // Stops at the shorter list: with three values and two parameters the third value is ignored,
    // and a parameter without a value stays unbound.
    for (int i = 0; i < values.size() && i < names.size(); ++i)
        query->setParam(names[i], values[i]);
    AttachQueryHook(*query);
    query->open();
    return !query->isEmpty();
}

// Relies on TDM having chosen DbAlias. Unlike TDM it catches nothing, so a failed connection
// reaches the caller as an exception.
TDMLife::TDMLife()
    : AdsConnection(addConnection(QStringLiteral("AdsConnection"))),
      AdsQuery1(addQuery(QStringLiteral("AdsQuery1"), &AdsConnection)) {
    DMLife = this;
    AdsConnection.disconnect();
    PrepareConnection(AdsConnection);
    AdsConnection.connect();
    ossira5::ReportServerFallback(AdsConnection);
}

TDMLife::~TDMLife() {
    if (DMLife == this)
        DMLife = nullptr;
}

QString Lang(const QString& section, const QString& key, const QString& defaultText) {
    return DM ? DM->LangText(section, key, defaultText) : defaultText;
}

qint64 ExecuteOnMain(TDM& dm, const QString& sql, const QVariantList& values) {
    // The statement must be set before its parameter names can be read, and there must be at least
    // as many parameters as values. The passwords go on last, just before the statement runs.
    auto q = dm.NewQuery();
    q->setSql(sql);
    const QStringList names = q->paramNames();
    for (int i = 0; i < values.size(); ++i)
        q->setParam(names.at(i), values[i]);
    if (DbAlias.toUpper() == QLatin1String("OSSIRA5"))
        ossira5::SetStatementPasswords(*q);
    return q->execSql();
}

} // namespace harvel
