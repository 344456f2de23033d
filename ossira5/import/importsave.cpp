#include "importsave.h"
#include "importdatamodule.h"

#include "calc/ages.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "rules/editlock.h"

#include "db/dberror.h"
#include "db/table.h"

#include <QHash>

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

void ClearDerivedValues(Dataset& mark, Dataset& risk) {
    static const char* const markColumns[] = {"AFPMoM",  "AFPCorrMoM",  "HCGMoM", "HCGCorrMoM", "FBMoM",
                                              "FBCorrMoM", "PAPPMoM",   "PAPPCorrMoM", "UE3MoM", "UE3CorrMoM",
                                              "InhMoM",  "InhCorrMoM"};
    static const char* const riskColumns[] = {
        "BioChemRisk",         "CombinedRisk",          "CombinedRisk_F2",       "BioChemRiskT18",
        "CombinedRiskT18",     "NTDRisk",               "T21Interpretation",     "T18Interpretation",
        "NTDInterpretation",   "TripleTest",            "DoubleTest",            "UlmIndex",
        "AFPAge",              "HCGAge",                "UE3Age",                "FBAge",
        "PAPPAge",             "BioChemRiskTest_ID",    "CombinedRiskTest_ID",   "BioChemRiskT18Test_ID",
        "CombinedRiskT18Test_ID", "TripleTestTest_ID",  "DoubleTestTest_ID",     "AFPAgeTest_ID",
        "HCGAgeTest_ID",       "UE3AgeTest_ID",         "BiochemRiskMethodT18",  "CombinedRiskMethodT18",
        "QuadrupleTest",       "QuadrupleTestTest_ID",  "InhAge",                "InhAgeTest_ID",
        "BiochemRiskMethod",   "CombinedRiskMethod"};
    if (mark.state() == DataSetState::Browse)
        mark.edit();
    for (const char* c : markColumns)
        mark[QLatin1String(c)].clear();
    if (risk.state() == DataSetState::Browse)
        risk.edit();
    for (const char* c : riskColumns)
        risk[QLatin1String(c)].clear();
}

namespace {

void ensureEditing(Dataset& d) {
    if (d.state() == DataSetState::Browse)
        d.edit();
}

// The saving of one run over the main data module's record tables.
class Saving {
public:
    Saving(TdmKORDL& dl, const TImportSettings& settings, TImportForm form)
        : m_dl(dl), m_dm(dl.Main), m_settings(settings), m_form(form) {
        if (form == TImportForm::Set)
            m_storedSamples = dl.StoredSamplesOfWorkRows();
    }

    // Stores one row; false when it was skipped.
    bool store(const TWorkRow& row) {
        const int marker = AnalyteIndex(m_dl.AnalyteNameMap, row.analytName);
        if (marker < 0)
            return false;
        qint64 patId = 0;
        bool created = false;
        if (row.zPatient == kNewPatient) {
            const QString key = row.patId.toUpper();
            if (auto it = m_createdFor.find(key); it != m_createdFor.end())
                patId = *it;
            else {
                settle();
                patId = createPatient(row.date);
                m_createdFor.insert(key, patId);
                created = true;
            }
        } else if (row.zPatient > 0) {
            patId = row.zPatient;
        } else {
            return false;
        }
        std::vector<TStoredSample>& samples = samplesOf(patId, created);
        int s = NearestSample(samples, row.date);
        if (!gotoPatient(patId))
            return false;
        if (s < 0) {
            settle();
            samples.push_back({createPregnancy(patId, static_cast<int>(samples.size()) + 1), row.date, {}});
            s = static_cast<int>(samples.size()) - 1;
        }
        gotoPregnancy(samples[static_cast<size_t>(s)].pregId);

        Table& pat = m_dm.TblPatient;
        Table& preg = m_dm.TblPatPreg;
        Table& mark = m_dm.TblPatMark;
        if (row.useDBName.has_value() && !*row.useDBName)
            writeNames(row);
        ensureEditing(preg);
        if (mark.isEmpty()) {
            mark.append();
            mark[QStringLiteral("PatPreg_ID")].setValue(samples[static_cast<size_t>(s)].pregId);
            mark[QStringLiteral("Pat_ID")].setValue(patId);
        } else {
            ensureEditing(mark);
        }
        mark[QLatin1String(kAnalyteColumns[static_cast<size_t>(marker)])].setValue(row.analyt);
        samples[static_cast<size_t>(s)].values[static_cast<size_t>(marker)] = row.analyt;
        if (m_settings.useSamplingDate && row.date.isValid()) {
            preg[QStringLiteral("SampleDate")].setValue(row.date);
            samples[static_cast<size_t>(s)].sampleDate = row.date;
        }
        UpdateMaternalAges(pat, preg);
        if (row.delRisk == 1) {
            Table& risk = m_dm.TblPatRisk;
            if (risk.isEmpty()) {
                risk.append();
                risk[QStringLiteral("PatPreg_ID")].setValue(samples[static_cast<size_t>(s)].pregId);
                risk[QStringLiteral("Pat_ID")].setValue(patId);
            }
            ClearDerivedValues(mark, risk);
        }
        return true;
    }

