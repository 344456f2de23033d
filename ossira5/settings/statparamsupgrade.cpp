/*
 * Upgrades the table OsStatParams in the data folder and in the language folders that hold a
 * database. InstallServicePack2 looks for a guard row, takes a lock, collects the folders and
 * calls UpgradeStatParams for those not yet done, which adds missing columns and then changes the
 * rows in one transaction. The state is kept in OsConfig of the data folder: a mark per finished
 * folder, and a final row that replaces the marks when no folder failed. After a failure the next
 * call therefore repeats just the unfinished folders.
 */
#include "statparamsupgrade.h"

#include "core/dminit.h"
#include "core/languagetables.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/engine.h"
#include "db/query.h"
#include "db/sqliteengine.h"
#include "db/tabledef.h"
#include "shell/privatefiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <memory>
#include <utility>
#include <vector>

namespace ossira5 {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::FieldType;
using platform::db::Query;

namespace {

const QString kTable = QStringLiteral("OsStatParams");

// A row is found by table and field together, and the id goes into its Description_ID. Ids may
// repeat: AgeRisk and AgeRiskT18 share 400136, Refer1 and Refer2 share 400005.
struct TextId {
    const char* table;
    const char* field;
    int id;
};

// The text ids of the known fields in the localised catalogues.
constexpr TextId kTextIds[] = {
    {"OsPatRisks", "BiochemRisk", 400135},  {"OsPatRisks", "AgeRisk", 400136},      {"OsPatRisks", "CombinedRisk", 400137},
    {"OsPatRisks", "BioChemRiskT18", 400138}, {"OsPatRisks", "CombinedRiskT18", 400139}, {"OsPatRisks", "AgeRiskT18", 400136},
    {"OsPatRisks", "NTDRisk", 400086},      {"OsPatRisks", "TripleTest", 400141},   {"OsPatRisks", "DoubleTest", 400142},
    {"OsPatRisks", "UlmIndex", 343049},     {"OsPatRisks", "AFPAge", 400143},       {"OsPatRisks", "HCGAge", 400144},
    {"OsPatRisks", "UE3Age", 400145},       {"OsPatRisks", "FBAge", 400146},        {"OsPatRisks", "PAPPAge", 400147},
    {"OsPatRisks", "InhibinAge", 400148},
    {"OsPatPreg", "AgeSampling", 400149},   {"OsPatPreg", "AgeDelivery", 400150},   {"OsPatPreg", "GASample", 400151},
    {"OsPatPreg", "GAWSample", 400152},     {"OsPatPreg", "GADIWSample", 400153},   {"OsPatPreg", "Weight", 123},
    {"OsPatPreg", "Fetuses", 400087},       {"OsPatPreg", "CycleLength", 5053},     {"OsPatPreg", "Cigarettes", 400155},
    {"OsPatPreg", "PrevPregnancies", 400156}, {"OsPatPreg", "LMPScanDiff", 400158}, {"OsPatPreg", "LMP", 5052},
    {"OsPatPreg", "ConceptionDate", 400353}, {"OsPatPreg", "EDD", 350163},          {"OsPatPreg", "Refer1", 400005},
    {"OsPatPreg", "Refer2", 400005},        {"OsPatPreg", "GAMethod_ID", 400440},   {"OsPatPreg", "ReportDate", 400346},
    {"OsPatPreg", "ReportCount", 400441},   {"OsPatPreg", "Smoking", 343077},       {"OsPatPreg", "IVF", 400256},
    {"OsPatPreg", "Diabetes", 5017},        {"OsPatPreg", "SampleDate", 400130},
    {"OsPatMark", "AFP", 400159},           {"OsPatMark", "AFPMoM", 400160},        {"OsPatMark", "AFPCorrMoM", 400161},
    {"OsPatMark", "HCG", 400162},           {"OsPatMark", "HCGMoM", 400163},        {"OsPatMark", "HCGCorrMoM", 400164},
    {"OsPatMark", "UE3", 400165},           {"OsPatMark", "UE3MoM", 400166},        {"OsPatMark", "UE3CorrMoM", 400167},
    {"OsPatMark", "FB", 400168},            {"OsPatMark", "FBMoM", 400169},         {"OsPatMark", "FBCorrMoM", 400170},
    {"OsPatMark", "PAPP", 400171},          {"OsPatMark", "PAPPMoM", 400172},       {"OsPatMark", "PAPPCorrMoM", 400173},
    {"OsPatMark", "Inhibin", 400174},       {"OsPatMark", "InhibinMoM", 400175},    {"OsPatMark", "InhibinCorrMoM", 400176},
    {"OsPatMark", "KitNameAFP", 400442},
    {"OsPatScan", "GAScan", 400177},        {"OsPatScan", "GAWScan", 400178},       {"OsPatScan", "BPD1Int", 5148},
    {"OsPatScan", "CRL1", 5150},            {"OsPatScan", "Fem1", 400180},          {"OsPatScan", "Abd1", 400181},
    {"OsPatScan", "Abd2", 400182},          {"OsPatScan", "NT1", 400183},           {"OsPatScan", "NT2", 400184},
    {"OsPatScan", "NT3", 400185},           {"OsPatScan", "NTMax", 400186},         {"OsPatScan", "NTCorrMoM", 400187},
    {"OsPatScan", "NTMedian", 400188},      {"OsPatScan", "GABPDScan", 400189},     {"OsPatScan", "GABPDSample", 400190},
    {"OsPatScan", "GACRLScan", 400191},     {"OsPatScan", "GACRLSample", 400192},   {"OsPatScan", "NTDeviation", 400193},
    {"OsPatScan", "ScanDate", 400307},      {"OsPatScan", "BPDDate", 400309},       {"OsPatScan", "CRLDate", 350051},
    {"OsPatScan", "UltraSoner", 400367},
    {"OsPatient", "DOB", 5014},             {"OsPatient", "PatientCode", 5007},     {"OsPatient", "Race_ID", 400119},
};

struct OwnRow {
    const char* field;
    const char* description;
};

// These rows are deleted and inserted afresh in OsPatScan, so that a repeated run leaves one row
// per field. They get no text id, just the description given here.
constexpr OwnRow kOwnTableRows[] = {
    {"GABPDOwnScan", "Gest.age BPD(own) at scan date"},   {"GACRLOWNScan", "Gest.age CRL(own) at scan date"},
    {"GABPDOwnSample", "Gest.age BPD(own) at sample date"}, {"GACRLOWNSample", "Gest.age CRL(own) at sample date"},
    {"CRLDateOwn", "Date of CRL (own table) measurement"}, {"BPDDateOwn", "Date of BPD (own table) measurement"},
};

// Matched by field name alone, whatever the table. statementsPerFolder counts new entries by
// itself through the array's size.
constexpr const char* kExportOff[] = {"UlmIndex",   "Cigarettes", "KitNameAFP", "KitNameHCG",   "KitNumAFP",
                                      "KitNumHCG",  "KitNameuE3", "KitNumuE3",  "KitNamePAPPA", "KitNumPAPPA",
                                      "KitNameFB",  "KitNumFB",   "KitNameInh", "KitNumInh",    "Refer2"};

using Params = std::vector<std::pair<QString, QVariant>>;

class FolderUpgrade {
public:
    FolderUpgrade(Connection& c, UpgradeProgress* progress) : m_query(&c, QStringLiteral("q_SP2")), m_progress(progress) {}

