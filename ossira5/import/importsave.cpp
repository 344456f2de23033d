#include "importsave.h"
#include "importdatamodule.h"
#include "importrecordwriter.h"
#include "importsql.h"

#include "calc/ages.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "rules/editlock.h"

#include "db/dberror.h"
#include "db/engine.h"
#include "db/statements.h"
#include "db/table.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

namespace ossira5 {

using namespace platform::db;

TImportSettings ReadImportSettings(Dataset& config) {
    TImportSettings out;
    out.useLabId = ReadSettingBool(config, cfg::UseLabId);
    out.createNameFromPatId = ReadSettingBool(config, cfg::CreateNameFromPatId);
    out.createNameFromLabId = ReadSettingBool(config, cfg::CreateNameFromLabId);
    out.useSamplingDate = ReadSettingBool(config, cfg::UseSamplingDate);
    out.runPreDownload = ReadSettingBool(config, cfg::RunPreDownload);
    return out;
}

TValueRanges ReadValueRanges(Dataset& config) {
    TValueRanges out;
    static_assert(cfg::ImportValueRanges.size() == std::tuple_size_v<TValueRanges>);
    for (size_t i = 0; i < cfg::ImportValueRanges.size(); ++i) {
        out[i].min = ReadSettingFloat(config, cfg::ImportValueRanges[i].min);
        out[i].max = ReadSettingFloat(config, cfg::ImportValueRanges[i].max);
    }
    return out;
}

const QStringList& DerivedMarkColumns() {
    static const QStringList columns{"AFPMoM",  "AFPCorrMoM",  "HCGMoM", "HCGCorrMoM", "FBMoM",  "FBCorrMoM",
                                     "PAPPMoM", "PAPPCorrMoM", "UE3MoM", "UE3CorrMoM", "InhMoM", "InhCorrMoM"};
    return columns;
}

const QStringList& DerivedRiskColumns() {
    static const QStringList columns{
        "BioChemRisk",         "CombinedRisk",          "CombinedRisk_F2",       "BioChemRiskT18",
        "CombinedRiskT18",     "NTDRisk",               "T21Interpretation",     "T18Interpretation",
        "NTDInterpretation",   "TripleTest",            "DoubleTest",            "UlmIndex",
        "AFPAge",              "HCGAge",                "UE3Age",                "FBAge",
        "PAPPAge",             "BioChemRiskTest_ID",    "CombinedRiskTest_ID",   "BioChemRiskT18Test_ID",
        "CombinedRiskT18Test_ID", "TripleTestTest_ID",  "DoubleTestTest_ID",     "AFPAgeTest_ID",
        "HCGAgeTest_ID",       "UE3AgeTest_ID",         "BiochemRiskMethodT18",  "CombinedRiskMethodT18",
        "QuadrupleTest",       "QuadrupleTestTest_ID",  "InhAge",                "InhAgeTest_ID",
        "BiochemRiskMethod",   "CombinedRiskMethod"};
    return columns;
}

void ClearDerivedValues(Dataset& mark, Dataset& risk) {
    if (mark.state() == DataSetState::Browse)
        mark.edit();
    for (const QString& c : DerivedMarkColumns())
        mark[c].clear();
    if (risk.state() == DataSetState::Browse)
        risk.edit();
    for (const QString& c : DerivedRiskColumns())
        risk[c].clear();
}

namespace {

void ensureEditing(Dataset& d) {
    if (d.state() == DataSetState::Browse)
        d.edit();
}

// The writer through the main data module's record tables: every change is
// made on their rows and saved by their posts, so that their rules do what
// they do on any save.
class TableWriter final : public TRecordWriter {
public:
    TableWriter(TDM& dm, const TImportSettings& settings) : m_dm(dm), m_settings(settings) {}

    bool gotoPatient(qint64 patId) override {
        Table& pat = m_dm.TblPatient;
        if (!pat.isEmpty() && pat[QStringLiteral("Pat_ID")].value().toLongLong() == patId)
            return true;
        settle();
        return pat.locate(QStringLiteral("Pat_ID"), patId);
    }