    // Posts the record tables in the order of the rules (risk, pregnancy,
    // marker, patient), each when it was changed.
    void settle() {
        for (Table* t : {&m_dm.TblPatRisk, &m_dm.TblPatPreg, &m_dm.TblPatMark, &m_dm.TblPatient})
            if (t->active() && t->state() != DataSetState::Browse)
                t->checkBrowseMode();
    }

    int patientsCreated() const { return static_cast<int>(m_createdFor.size()); }
    int pregnanciesCreated() const { return m_pregnanciesCreated; }

private:
    std::vector<TStoredSample>& samplesOf(qint64 patId, bool created) {
        auto it = m_samples.find(patId);
        if (it == m_samples.end())
            it = m_samples.insert(patId, created                          ? std::vector<TStoredSample>()
                                         : m_form == TImportForm::Set ? m_storedSamples.value(patId)
                                                                      : m_dl.StoredSamples(patId));
        return *it;
    }

    bool gotoPatient(qint64 patId) {
        Table& pat = m_dm.TblPatient;
        if (!pat.isEmpty() && pat[QStringLiteral("Pat_ID")].value().toLongLong() == patId)
            return true;
        settle();
        return pat.locate(QStringLiteral("Pat_ID"), patId);
    }

    void gotoPregnancy(qint64 pregId) {
        Table& preg = m_dm.TblPatPreg;
        if (!preg.isEmpty() && preg[QStringLiteral("PatPreg_ID")].value().toLongLong() == pregId)
            return;
        settle();
        if (!preg.locate(QStringLiteral("PatPreg_ID"), pregId))
            throw DbError(QStringLiteral("save the imported values"), ErrEngine,
                          QStringLiteral("the pregnancy %1 was not found").arg(pregId));
    }

    // The patient with its first pregnancy and every linked row, as a new
    // record of the main window has them.
    qint64 createPatient(const QDate& sampleDate) {
        Table& pat = m_dm.TblPatient;
        pat.append();
        pat.post();
        const qint64 patId = pat[QStringLiteral("Pat_ID")].value().toLongLong();
        const qint64 pregId = createPregnancy(patId, 1);
        m_dm.tblPatMisc.append();
        m_dm.tblPatMisc[QStringLiteral("PatPreg_ID")].setValue(pregId);
        m_dm.tblPatMisc[QStringLiteral("Pat_ID")].setValue(patId);
        m_dm.tblPatMisc.post();
        m_samples.insert(patId, {TStoredSample{pregId, sampleDate, {}}});
        --m_pregnanciesCreated; // the first pregnancy comes with the patient
        return patId;
    }