    void run(const QString& sql, const Params& params = {}) {
        m_query.setSql(sql);
        for (const auto& [name, value] : params)
            m_query.setParam(name, value);
        ExecuteWithStatementPasswords(m_query);
        // The step follows the execution, so a statement that throws is not counted; progress may
        // be null.
        if (m_progress)
            m_progress->step();
    }
    // Column names cannot be bound as parameters, so they are put into the text and must be
    // constants of this code; the two values are bound.
    void set(const char* column, const QVariant& value, const char* whereColumn, const char* whereValue) {
        run(QStringLiteral("UPDATE OsStatParams SET %1 = :v WHERE %2 = :w").arg(QLatin1String(column), QLatin1String(whereColumn)),
            {{QStringLiteral("v"), value}, {QStringLiteral("w"), QLatin1String(whereValue)}});
    }

private:
    Query m_query;
    UpgradeProgress* m_progress;
};

// Description_ID has to exist before UpgradeStatParams writes it, so this runs ahead of the
// transaction. A column that is there already is left alone, which lets the upgrade be repeated.
void addMissingColumns(Connection& c) {
    platform::db::Engine& engine = c.engine();
    const platform::db::TableDef def = engine.tableDef(kTable);
    for (const char* column : {"Description_ID", "DescriptionParam_ID"})
        if (!def.column(QLatin1String(column)))
            engine.addColumn(kTable, platform::db::ColumnDef{QLatin1String(column), FieldType::Integer, 0});
}

// The next StatParam_ID for an inserted row, when the column is not filled by the engine.
QVariant nextStatParamId(Connection& c) {
    const platform::db::TableDef def = c.engine().tableDef(kTable);
    const auto* id = def.column(QStringLiteral("StatParam_ID"));
    // A null result tells the caller to leave StatParam_ID out of the insert: the column is
    // missing or the engine numbers it.
    if (!id || id->type == FieldType::AutoInc)
        return {};
    Query q(&c, QStringLiteral("next id"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT MAX(StatParam_ID) AS m FROM OsStatParams"));
    q.open();
    // MAX over an empty table still gives one row, holding null, so numbering starts at 1; with 87
    // as the highest id the result is 88.
    return q.isEmpty() || q.fields().front()->isNull() ? 1 : q.fields().front()->asInteger() + 1;
}

// The figures must follow UpgradeStatParams: 6 updates for the CRL2 and BPD2Int rows, 2 for the
// table name, 12 for six own-table rows deleted and inserted, 1 for the InhibinAge rename, 2 for
// Nasal1 and one per entry of kExportOff. With its 15 entries a folder that is not localised takes
// 38 steps. A statement added there needs its step here, or the progress maximum no longer fits.
int statementsPerFolder(bool localised) {
    return (localised ? static_cast<int>(std::size(kTextIds)) : 0) + 6 + 2 + 12 + 1 + 2 +
           static_cast<int>(std::size(kExportOff));
}

// The presence of the row is the sign; its BoolValue is not looked at, so a row holding false
// counts as well.
bool hasConfigRow(Connection& c, const QString& entry) {
    Query q(&c, QStringLiteral("q_SP2 guard"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT BoolValue FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = :e"));
    q.setParam(QStringLiteral("e"), entry);
    q.open();
    return !q.isEmpty();
}

void addConfigRow(Connection& c, const QString& entry) {
    Query q(&c, QStringLiteral("q_SP2 guard"));
    q.setSql(QStringLiteral("INSERT INTO OsConfig (Section, \"Entry\", UserConfigurable, BoolValue) VALUES ('Startup', :e, 0, :b)"));
    q.setParam(QStringLiteral("e"), entry);
    q.setParam(QStringLiteral("b"), true);
    ExecuteWithStatementPasswords(q);
}

// Gives "SP2 DATA" for the data folder and, for example, "SP2 DEU" for a language.
QString folderMark(const QString& code) {
    return QStringLiteral("SP2 ") + (code.isEmpty() ? QStringLiteral("DATA") : code);
}

} // namespace

const QStringList& StatParamsLanguageFolders() {
    static const QStringList folders{"CHT", "CSY", "DEU", "ELL", "ENG", "ESN", "ETI", "FRA", "HEB", "HRV", "HUN",
                                     "ITA", "LTH", "LVI", "NLB", "PLK", "PTB", "PTG", "ROM", "RUS", "TRK"};
    return folders;
}

// Looks for a code anywhere in the path after its first character, ignoring case: "/data/deu"
// becomes "/DATA/DEU" with a match at 6 and is localised, while "/data/CSY" is not. Only localised
// folders get the text ids of kTextIds.
bool IsLocalisedFolder(const QString& path) {
    const QString upper = path.toUpper();
    for (const char* code : {"DEU", "ESN", "FRA", "ITA", "NLB", "PTG"})
        if (upper.indexOf(QLatin1String(code), 1) > 0)
            return true;
    return false;
}

void UpgradeStatParams(Connection& connection, bool localised, UpgradeProgress* progress) {
    // A folder without the table has nothing to upgrade; the return is a normal one, so the caller
    // marks the folder as finished.
    if (!connection.tableExists(kTable))
        return;
    QCoreApplication::processEvents();
    addMissingColumns(connection);
    connection.inTransaction([&] {
        FolderUpgrade u(connection, progress);
        // The table names are mended before the text ids are given, so that
        // a row filed under the old name gets its id in the first run too
        // (and a second run finds nothing left to change).
        u.set("ParameterTable", QStringLiteral("OsPatRisks"), "ParameterTable", "OsPatRisk");
        // The statement above names the exact spelling, this one also finds other cases such as
        // OSPATRISK. The mended name ends in S and is not matched again.
        u.run(QStringLiteral("UPDATE OsStatParams SET ParameterTable = 'OsPatRisks' WHERE UPPER(ParameterTable) = 'OSPATRISK'"));
        if (localised)
            for (const TextId& t : kTextIds)
                u.run(QStringLiteral("UPDATE OsStatParams SET Description_ID = :id WHERE ParameterTable = :t AND ParameterField = :f"),
                      {{QStringLiteral("id"), t.id},
                       {QStringLiteral("t"), QLatin1String(t.table)},
                       {QStringLiteral("f"), QLatin1String(t.field)}});
        u.set("Description", QStringLiteral("CRL own table"), "ParameterField", "CRL2");
        u.set("ExportEnabled", true, "ParameterField", "CRL2");
        u.set("Description_ID", 400714, "ParameterField", "CRL2");
        u.set("Description", QStringLiteral("BPD own table"), "ParameterField", "BPD2Int");
        u.set("ExportEnabled", true, "ParameterField", "BPD2Int");
        u.set("Description_ID", 400715, "ParameterField", "BPD2Int");
        // This rename must come after the text ids, because kTextIds knows the field as
        // InhibinAge. Once renamed, the row keeps its id, and a later run does not find it under
        // the old name.
        u.set("ParameterField", QStringLiteral("InhAge"), "ParameterField", "InhibinAge");
        const QString insert = QStringLiteral(
            "INSERT INTO OsStatParams (%1ParameterTable, ParameterField, Description, ExportEnabled, Checked, Enabled, "
            "ExportLookupTable, ExportLookupField, ExportLookupKeyField, Description_ID) "
            "VALUES (%2'OsPatScan', :f, :d, :e, :c, :n, :lt, :lf, :lk, :id)");
        // Read before the deletes below, so the new ids lie above those of the rows to be
        // replaced. With 87 as the highest id, the own-table rows get 88 to 93 and Nasal1 gets 94.
        const QVariant firstId = nextStatParamId(connection);
        const QString insertSql = firstId.isNull() ? insert.arg(QString(), QString())
                                                   : insert.arg(QStringLiteral("StatParam_ID, "), QStringLiteral(":sid, "));
        int nextId = firstId.toInt();
        auto recreate = [&](const char* field, const char* description, const QVariant& lookupTable,
                            const QVariant& lookupField, const QVariant& lookupKey, const QVariant& textId) {
            Params p{{QStringLiteral("f"), QLatin1String(field)},
                     {QStringLiteral("d"), QLatin1String(description)},
                     {QStringLiteral("e"), true},
                     {QStringLiteral("c"), false},
                     {QStringLiteral("n"), false},
                     {QStringLiteral("lt"), lookupTable},
                     {QStringLiteral("lf"), lookupField},
                     {QStringLiteral("lk"), lookupKey},
                     {QStringLiteral("id"), textId}};
            if (!firstId.isNull())
                p.push_back({QStringLiteral("sid"), nextId++});
            u.run(insertSql, p);
        };
        for (const OwnRow& r : kOwnTableRows)
            u.run(QStringLiteral("DELETE FROM OsStatParams WHERE ParameterTable = 'OsPatScan' AND ParameterField = :f"),
                  {{QStringLiteral("f"), QLatin1String(r.field)}});
        for (const OwnRow& r : kOwnTableRows)
            recreate(r.field, r.description, {}, {}, {}, {});
        // Unlike the own-table rows, Nasal1 is given a lookup table with its field and key, and a
        // text id even in a folder that is not localised.
        u.run(QStringLiteral("DELETE FROM OsStatParams WHERE ParameterTable = 'OsPatScan' AND ParameterField = 'Nasal1'"));
        recreate("Nasal1", "Nasal bone", QStringLiteral("OsNasal"), QStringLiteral("name"), QStringLiteral("ID"), 400713);
        for (const char* field : kExportOff)
            u.set("ExportEnabled", false, "ParameterField", field);
        platform::shell::PausePoint("statparams-upgrading");
    });
}

StatParamsUpgradeResult InstallServicePack2(TdmInit& dmInit, UpgradeProgress* progress) {
    StatParamsUpgradeResult result;
    Connection& data = dmInit.OssiraConnection;
    if (!data.isConnected())
        data.connect();
    if (hasConfigRow(data, QStringLiteral("SP2")))
        return result;
    // One workstation upgrades the catalogues at a time, and the guard rows
    // are looked at again under its lock: a second workstation starting at
    // the same moment leaves the upgrade to the first (whose guard row it
    // finds at its next start), and no catalogue row is made twice.
    std::unique_ptr<platform::db::TableLock> upgrading;
    try {
        upgrading = data.engine().lockTable(QStringLiteral("Ossira5 statistics catalogue upgrade"), true);
    } catch (const DbError& e) {
        // Only a lock held elsewhere ends the call quietly; other database errors pass out. Once
        // taken, the lock object lives until the function returns, by whichever way.
        if (e.code() != platform::db::ErrLockFailed)
            throw;
        qInfo().noquote() << "start: another workstation upgrades the statistics catalogue at this moment";
        return result;
    }
    if (hasConfigRow(data, QStringLiteral("SP2")))
        return result;
    // The returns above leave ran unset, which tells the caller that the upgrade was done before
    // or is under way elsewhere.
    result.ran = true;
    const QString dataFolder = data.folder();
    struct Folder {
        QString code; // empty: the data folder
        QString path;
    };
    std::vector<Folder> folders{{QString(), dataFolder}};
    for (const QString& code : StatParamsLanguageFolders()) {
        const QString path = LanguageFolderPath(dataFolder, code);
        // Only a folder that holds a database: none is laid out here.
        if (!path.isEmpty() && QFileInfo::exists(path + u'/' + QLatin1String(platform::db::SqliteEngine::kMainFile)))
            folders.push_back({code, path});
    }
    if (progress) {
        int steps = 0;
        // Uses the same IsLocalisedFolder answer as the upgrade below, so both count the text ids
        // alike. Folders already marked are included, so the progress can end below its maximum.
        for (const Folder& f : folders)
            steps += statementsPerFolder(IsLocalisedFolder(f.path));
        progress->setMaximum(steps);
    }
    for (const Folder& f : folders) {
        const QString mark = folderMark(f.code);
        try {
            if (hasConfigRow(data, mark))
                continue;
            if (f.code.isEmpty()) {
                UpgradeStatParams(data, IsLocalisedFolder(f.path), progress);
            } else {
                Connection language(QStringLiteral("statistics catalogue ") + f.code);
                language.setConnectPath(f.path);
                language.connect();
                UpgradeStatParams(language, IsLocalisedFolder(f.path), progress);
            }
            // Written after the folder's transaction, not within it. If the run stops in between,
            // the folder is upgraded again at the next call, which the deletes before the inserts
            // and the repeatable updates allow.
            addConfigRow(data, mark);
            result.upgraded << f.code;
        } catch (const DbError& e) {
            result.failed << QStringLiteral("%1: %2").arg(f.path, e.text());
        } catch (const std::exception& e) {
            result.failed << QStringLiteral("%1: %2").arg(f.path, QString::fromLocal8Bit(e.what()));
        }
    }
    if (result.failed.isEmpty()) {
        // The final row and the removal of the marks belong to one transaction, so that the marks
        // do not vanish without the row that replaces them. The pattern needs the blank after SP2,
        // otherwise it would delete that final row as well.
        data.inTransaction([&] {
            addConfigRow(data, QStringLiteral("SP2"));
            Query q(&data, QStringLiteral("q_SP2 marks"));
            q.setSql(QStringLiteral("DELETE FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" LIKE 'SP2 %'"));
            ExecuteWithStatementPasswords(q);
        });
    }
    return result;
}

} // namespace ossira5