    // The patient with its first pregnancy and every linked row, as a new
    // record of the main window has them.
    std::pair<qint64, qint64> createPatient() override {
        settle();
        Table& pat = m_dm.TblPatient;
        pat.append();
        pat.post();
        const qint64 patId = pat[QStringLiteral("Pat_ID")].value().toLongLong();
        const qint64 pregId = createPregnancy(patId, 1);
        m_dm.tblPatMisc.append();
        m_dm.tblPatMisc[QStringLiteral("PatPreg_ID")].setValue(pregId);
        m_dm.tblPatMisc[QStringLiteral("Pat_ID")].setValue(patId);
        m_dm.tblPatMisc.post();
        return {patId, pregId};
    }

    qint64 createPregnancy(qint64 patId, int serial) override {
        settle();
        Table& preg = m_dm.TblPatPreg;
        preg.append();
        preg[QStringLiteral("Pat_ID")].setValue(patId);
        preg[QStringLiteral("PregSerialNum")].setValue(serial);
        preg.post();
        const qint64 pregId = preg[QStringLiteral("PatPreg_ID")].value().toLongLong();
        for (Table* t : {&m_dm.TblPatScan, &m_dm.TblPatBirth, &m_dm.TblPatMark, &m_dm.TblPatRisk}) {
            t->append();
            (*t)[QStringLiteral("PatPreg_ID")].setValue(pregId);
            (*t)[QStringLiteral("Pat_ID")].setValue(patId);
            t->post();
        }
        return pregId;
    }

    void gotoPregnancy(qint64 pregId) override {
        Table& preg = m_dm.TblPatPreg;
        if (!preg.isEmpty() && preg[QStringLiteral("PatPreg_ID")].value().toLongLong() == pregId)
            return;
        settle();
        if (!preg.locate(QStringLiteral("PatPreg_ID"), pregId))
            throw DbError(QStringLiteral("save the imported values"), ErrEngine,
                          QStringLiteral("the pregnancy %1 was not found").arg(pregId));
    }

    void store(const TWorkRow& row, int marker) override {
        Table& pat = m_dm.TblPatient;
        Table& preg = m_dm.TblPatPreg;
        Table& mark = m_dm.TblPatMark;
        const qint64 pregId = preg[QStringLiteral("PatPreg_ID")].value().toLongLong();
        const qint64 patId = pat[QStringLiteral("Pat_ID")].value().toLongLong();
        if (row.useDBName.has_value() && !*row.useDBName)
            writeNames(row);
        ensureEditing(preg);
        if (mark.isEmpty()) {
            mark.append();
            mark[QStringLiteral("PatPreg_ID")].setValue(pregId);
            mark[QStringLiteral("Pat_ID")].setValue(patId);
        } else {
            ensureEditing(mark);
        }
        mark[QLatin1String(kAnalyteColumns[static_cast<size_t>(marker)])].setValue(row.analyt);
        if (m_settings.useSamplingDate && row.date.isValid())
            preg[QStringLiteral("SampleDate")].setValue(row.date);
        UpdateMaternalAges(pat, preg);
        if (row.delRisk == 1) {
            Table& risk = m_dm.TblPatRisk;
            if (risk.isEmpty()) {
                risk.append();
                risk[QStringLiteral("PatPreg_ID")].setValue(pregId);
                risk[QStringLiteral("Pat_ID")].setValue(patId);
            }
            ClearDerivedValues(mark, risk);
        }
    }

