#pragma once
// TRecordWriter
// How the import's saving writes the examination records: through the main
// data module's record tables and their rules (importsave.cpp), or in the
// set form by statements kept prepared across the rows (TSetWriter), with
// what those rules do on an import's save worked out from values read once
// a page of rows. Both are driven alike by the saving's decisions (which
// patient and which pregnancy a row goes to); the line-by-line form is the
// reference the set form is checked against.
#include "importdecisions.h"
#include "importsave.h"

#include "db/engine.h"
#include "db/table.h"
#include "rules/editlock.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ossira5 {

class TdmKORDL;
class TDM;

class TRecordWriter {
public:
    virtual ~TRecordWriter() = default;
    // The patient with this Pat_ID becomes the current one, its pending
    // changes (of another patient) saved first; false when there is none.
    virtual bool gotoPatient(qint64 patId) = 0;
    // A new patient with its first pregnancy and every linked row, as a new
    // record of the main window has them: its Pat_ID and the PatPreg_ID (or
    // numbers that stand for them until the record is saved).
    virtual std::pair<qint64, qint64> createPatient() = 0;
    // A new pregnancy of the current patient with its linked rows: its PatPreg_ID.
    virtual qint64 createPregnancy(qint64 patId, int serial) = 0;
    // The pregnancy with this PatPreg_ID of the current patient becomes the current one.
    virtual void gotoPregnancy(qint64 pregId) = 0;
    // The row's result (map entry `marker`), its names where the assignment
    // asked for them, its sample date and the maternal ages go into the
    // current record, with the derived values cleared for DelRisk; nothing
    // is saved yet.
    virtual void store(const TWorkRow& row, int marker) = 0;
    // Saves the current record's pending changes in the order of the rules:
    // risks, pregnancy, markers, patient.
    virtual void settle() = 0;
};

// The set form's writer. What the record tables' rules do on an import's
// save, and how this writer does the same:
// - every row a record's edit would lock (patient, pregnancy, marker row)
//   is locked towards other workstations before it is written; one that
//   another workstation edits refuses the save, as an edit would;
// - the imported names go into the patient row where the assignment asked
//   for them, and a last name stays as stored while the record is locked by
//   old medians or the protocol (RecordLockOf, as the patient source's rule);
// - the pregnancy's save takes the referring doctor's code when the record
//   is not locked and names a doctor, the pregnancy gets the user's stamp,
//   the patient row Exportflag 1 and the pregnancy's sample date and code as
//   its last ones, and the duplicate check (IsPatientUnique) runs where the
//   patient row's save would run it, against what is stored by then;
// - a new patient or pregnancy gets the rows the rules made for the first
//   one of the run (taken through TakePatientPattern and
//   TakePregnancyPattern), with its own keys and the current time.
// A record whose rows clear derived values, or that has a pregnancy without
// a marker row, goes through the record tables instead.
class TSetWriter final : public TRecordWriter {
public:
    TSetWriter(TdmKORDL& dl, const TImportSettings& settings);
    ~TSetWriter() override;

    // A change of a row waiting for its save: the last value of each column.
    using Changes = std::vector<std::pair<QString, QVariant>>;

    // A row about to be saved into a stored patient: its patient, its date,
    // whether it clears derived values.
    struct Edit {
        qint64 patId = 0;
        QDate date;
        bool clearsDerivedValues = false;
    };
    // The stored rows of these patients (the patients of the next rows to
    // save), in one statement a table; what was held of patients that are
    // neither among them nor current is let go. Where another workstation
    // may commit meanwhile (a server), the rows `edits` will lock are locked
    // first, all in one exchange, and read once locked (the rows of the
    // patients before them given back together), so that their edits need
    // neither a lock nor a read of their own.
    //
    // There, too, the duplicate checks of the page's saves are answered from
    // the patients of the names and birth dates `names` and of the stored
    // patients (with their pregnancies' sample dates) read in one statement,
    // and from what the saving itself writes since; a check of another name
    // or birth date, or one after the record tables wrote in the page, asks
    // the database.
    struct PageNames {
        QStringList lastNames, firstNames;
        QList<QDate> births;
    };
    void Load(const std::vector<qint64>& patIds, const std::vector<Edit>& edits = {}, const PageNames& names = {});
    // The record tables are about to save a patient: the new rows waiting
    // are sent, and what the page's duplicate checks read is read again at
    // the next check.
    void RecordTablesWrote() {
        SendNewRows();
        m_duplicates.valid = false;
    }
    // Where the engine sends writes later (a server), the new rows of the
    // records saved, and the changes of their stored rows, wait and go table
    // by table (the changes of a table's rows grouped by the columns they
    // write), so that the engine joins the rows of a table into statements
    // of many rows: at the next page, before a read that may find them, and
    // at the end of the saving.
    void SendNewRows();
    // The stored pregnancies of a loaded patient in key order as samples;
    // none for a patient that does not exist.
    std::vector<TStoredSample> SamplesOf(qint64 patId) const;
    // Whether the loaded patient has a pregnancy without a marker row, or,
    // when its rows clear derived values, without a risk row.
    bool NeedsRecordTables(qint64 patId, bool clearsDerivedValues) const;