    qint64 createPregnancy(qint64 patId, int serial) {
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
        ++m_pregnanciesCreated;
        return pregId;
    }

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

    TdmKORDL& m_dl;
    TDM& m_dm;
    const TImportSettings& m_settings;
    const TImportForm m_form;
    QHash<qint64, std::vector<TStoredSample>> m_storedSamples; // of the patients of the work rows, read at the start
    QHash<QString, qint64> m_createdFor; // new patients of this run by upper-cased identification
    QHash<qint64, std::vector<TStoredSample>> m_samples;
    int m_pregnanciesCreated = 0;
};

// Puts the record tables back on their stored rows after a rollback.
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

} // namespace

TSaveOutcome SaveImportedRows(TdmKORDL& dl, const std::vector<TWorkRow>& rows, const TImportSettings& settings,
                              const std::vector<std::pair<qint64, std::vector<qint64>>>& siblings,
                              TImportProgress* progress, TImportForm form) {
    TDM& dm = dl.Main;
    if (dm.OssiraConnection.inTransaction())
        throw DbError(QStringLiteral("save the imported values"), ErrBadState,
                      QStringLiteral("a transaction is already open, so a failed saving could not be undone"));
    // The rows of one patient one after another, in the order the patients are met.
    std::vector<size_t> order;
    {
        QHash<QString, std::vector<size_t>> byPatient;
        QStringList patients;
        for (size_t i = 0; i < rows.size(); ++i) {
            const TWorkRow& r = rows[i];
            if (!r.validated || r.zPatient == kNotImported || r.zPatient == 0)
                continue;
            const QString key = r.zPatient > 0 ? QString::number(r.zPatient) : QLatin1Char('n') + r.patId.toUpper();
            auto it = byPatient.find(key);
            if (it == byPatient.end()) {
                patients << key;
                it = byPatient.insert(key, {});
            }
            it->push_back(i);
        }
        for (const QString& p : patients)
            for (size_t i : byPatient[p])
                order.push_back(i);
    }
    QHash<qint64, const std::vector<qint64>*> siblingsOf;
    for (const auto& [chosen, others] : siblings)
        siblingsOf.insert(chosen, &others);

    Table& pat = dm.TblPatient;
    const bool wasFiltered = pat.filtered();
    const bool wasActive = pat.active();
    TSaveOutcome out;
    if (progress)
        progress->Show(QStringLiteral("Saving patient records..."), static_cast<int>(order.size()));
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
        dm.OssiraConnection.inTransaction([&] {
            Saving saving(dl, settings, form);
            std::vector<qint64> lines, workRows;
            const auto purge = [&](const TWorkRow& r) {
                workRows.push_back(r.id);
                if (r.kvtLine == 0)
                    return;
                lines.push_back(r.kvtLine);
                if (const auto* others = siblingsOf.value(r.kvtLine))
                    lines.insert(lines.end(), others->begin(), others->end());
            };
            for (size_t i : order) {
                if (saving.store(rows[i])) {
                    ++out.saved;
                    purge(rows[i]);
                } else {
                    ++out.skipped;
                }
                if (progress)
                    progress->Step();
            }
            saving.settle();
            for (const TWorkRow& r : rows)
                if (r.zPatient == kNotImported)
                    purge(r);
            dl.DeleteDownloadLines(lines);
            dl.DeleteWorkRows(workRows);
            out.patientsCreated = saving.patientsCreated();
            out.pregnanciesCreated = saving.pregnanciesCreated();
        });
    } catch (...) {
        if (progress)
            progress->Hide();
        try {
            backToStoredRows(dm);
            if (wasFiltered)
                pat.setFiltered(true);
        } catch (...) {
            // The error of the saving is the one to report.
        }
        throw;
    }
    if (progress)
        progress->Hide();
    if (wasFiltered)
        pat.setFiltered(true);
    return out;
}

} // namespace ossira5