    // Posts the record tables in the order of the rules (risk, pregnancy,
    // marker, patient), each when it was changed.
    void settle() override {
        for (Table* t : {&m_dm.TblPatRisk, &m_dm.TblPatPreg, &m_dm.TblPatMark, &m_dm.TblPatient})
            if (t->active() && t->state() != DataSetState::Browse)
                t->checkBrowseMode();
    }

private:
    // The imported name, birth date and code; an empty one never replaces a stored one.
    void writeNames(const TWorkRow& row) {
        Table& pat = m_dm.TblPatient;
        ensureEditing(pat);
        const bool nameless = row.lastname.isEmpty() && row.firstname.isEmpty() && !row.birth.isValid();
        QString last = row.lastname;
        if (nameless && (m_settings.createNameFromPatId || m_settings.createNameFromLabId) &&
            pat[QStringLiteral("LastName")].isNull())
            last = row.patId;
        if (!last.isEmpty())
            pat[QStringLiteral("LastName")].setValue(last);
        if (!row.firstname.isEmpty())
            pat[QStringLiteral("FirstName")].setValue(row.firstname);
        if (row.birth.isValid())
            pat[QStringLiteral("DOB")].setValue(row.birth);
        if (!row.patId.isEmpty())
            pat[QStringLiteral("PatientCode")].setValue(row.patId);
    }

    TDM& m_dm;
    const TImportSettings& m_settings;
};

// Puts the record tables back on their stored rows (after a rollback, or
// after the set form wrote behind them).
void backToStoredRows(TDM& dm) {
    const std::vector<Table*> tables{&dm.TblPatBirth, &dm.TblPatRisk, &dm.TblPatScan, &dm.TblPatMark,
                                     &dm.TblPatPreg,  &dm.tblPatMisc, &dm.TblPatient};
    for (Table* t : tables)
        if (t->active() && t->state() != DataSetState::Browse)
            t->cancel();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if ((*it)->active())
            (*it)->refresh();
}

// A row to save: its key, and its patient as the order of the saving knows it.
struct OrderedRow {
    qint64 id;
    int patient; // index of the patient in the order the patients are first met
};

// The saving of one run: which patient and which pregnancy each row goes to,
// and which writer writes it. The rows of one patient come one after
// another, so that what is held of a patient goes when the next one comes.
class Saving {
public:
    Saving(TdmKORDL& dl, const TImportSettings& settings, TImportForm form)
        : m_dl(dl), m_dm(dl.Main), m_settings(settings), m_form(form), m_tables(dl.Main, settings) {
        if (form == TImportForm::Set)
            m_set = std::make_unique<TSetWriter>(dl, settings);
    }

    // The rows about to be saved: their patients' stored rows are read.
    // `clearing`: the patients (in the order's numbers) whose rows clear derived values.
    void prepare(const std::vector<TWorkRow>& rows, const QSet<int>& clearing) {
        m_clearing = &clearing;
        if (!m_set)
            return;
        std::vector<qint64> patIds;
        std::vector<TSetWriter::Edit> edits;
        TSetWriter::PageNames names; // that a save may give a patient
        for (const TWorkRow& r : rows) {
            names.lastNames << r.lastname << r.patId;
            names.firstNames << r.firstname;
            if (r.birth.isValid())
                names.births << r.birth;
            if (r.zPatient > 0) {
                if (patIds.empty() || patIds.back() != r.zPatient)
                    patIds.push_back(r.zPatient);
                edits.push_back({r.zPatient, r.date, r.delRisk == 1});
            }
        }
        m_set->Load(patIds, edits, names);
    }