    bool HasPatientPattern() const { return m_patientPattern != nullptr; }
    bool HasPregnancyPattern() const { return m_pregnancyPattern != nullptr; }
    // The rows of a new patient (its patient and misc rows and those of its
    // pregnancy `pregId`), or of a new pregnancy, as stored right after the
    // record tables created them.
    void TakePatientPattern(qint64 patId, qint64 pregId);
    void TakePregnancyPattern(qint64 pregId);

    bool gotoPatient(qint64 patId) override;
    std::pair<qint64, qint64> createPatient() override;
    qint64 createPregnancy(qint64 patId, int serial) override;
    void gotoPregnancy(qint64 pregId) override;
    void store(const TWorkRow& row, int marker) override;
    void settle() override;

private:
    struct Pattern;
    struct Pregnancy;
    struct Patient;
    struct Pending;

    std::unique_ptr<Pattern> takePattern(const QString& table, const QString& keyColumn, qint64 key);
    qint64 insert(const Pattern& pattern, const QVariant& patId, const QVariant& pregId, const QVariant& serial,
                  const Changes& changes, const QDateTime& now);
    qint64 addPregnancy(Patient& patient, int serial);
    void storeNewRows(Patient& patient);
    Patient& current();
    Pregnancy& currentPregnancy();
    void lock(const platform::db::Table& table, qint64 key);
    void read(const std::vector<qint64>& patIds);
    void lockAhead(const std::vector<qint64>& patIds, const std::vector<Edit>& edits);
    // Whether the row was locked before the page's read and is still locked since.
    bool fresh(const platform::db::Table& table, qint64 key) const;
    static void setPatient(Patient& patient, const QVariantList& values);
    static void setPregnancy(Pregnancy& pregnancy, const QVariantList& values);
    // The row `key` of `table` as stored now (its `columns`, read as `types`);
    // a row deleted meanwhile fails as the dataset's edit would.
    QVariantList storedRow(const platform::db::Table& table, const QString& what, const QString& columns, qint64 key,
                           const std::vector<platform::db::FieldType>& types);
    void reread(Patient& patient);
    void reread(Pregnancy& pregnancy);
    static std::optional<QVariant> lockValue(const Pregnancy& pregnancy, QLatin1String column);
    void notePregnancyOnPatient(const Pregnancy& pregnancy, Changes& patientChanges);
    void checkLock();
    void editPatient();
    void checkDuplicate(const Patient& patient);
    void postPatient();
    void setExportFlag();
    void saveRisk(Pregnancy& pregnancy);
    void writePatient(Patient& patient, Changes& changes);
    void writePregnancy(Pregnancy& pregnancy, Changes& changes);
    // Writes the changes of a stored row but those that keep the value
    // `stored` holds of the row (which learns the values written).
    void update(const QString& table, qint64 key, const Changes& changes, QHash<QString, QVariant>* stored = nullptr);
    // The update of those columns of the row, now or (see SendNewRows) sent later.
    void writeUpdate(const QString& table, qint64 key, const Changes& columns, const QString& operation);
    // The saving's operation, naming the row written for the patient of
    // `code` (its identification), as an error of the row names it; a key of
    // 0 for a new row whose key the engine gives.
    static QString rowOperation(const QString& table, qint64 key, const QVariant& code);
    QString rowKey() const;
    // A value as the record table's field takes it (converted to the field's
    // type, refused when it does not fit), and a change of that value.
    QVariant typed(const platform::db::Table& table, const QString& column, const QVariant& value) const;
    void change(Changes& changes, const platform::db::Table& table, const QString& column, const QVariant& value) const;
    const QHash<qint64, QVariant>& doctorCodes();

