#pragma once
// TImportBusy
// The analyser import's data module: the download table KVT_REC4, the work
// table OsKORVal and the marker table on the main data module's connection,
// with the reads and writes of the five steps as plain values.
#include "importdecisions.h"

#include "core/dm.h"

#include "db/datamodule.h"
#include "db/engine.h"

#include <QHash>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ossira5 {

// Another workstation runs the import: `holder` names it ("user at host since ...").
class TImportBusy : public std::runtime_error {
public:
    explicit TImportBusy(const QString& holder);
    QString holder;
};

struct TDownloadLineKeys {
    std::vector<qint64> keys;
    std::vector<size_t> replicateHashes;
};

// A page cache of the local engine that holds the pages an import touches
// (the record tables' indexes far apart in a large database, the work and
// download tables), so that each is read and deciphered once, while it
// lives; the engine's own size is set again afterwards. Nothing when the
// cache is as large already, or on a server, which keeps its own cache.
class TImportPageCache {
public:
    explicit TImportPageCache(platform::db::Connection& c);
    ~TImportPageCache();
    TImportPageCache(const TImportPageCache&) = delete;
    TImportPageCache& operator=(const TImportPageCache&) = delete;

private:
    platform::db::Engine& m_engine;
    int m_before = 0; // KiB; 0: left as it was
};

class TdmKORDL : public platform::db::DataModule {
public:
    // On the connection of `dm`; creates the import's tables when the
    // database lacks them.
    explicit TdmKORDL(TDM& dm);
    ~TdmKORDL() override;

    TDM& Main;
    platform::db::Table& KorValTable; // OsKORVal, opened exclusively for the whole run
    platform::db::DataSource& KorValSource;
    platform::db::Table& tblMarkers;
    platform::db::Query& AdsQuery1;     // resets Replicant of every download line
    platform::db::Query& qryPatValues;  // pregnancies and marker values of one patient
    platform::db::Query& qryImport;     // the other reads and writes of the steps

    TAnalyteNameMap AnalyteNameMap;

    // Fills AnalyteNameMap from OsMarkers: entry i holds the KORVENTAName of
    // each marker whose Parameter is one of the entry's markers (without
    // regard to case); an entry without any of its marker rows keeps its names. Throws DbError when the
    // marker table is missing or unreadable.
    void LoadAnalyteNameMap();
    // Closes every table and query of the module, the work table's lock with them.
    void CloseImportDataSets();

    // The run's lock: the work table opened exclusively and the holder
    // written. Throws TImportBusy when another workstation holds it.
    void BeginRun(const QString& holder);
    void EndRun();
    bool RunHeld() const;

    // Step 1.
    void ResetReplicants();
    // The site script PreDownload.sql of the database folder.
    QString PreDownloadScriptPath() const;
    // Runs PreDownload.sql of the database folder as a site script, when there is one.
    // Returns false when there is none.
    bool RunPreDownloadScript();
    // The row keys of the download lines in table order (the order of the
    // primary index), each with the hash of its replicate key (ReplicateKey),
    // in one walk of the table; and the lines of keys[from, from + count) in
    // that order: the steps hold the keys and read the lines a page at a time.
    TDownloadLineKeys DownloadLineKeys(bool useLabId);
    std::vector<TKvtLine> ReadDownloadLines(const std::vector<qint64>& keys, size_t from, size_t count);
    void WriteReplicants(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                         const std::vector<int>& chosen);
    void EmptyWorkTable();
    // Appends the rows to the work table and marks their download lines
    // Done, inside the caller's transaction.
    void CopyToWorkTable(const std::vector<TWorkRow>& rows, const std::vector<qint64>& lineKeys);

