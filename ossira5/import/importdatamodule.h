#pragma once
// TImportBusy
// The analyser import's data module: the download table KVT_REC4, the work
// table OsKORVal and the marker table on the main data module's connection,
// with the reads and writes of the five steps as plain values.
#include "importdecisions.h"

#include "core/dm.h"

#include "db/datamodule.h"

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
    // Runs PreDownload.sql of the database folder as a site script, when there is one.
    // Returns false when there is none.
    bool RunPreDownloadScript();
    // The row keys of the download lines in table order (the order of the
    // primary index), and the lines of keys[from, from + count) in that order:
    // the steps hold the keys and read the lines a page at a time.
    std::vector<qint64> DownloadLineKeys();
    std::vector<TKvtLine> ReadDownloadLines(const std::vector<qint64>& keys, size_t from, size_t count);
    void WriteReplicants(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                         const std::vector<int>& chosen);
    void EmptyWorkTable();
    // Appends the rows to the work table and marks their download lines
    // Done, inside the caller's transaction.
    void CopyToWorkTable(const std::vector<TWorkRow>& rows, const std::vector<qint64>& lineKeys);

    // Every step.
    std::vector<TWorkRow> ReadWorkRows();
    // Writes each row in one statement; with `asRead` (the rows as
    // ReadWorkRows gave them, in the same order) only those that differ.
    void UpdateWorkRows(const std::vector<TWorkRow>& rows, const std::vector<TWorkRow>* asRead = nullptr);

    // Patients.
    std::optional<TPatientInfo> FindPatientByCode(const QString& code);
    bool PatientCodeExists(const QString& code) { return FindPatientByCode(code).has_value(); }
    std::vector<TStoredSample> StoredSamples(qint64 patId);
    // The same reads for every work row at once, in one statement each: the
    // patient FindPatientByCode finds for each identification of the work
    // table (by the identification as the row holds it), and the stored
    // samples of every patient a work row is assigned to (by Pat_ID).
    QHash<QString, TPatientInfo> PatientsOfWorkRows();
    QHash<qint64, std::vector<TStoredSample>> StoredSamplesOfWorkRows();

    // The clean-up after a saving, inside its transaction: the download
    // lines and work rows named.
    void DeleteDownloadLines(const std::vector<qint64>& lineKeys);
    void DeleteWorkRows(const std::vector<qint64>& ids);

private:
    qint64 exec(const QString& sql, const std::vector<std::pair<QString, QVariant>>& params = {});
    void prepareTables();
    void givePasswordsForRun(bool given);
    bool m_runHeld = false;
    bool m_passwordsGiven = false;
};

} // namespace ossira5