    TdmKORDL& m_dl;
    TDM& m_dm;
    const TImportSettings& m_settings;
    QHash<qint64, std::shared_ptr<Patient>> m_patients; // loaded, by handle
    std::shared_ptr<Patient> m_current;
    qint64 m_currentPreg = 0;
    std::unique_ptr<Pending> m_pending;
    // The record's lock as the rules' last check of it left it: at the move
    // to the record and at every change of its pregnancy row.
    TRecordLock m_lock;
    std::unique_ptr<Pattern> m_patientPattern, m_miscPattern, m_pregnancyPattern;
    std::vector<std::unique_ptr<Pattern>> m_linkedPatterns; // scan, birth, marker and risk rows of a pregnancy
    static constexpr size_t kMarkPattern = 2, kRiskPattern = 3;
    std::unique_ptr<Pregnancy> m_newPregnancyHeld; // what a new pregnancy of the pattern holds
    qint64 m_lastHandle = 0; // the handles of new rows count down from -1
    std::optional<QHash<qint64, QVariant>> m_doctorCodes; // DoctorCode by Refer_ID, read when first asked
    mutable QHash<QPair<const platform::db::Table*, QString>, const platform::db::ColumnDef*> m_columns;
    QHash<QString, QString> m_updateSql; // the statements of update() by table and columns
    // On a server another workstation may commit between the reads of a page
    // and the edit: a row is read again once it is locked, as an edit does.
    const bool m_rereadLocked;
    // The locks of the rows of the page's patients taken at their read, and those rows.
    std::vector<std::unique_ptr<platform::db::TableLock>> m_pageLocks;
    QSet<QPair<QString, qint64>> m_fresh;
    // The inserts waiting (see SendNewRows), by table in the order they go:
    // patients, pregnancies, scan, birth, marker and risk rows, misc rows.
    struct Waiting {
        QString sql;
        QVariantList params;
        QString operation;
    };
    std::array<std::vector<Waiting>, 7> m_newRows;
    // The changes of stored rows waiting, after the inserts: by table in the
    // order first met, each row's changes once (a later change of a column
    // replacing the earlier), with the operation that names it.
    struct WaitingUpdates {
        QString table;
        std::vector<std::pair<qint64, Changes>> rows;
        std::vector<QString> operations;
        QHash<qint64, size_t> at; // by row key
    };
    std::vector<WaitingUpdates> m_waitingUpdates;
    size_t queueOf(const Pattern& pattern) const;
    QSet<QPair<QString, qint64>> m_newRowKeys; // of the waiting inserts: table (lower case), key
    // The patients of the page's last names as stored at its read.
    struct StoredName {
        qint64 id = 0;
        QVariant lastName, firstName, dob;
        std::vector<QDate> samples;
    };
    struct Duplicates {
        bool valid = false;
        PageNames asked;
        // The names and birth dates read; every first name or birth date
        // when the page has more of them than a statement takes.
        QSet<QString> lastNames, firstNames;
        QSet<QDate> births;
        bool everyFirstName = false, everyBirth = false;
        std::vector<StoredName> patients;
        QMultiHash<QString, size_t> byName; // the patients of a name and date of birth (nameKey)
    } m_duplicates;
    // The same for patients whose last name, first name and date of birth
    // compare equal (a null only with a null).
    static QString nameKey(const QVariant& lastName, const QVariant& firstName, const QVariant& dob);
    QSet<qint64> m_writtenSinceRead; // the patients whose rows this writer wrote since that read
    void readDuplicates(const PageNames& pageNames);
    // Whether the page's read answers the check: `unique` is then its answer.
    bool duplicateFromPage(const Patient& patient, const QDate& sampleDate, bool& unique);
    // The record tables' current patient when the saving began: the first
    // move to another patient ends a recalculation's exemption, as theirs does.
    qint64 m_screenPatient = 0;
};

} // namespace ossira5