    // Every step. The work rows in key order, a page after the row
    // `afterId`, or those of `ids` in that order (rows gone are left out).
    static constexpr int kWorkRowPage = 1000;
    std::vector<TWorkRow> ReadWorkRowPage(qint64 afterId, int count = kWorkRowPage);
    std::vector<TWorkRow> ReadWorkRowsById(const std::vector<qint64>& ids);
    int WorkRowCount();
    // The keys of the rows to import (ZPatient not -1) in key order.
    std::vector<qint64> ImportRowIds();
    // Validated := true for every row to import whose Accepted is 1, in one
    // statement; true when a row to import was left (its Accepted is not 1).
    bool ValidateAcceptedRows();
    // The range test of every row to import in one statement a marker:
    // Accepted := CheckValueRange of its analyte and value.
    void CheckValueRanges(const TValueRanges& ranges);
    // Whether a work row outside the keys `outsideFrom` to `outsideTo` has
    // the identification `id` (without regard to case).
    bool WorkRowIdExists(const QString& id, qint64 outsideFrom, qint64 outsideTo);
    // The rows to import of the first identification (by its first row)
    // whose rows disagree with its first row (RowsConflict), in key order;
    // none when every identification agrees.
    std::vector<TWorkRow> FirstInconsistentRows();
    // Writes each row in one statement; with `asRead` (the rows as
    // ReadWorkRowPage or ReadWorkRowsById gave them, in the same order) only
    // those that differ.
    // Inside the caller's transaction, or one of its own.
    void UpdateWorkRows(const std::vector<TWorkRow>& rows, const std::vector<TWorkRow>* asRead = nullptr);

    // Patients.
    std::optional<TPatientInfo> FindPatientByCode(const QString& code);
    bool PatientCodeExists(const QString& code) { return FindPatientByCode(code).has_value(); }
    std::vector<TStoredSample> StoredSamples(qint64 patId);
    // The same reads for the work rows whose keys lie from `fromId` to
    // `toId`, in one statement each: the patient FindPatientByCode finds for
    // each identification of those rows (by the identification as the row
    // holds it), and the stored samples of every patient they are assigned
    // to (by Pat_ID).
    QHash<QString, TPatientInfo> PatientsOfWorkRows(qint64 fromId, qint64 toId);
    QHash<qint64, std::vector<TStoredSample>> StoredSamplesOfWorkRows(qint64 fromId, qint64 toId);

    // The clean-up after a saving, inside its transaction: the download
    // lines and work rows named.
    void DeleteDownloadLines(const std::vector<qint64>& lineKeys);
    void DeleteWorkRows(const std::vector<qint64>& ids);

private:
    platform::db::RowSet select(const QString& operation, const QString& sql, const QVariantList& params,
                                const std::vector<platform::db::FieldType>& types);
    platform::db::ExecResult run(const QString& operation, const QString& sql, const QVariantList& params = {});
    // A write whose result is not read: inside the transaction of an engine
    // that sends writes later (a server), sent together with the statements
    // that follow (see Engine::executeLater), else at once.
    void write(const QString& operation, const QString& sql, const QVariantList& params = {});
    bool writesLater();
    void givePasswordsOutsideRun();
    void prepareTables();
    void givePasswordsForRun(bool given);
    bool m_runHeld = false;
    bool m_passwordsGiven = false;
    std::unique_ptr<TImportPageCache> m_runCache; // from BeginRun to EndRun
};

// The work rows to import as the validation shows them, read a page at a
// time; a change is written at once. With `setStatements` the validation of
// every accepted row is one statement, else a statement a row.
class TWorkTableRows final : public TValidationRows {
public:
    TWorkTableRows(TdmKORDL& dl, bool setStatements);
    int Count() override { return static_cast<int>(m_ids.size()); }
    TWorkRow Row(int index) override;
    void SetRow(int index, const TWorkRow& row) override;
    bool ValidateAccepted() override;

private:
    TWorkRow& cached(int index);
    TdmKORDL& m_dl;
    const bool m_set;
    std::vector<qint64> m_ids;
    size_t m_pageStart = 0;
    std::vector<TWorkRow> m_page; // the rows of m_ids from m_pageStart, as stored
};

} // namespace ossira5