    // Stores one row (of the patient `patient` of the order); false when it was skipped.
    bool store(const TWorkRow& row, int patient) {
        const int marker = AnalyteIndex(m_dl.AnalyteNameMap, row.analytName);
        if (marker < 0)
            return false;
        qint64 patId = 0;
        if (row.zPatient == kNewPatient) {
            // The rows of a new identification come one after another: its
            // patient is created at the first of them.
            if (m_newPatient == patient) {
                patId = m_newPatId;
            } else {
                TRecordWriter& w = writerFor(patient, 0);
                w.settle();
                const auto [created, pregId] = w.createPatient();
                if (&w == &m_tables && m_set && !m_set->HasPatientPattern())
                    m_set->TakePatientPattern(created, pregId);
                patId = created;
                m_newPatient = patient;
                m_newPatId = patId;
                ++m_patientsCreated;
                m_samplesPatient = patId;
                m_samples = {TStoredSample{pregId, row.date, {}}};
            }
        } else if (row.zPatient > 0) {
            patId = row.zPatient;
        } else {
            return false;
        }
        std::vector<TStoredSample>& samples = samplesOf(patId);
        int s = NearestSample(samples, row.date);
        TRecordWriter* w = &writerFor(patient, patId);
        if (!w->gotoPatient(patId))
            return false;
        if (s < 0) {
            if (w == m_set.get() && !m_set->HasPregnancyPattern()) {
                // The first new pregnancy of the run is made by the record
                // tables, the pattern of the later ones; the rest of this
                // patient's rows go there too.
                m_set->settle();
                continueThroughTables();
                w = &writerFor(patient, patId);
                if (!w->gotoPatient(patId))
                    return false;
            }
            w->settle();
            const qint64 pregId = w->createPregnancy(patId, static_cast<int>(samples.size()) + 1);
            if (w == &m_tables && m_set && !m_set->HasPregnancyPattern())
                m_set->TakePregnancyPattern(pregId);
            ++m_pregnanciesCreated;
            samples.push_back({pregId, row.date, {}});
            s = static_cast<int>(samples.size()) - 1;
        }
        w->gotoPregnancy(samples[static_cast<size_t>(s)].pregId);
        w->store(row, marker);
        if (m_settings.useSamplingDate && row.date.isValid())
            samples[static_cast<size_t>(s)].sampleDate = row.date;
        return true;
    }

    // The current record saved, and every row the saving made sent.
    void settle() {
        if (m_active)
            m_active->settle();
        if (m_set)
            m_set->SendNewRows();
    }

    int patientsCreated() const { return m_patientsCreated; }
    int pregnanciesCreated() const { return m_pregnanciesCreated; }
    int patientsThroughTables() const { return m_patientsThroughTablesCount; }

private:
    // The writer of the patient: the record tables line by line; in the set
    // form the record tables for the first new patient of the run and for
    // the patients with a pregnancy the set writer cannot write (no marker
    // row, or no risk row to clear), the set writer for the others. Each
    // patient's rows stay with one writer, but for the first new pregnancy
    // (see store); a change of writer saves what the other one holds.
    TRecordWriter& writerFor(int patient, qint64 patId) {
        if (patient != m_writerPatient) {
            m_writerPatient = patient;
            m_patientThroughTables =
                !m_set || (patId == 0 ? !m_set->HasPatientPattern()
                                      : m_set->NeedsRecordTables(patId, m_clearing->contains(patient)));
            if (m_set && m_patientThroughTables)
                ++m_patientsThroughTablesCount;
        }
        use(m_patientThroughTables ? static_cast<TRecordWriter*>(&m_tables) : m_set.get());
        return *m_active;
    }

    // The rest of the current patient's rows go through the record tables.
    void continueThroughTables() {
        if (!m_patientThroughTables)
            ++m_patientsThroughTablesCount;
        m_patientThroughTables = true;
    }

    void use(TRecordWriter* next) {
        if (next == m_active)
            return;
        if (m_active)
            m_active->settle();
        if (next == &m_tables && m_set)
            m_set->RecordTablesWrote();
        // The record tables show the rows as stored before they are used again.
        if (m_active && next == &m_tables)
            backToStoredRows(m_dm);
        m_active = next;
    }

    std::vector<TStoredSample>& samplesOf(qint64 patId) {
        if (m_samplesPatient != patId) {
            m_samplesPatient = patId;
            m_samples = m_set ? m_set->SamplesOf(patId) : m_dl.StoredSamples(patId);
        }
        return m_samples;
    }

    TdmKORDL& m_dl;
    TDM& m_dm;
    const TImportSettings& m_settings;
    const TImportForm m_form;
    TableWriter m_tables;
    std::unique_ptr<TSetWriter> m_set;
    const QSet<int>* m_clearing = nullptr;
    TRecordWriter* m_active = nullptr;
    int m_writerPatient = -1;            // the patient whose writer was chosen last
    bool m_patientThroughTables = false; // its rows go through the record tables
    int m_newPatient = -1; // the new patient last created (its index in the order) and its Pat_ID
    qint64 m_newPatId = 0;
    qint64 m_samplesPatient = 0; // the patient whose samples are held
    std::vector<TStoredSample> m_samples;
    int m_patientsCreated = 0;
    int m_pregnanciesCreated = 0;
    int m_patientsThroughTablesCount = 0;
};

// The rows to save in the order of the saving, and the patients among them
// whose rows clear derived values.
struct SaveOrder {
    std::vector<OrderedRow> rows;
    QSet<int> clearingDerivedValues;
};

SaveOrder readSaveOrder(TdmKORDL& dl) {
    // The key of a row's patient: the Pat_ID, or the identification of a new patient.
    SaveOrder out;
    QHash<qint64, int> existing;
    QHash<QString, int> fresh;
    ForEachRow(dl.Main.OssiraConnection, QStringLiteral("read the rows to save"),
               QStringLiteral("SELECT ZKorVal, ZPatient, PatID, DelRisk FROM OsKORVal WHERE Validated = TRUE AND "
                              "ZPatient <> -1 AND ZPatient <> 0 ORDER BY ZKorVal"),
               {}, [&](const QVariantList& v) {
                   const qint64 z = v[1].toLongLong();
                   const int next = static_cast<int>(existing.size() + fresh.size());
                   int patient = next;
                   if (z > 0) {
                       if (const auto it = existing.constFind(z); it != existing.constEnd())
                           patient = *it;
                       else
                           existing.insert(z, next);
                   } else {
                       const QString key = TextOf(v[2]).toUpper();
                       if (const auto it = fresh.constFind(key); it != fresh.constEnd())
                           patient = *it;
                       else
                           fresh.insert(key, next);
                   }
                   out.rows.push_back({v[0].toLongLong(), patient});
                   if (v[3].toInt() == 1)
                       out.clearingDerivedValues.insert(patient);
               });
    // The rows of one patient one after another, in the order the patients are met.
    std::stable_sort(out.rows.begin(), out.rows.end(),
                     [](const OrderedRow& a, const OrderedRow& b) { return a.patient < b.patient; });
    return out;
}

} // namespace

TSaveOutcome SaveImportedRows(TdmKORDL& dl, const TImportSettings& settings,
                              const std::vector<std::pair<qint64, std::vector<qint64>>>& siblings,
                              TImportProgress* progress, TImportForm form) {
    TDM& dm = dl.Main;
    if (dm.OssiraConnection.inTransaction())
        throw DbError(QStringLiteral("save the imported values"), ErrBadState,
                      QStringLiteral("a transaction is already open, so a failed saving could not be undone"));
    QHash<qint64, const std::vector<qint64>*> siblingsOf;
    for (const auto& [chosen, others] : siblings)
        siblingsOf.insert(chosen, &others);

    Table& pat = dm.TblPatient;
    const bool wasFiltered = pat.filtered();
    const bool wasActive = pat.active();
    TSaveOutcome out;
    // After a rollback, and after the set form wrote behind them, the record
    // tables read their stored rows again; the line-by-line form leaves them
    // on the rows they wrote.
    const auto restore = [&](bool rolledBack) {
        if (rolledBack || form == TImportForm::Set)
            backToStoredRows(dm);
        if (wasFiltered)
            pat.setFiltered(true);
    };
    try {
        if (wasFiltered)
            pat.setFiltered(false);
        if (!wasActive)
            pat.open();
        for (Table* t : {&dm.TblPatPreg, &dm.TblPatMark, &dm.TblPatScan, &dm.TblPatRisk, &dm.TblPatBirth,
                         &dm.tblPatMisc})
            if (!t->active())
                t->open();
        // The saving writes no configuration: its rules read the row they ask at every change once.
        std::optional<TMedianChangeRowHeld> configRowHeld;
        if (form == TImportForm::Set)
            configRowHeld.emplace();
        // The saving's pages read once (a run holds the cache already).
        const TImportPageCache cache(dm.OssiraConnection);
        // All or nothing: a statement that fails ends the saving.
        dm.OssiraConnection.inAllOrNothingTransaction([&] {
            const SaveOrder order = readSaveOrder(dl);
            if (progress)
                progress->Show(QStringLiteral("Saving patient records..."), static_cast<int>(order.rows.size()));
            Saving saving(dl, settings, form);
            std::vector<qint64> lines, workRows;
            const auto purge = [&](qint64 id, qint64 kvtLine) {
                workRows.push_back(id);
                if (kvtLine == 0)
                    return;
                lines.push_back(kvtLine);
                if (const auto* others = siblingsOf.value(kvtLine))
                    lines.insert(lines.end(), others->begin(), others->end());
            };
            // A page of rows at a time, with the stored rows of their patients.
            for (size_t from = 0; from < order.rows.size(); from += kKeysAtATime) {
                const size_t to = std::min(order.rows.size(), from + kKeysAtATime);
                // Within a page the lookup and reference tables its saves read
                // (the record tables' lookup fields, the median lists of the
                // records' locks) are read once for each key, as within one
                // recalculation; a write through the connection reads them again.
                std::optional<platform::db::HeldReads> held, heldSystem;
                if (dm.OssiraConnection.isConnected())
                    held.emplace(dm.OssiraConnection.engine());
                if (dm.SystemConnection.isConnected())
                    heldSystem.emplace(dm.SystemConnection.engine());
                std::vector<qint64> ids;
                for (size_t i = from; i < to; ++i)
                    ids.push_back(order.rows[i].id);
                const std::vector<TWorkRow> rows = dl.ReadWorkRowsById(ids);
                saving.prepare(rows, order.clearingDerivedValues);
                QHash<qint64, int> patientOf;
                for (size_t i = from; i < to; ++i)
                    patientOf.insert(order.rows[i].id, order.rows[i].patient);
                for (const TWorkRow& r : rows) {
                    if (saving.store(r, patientOf.value(r.id))) {
                        ++out.saved;
                        purge(r.id, r.kvtLine);
                    } else {
                        ++out.skipped;
                    }
                    if (progress)
                        progress->Step();
                }
            }
            saving.settle();
            ForEachRow(dm.OssiraConnection, QStringLiteral("read the rows not to import"),
                       QStringLiteral("SELECT ZKorVal, KVTLine FROM OsKORVal WHERE ZPatient = -1"), {},
                       [&](const QVariantList& v) { purge(v[0].toLongLong(), v[1].toLongLong()); });
            // In key order, so that the tables' pages are met one after another.
            std::sort(lines.begin(), lines.end());
            std::sort(workRows.begin(), workRows.end());
            dl.DeleteDownloadLines(lines);
            dl.DeleteWorkRows(workRows);
            out.patientsCreated = saving.patientsCreated();
            out.pregnanciesCreated = saving.pregnanciesCreated();
            out.patientsThroughRecordTables = form == TImportForm::Set ? saving.patientsThroughTables() : 0;
        });
    } catch (...) {
        if (progress)
            progress->Hide();
        try {
            restore(true);
        } catch (...) {
            // The error of the saving is the one to report.
        }
        throw;
    }
    if (progress)
        progress->Hide();
    restore(false);
    // The lock flags of the record the tables show again.
    if (form == TImportForm::Set && pat.active() && !pat.isEmpty())
        CheckRecalcAfterMedianChange(dm, pat);
    return out;
}

} // namespace ossira5
