/*
 * Turns download lines into work rows and carries those rows through the decisions of the import.
 * Lines are grouped by ReplicateKey, and CopyUsableLines makes a work row of each remaining line
 * with a numeric result. FindInconsistentGroup then supplies the indices that a TInconsistencyCase
 * works on, editing the caller's rows in place. The assignment functions record their outcome in
 * zPatient, where kNotImported hides a row from the conflict search and from TRowsInMemory. Sample
 * matching and range checks return plain answers, and TValidation changes rows only through the
 * TValidationRows interface.
 */
#include "importdecisions.h"

#include "core/numbertext.h"

#include <QHash>
#include <cmath>
#include <tuple>

namespace ossira5 {

const std::array<const char*, 6> kAnalyteColumns{"AFP", "HCG", "UE3", "FB", "PAPP", "Inh"};
// Runs parallel to kAnalyteColumns and TAnalyteNameMap, so one index serves all three; the order
// must stay the same in each. Only the fourth entry is spelled differently, FB as column and FB1
// as range key.
const std::array<const char*, 6> kAnalyteRangeKeys{"AFP", "HCG", "UE3", "FB1", "PAPP", "Inh"};

int AnalyteIndex(const TAnalyteNameMap& map, const QString& analyt) {
    // Without this test an empty string inside a map entry would match a line that has no analyte.
    if (analyt.isEmpty())
        return -1;
    for (size_t i = 0; i < map.size(); ++i)
        if (map[i].contains(analyt))
            return static_cast<int>(i);
    return -1;
}

QString Identification(const TKvtLine& line, bool useLabId) { return useLabId ? line.labId : line.patId; }

// ---- Step 1 ----

QString ReplicateKey(const TKvtLine& l, bool useLabId) {
    // A control character keeps neighbouring fields apart: without it "12" + "3" and "1" + "23"
    // would give the same key.
    const QChar sep(0x1f);
    return Identification(l, useLabId) + sep + l.analyt + sep + l.lastname + sep + l.firstname;
}

std::vector<TReplicateGroup> GroupReplicates(const std::vector<TKvtLine>& lines, bool useLabId) {
    // The lines of each identity in table order; a group is numbered when
    // its first line is met.
    QHash<QString, int> identities;
    // The hash value of an identity is its index in this vector, which therefore only grows while
    // the lines are walked.
    std::vector<std::vector<int>> members;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString key = ReplicateKey(lines[i], useLabId);
        auto it = identities.find(key);
        if (it == identities.end()) {
            it = identities.insert(key, static_cast<int>(members.size()));
            members.emplace_back();
        }
        members[static_cast<size_t>(*it)].push_back(static_cast<int>(i));
    }
    // Numbers are given after single lines are dropped, so they have no gaps: identities with 1, 2
    // and 3 lines yield two groups, numbered 1 and 2.
    std::vector<TReplicateGroup> groups;
    for (auto& m : members)
        if (m.size() >= 2)
            groups.push_back({static_cast<int>(groups.size()) + 1, std::move(m)});
    return groups;
}

// The sign is dropped, not kept: "< 0,5" is trimmed, loses "<", is trimmed again and gives 0.5.
// The test for no result comes after that, so "<n.d." counts as no result too.
TParsedResult ParseImportedResult(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith('<') || t.startsWith('>'))
        t = t.mid(1).trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("n.d."), Qt::CaseInsensitive) == 0)
        return {TResultKind::NoResult, 0.0};
    const FloatText f = TextToFloatAnySeparator(t);
    if (!f.ok || !std::isfinite(f.value))
        return {TResultKind::Unreadable, 0.0};
    return {TResultKind::Number, f.value};
}

TReplicatesOutcome CopyUsableLines(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                                   const std::vector<int>& chosen, bool useLabId) {
    TReplicatesOutcome out;
    std::vector<char> left(lines.size(), 0); // lines of a group that were not chosen
    for (size_t g = 0; g < groups.size(); ++g) {
        // A group with no choice, by a negative index or a `chosen` shorter than `groups`, gets
        // -1. No line equals that, so all its lines are left out and it has no siblings entry.
        const int pick = g < chosen.size() ? chosen[g] : -1;
        std::vector<qint64> others;
        for (int i : groups[g].lines)
            if (i != pick) {
                left[static_cast<size_t>(i)] = 1;
                others.push_back(lines[static_cast<size_t>(i)].key);
            }
        if (pick >= 0)
            out.siblings.emplace_back(lines[static_cast<size_t>(pick)].key, std::move(others));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // Comes before the parsing, so an unreadable result on a line that was not chosen is never
        // reported.
        if (left[i])
            continue;
        const TKvtLine& l = lines[i];
        const TParsedResult r = ParseImportedResult(l.result);
        if (r.kind == TResultKind::Unreadable)
            out.unreadable.push_back(static_cast<int>(i));
        if (r.kind != TResultKind::Number)
            continue;
        // zPatient keeps its default 0, still open, and kvtLine ties the row to its download line.
        // rows and copiedLines grow together, so the same position in both means the same line.
        TWorkRow w;
        w.lastname = l.lastname;
        w.firstname = l.firstname;
        w.birth = l.birth;
        w.analytName = l.analyt;
        w.date = l.date;
        w.analyt = r.value;
        w.patId = Identification(l, useLabId);
        w.kvtLine = l.key;
        out.rows.push_back(std::move(w));
        out.copiedLines.push_back(l.key);
    }
    return out;
}

// ---- Step 2 ----

namespace {

// Stricter than RowsConflict: a set date and an unset one are different here, while two unset
// dates are equal.
bool sameBirth(const QDate& a, const QDate& b) { return a.isValid() == b.isValid() && (!a.isValid() || a == b); }

} // namespace

bool RowsConflict(const TWorkRow& a, const TWorkRow& b) {
    return a.lastname != b.lastname || a.firstname != b.firstname ||
           (a.birth.isValid() && b.birth.isValid() && a.birth != b.birth);
}

bool TIdentityRows::Add(const QString& lastname, const QString& firstname, const QString& birth) {
    if (!m_any) {
        m_any = true;
        m_lastname = lastname;
        m_firstname = firstname;
    } else if (lastname != m_lastname || firstname != m_firstname) {
        m_conflict = true;
    }
    // Comparing with the first row alone would miss a conflict, because an unset birth date agrees
    // with everything. For births unset, 1990-01-01 and 1990-01-02 the second row sets m_birth and
    // the third conflicts with it.
    if (!birth.isEmpty()) {
        if (m_birth.isEmpty())
            m_birth = birth;
        else if (birth != m_birth)
            m_conflict = true;
    }
    return m_conflict;
}

std::vector<int> FindInconsistentGroup(const std::vector<TWorkRow>& rows) {
    QHash<QString, std::vector<int>> byId;
    // QHash has no dependable iteration order; this list keeps the identifications in the order
    // their first row is met, which decides the group returned.
    std::vector<QString> order;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].zPatient == kNotImported)
            continue;
        auto it = byId.find(rows[i].patId);
        if (it == byId.end()) {
            order.push_back(rows[i].patId);
            it = byId.insert(rows[i].patId, {});
        }
        it->push_back(static_cast<int>(i));
    }
    for (const QString& id : order) {
        const std::vector<int>& g = byId[id];
        TIdentityRows identity;
        for (int i : g) {
            const TWorkRow& r = rows[static_cast<size_t>(i)];
            if (identity.Add(r.lastname, r.firstname, r.birth.isValid() ? r.birth.toString(Qt::ISODate) : QString()))
                return g;
        }
    }
    return {};
}

// Holds a reference to `rows` and indices into it, so the vector must outlive the case and must
// not be reordered or shortened meanwhile.
TInconsistencyCase::TInconsistencyCase(std::vector<TWorkRow>& rows, std::vector<int> group,
                                       CodeExists patientCodeExists)
    : m_rows(rows), m_group(std::move(group)), m_codeExists(std::move(patientCodeExists)) {}

int TInconsistencyCase::UseNameForAll(int selected) {
    const TWorkRow& s = m_rows[static_cast<size_t>(selected)];
    int sameAnalyte = 0;
    for (int i : m_group)
        if (m_rows[static_cast<size_t>(i)].patId == s.patId && m_rows[static_cast<size_t>(i)].analytName == s.analytName)
            ++sameAnalyte;
    // The selected row counts itself, so a count above 1 means another row of the case has the
    // same identification and analyte.
    if (sameAnalyte > 1)
        return 350141;
    const QString last = s.lastname, first = s.firstname;
    const QDate birth = s.birth;
    for (int i : m_group) {
        TWorkRow& r = m_rows[static_cast<size_t>(i)];
        r.lastname = last;
        r.firstname = first;
        r.birth = birth;
    }
    return 0;
}

int TInconsistencyCase::SetNewId(int selected, const QString& id) {
    if (id.trimmed().isEmpty())
        return 350118;
    // The trimmed text is both tested and stored. An empty function skips the test.
    if (m_codeExists && m_codeExists(id.trimmed()))
        return 350119;
    m_rows[static_cast<size_t>(selected)].patId = id.trimmed();
    dropFromGroup(selected);
    return 0;
}

void TInconsistencyCase::DontImport(int selected) {
    m_rows[static_cast<size_t>(selected)].zPatient = kNotImported;
    dropFromGroup(selected);
}

// Erases by value: `selected` is a row index, not a position in m_group, and the other indices
// stay valid.
void TInconsistencyCase::dropFromGroup(int selected) { std::erase(m_group, selected); }

// Comparing with the first row is enough, since plain equality carries over between rows. A case
// whose rows differ only by a missing birth date is not settled, although RowsConflict accepts it.
bool TInconsistencyCase::Settled() const {
    if (m_group.size() <= 1)
        return true;
    const TWorkRow& first = m_rows[static_cast<size_t>(m_group.front())];
    for (int i : m_group) {
        const TWorkRow& r = m_rows[static_cast<size_t>(i)];
        if (r.patId != first.patId || r.lastname != first.lastname || r.firstname != first.firstname ||
            !sameBirth(r.birth, first.birth))
            return false;
    }
    return true;
}

// ---- Step 3 ----

bool AssignmentConflicts(const TWorkRow& row, const TPatientInfo& patient) {
    const auto differ = [](const QString& a, const QString& b) { return !a.isEmpty() && !b.isEmpty() && a != b; };
    return differ(row.lastname, patient.lastname) || differ(row.firstname, patient.firstname) ||
           (row.birth.isValid() && patient.dob.isValid() && row.birth != patient.dob);
}

// Works on a copy, so the work row keeps its imported values. An unset useDBName counts as false,
// and the imported birth date stays when the patient has none.
TWorkRow WithKeptName(const TWorkRow& row, const std::optional<TPatientInfo>& patient) {
    TWorkRow shown = row;
    if (row.useDBName.value_or(false) && patient) {
        shown.lastname = patient->lastname;
        shown.firstname = patient->firstname;
        if (patient->dob.isValid())
            shown.birth = patient->dob;
    }
    return shown;
}

void AssignWithoutQuestion(TWorkRow& row, const std::optional<TPatientInfo>& patient) {
    if (!patient || row.patId.isEmpty()) {
        row.zPatient = kNewPatient;
        row.useDBName = false;
        return;
    }
    // Takes over the patient's own spelling of the code, which may differ from the imported one in
    // case.
    row.patId = patient->code;
    row.zPatient = static_cast<int>(patient->patId);
    row.useDBName = true;
}

int CheckNewPatientID(const QString& id, const std::function<bool(const QString&)>& patientCodeExists,
                      const std::function<bool(const QString&)>& importedIdExists) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return 1;
    if (patientCodeExists && patientCodeExists(trimmed))
        return 2;
    // Asked last, so an ID that is both a patient's code and an imported identification returns 2.
    if (importedIdExists && importedIdExists(trimmed))
        return 3;
    return 0;
}

// The first two options differ only in useDBName. newId is stored without a test here, so
// CheckNewPatientID has to come first; DontImport leaves the identification as it was.
void ApplyAssignment(TWorkRow& row, TMismatchOption option, const TPatientInfo& patient, const QString& newId) {
    switch (option) {
    case TMismatchOption::ImportedData:
    case TMismatchOption::StoredData:
        row.zPatient = static_cast<int>(patient.patId);
        row.patId = patient.code;
        row.useDBName = option == TMismatchOption::StoredData;
        break;
    case TMismatchOption::DontImport:
        row.zPatient = kNotImported;
        break;
    case TMismatchOption::ImportWithID:
        row.zPatient = kNewPatient;
        row.patId = newId.trimmed();
        row.useDBName = false;
        break;
    case TMismatchOption::None:
        break;
    }
}

// ---- Step 4 ----

bool SameSample(const QDate& stored, const QDate& imported) {
    if (!stored.isValid() || !imported.isValid())
        return !stored.isValid() && !imported.isValid();
    // 29 days apart is the same sample, 30 days is not, in either direction.
    return std::abs(stored.daysTo(imported)) < 30;
}

int NearestSample(const std::vector<TStoredSample>& samples, const QDate& date) {
    int best = -1;
    qint64 bestDistance = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const QDate& d = samples[i].sampleDate;
        if (!SameSample(d, date))
            continue;
        const qint64 distance = d.isValid() ? std::abs(d.daysTo(date)) : 0;
        // The strict comparison lets the earlier entry win a tie: with samples 5 days before and 5
        // days after the date, the one listed first is returned.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

bool ValuesDiffer(double imported, double stored) {
    // Zero stands for no value, so 0 against 40 is no difference. 2.50 against 2.505 is within the
    // tolerance, 2.50 against 2.52 is not.
    return imported != 0.0 && stored != 0.0 && std::abs(imported - stored) > 0.01;
}

// ---- Step 5 ----

int CheckValueRange(const TAnalyteNameMap& map, const TValueRanges& ranges, const QString& analyt, double value) {
    const int i = AnalyteIndex(map, analyt);
    if (i < 0)
        return 0;
    const TValueRange& r = ranges[static_cast<size_t>(i)];
    // Both limits belong to the range. A NaN fails the comparisons and gives 0, the same answer as
    // an unknown analyte.
    return r.min <= value && value <= r.max ? 1 : 0;
}

bool TValidationRows::ValidateAccepted() {
    bool skipped = false;
    for (int i = 0, n = Count(); i < n; ++i) {
        TWorkRow r = Row(i);
        if (r.accepted != 1) {
            skipped = true;
        } else if (!r.validated) {
            // Only rows not yet validated are written back, since SetRow may cost a database write
            // for each row.
            r.validated = true;
            SetRow(i, r);
        }
    }
    return skipped;
}

TRowsInMemory::TRowsInMemory(std::vector<TWorkRow>& rows) : m_rows(rows) {
    // The selection is made once: for zPatient 5, -1, -2 it holds 0 and 2, so position 1 is row 2.
    // A row set to kNotImported later keeps its position.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].zPatient != kNotImported)
            m_shown.push_back(i);
}

int TValidation::Validate(int index) {
    TWorkRow r = m_rows.Row(index);
    // Relies on the stored Accepted and does not test the value again, so an edit of Accepted
    // decides. A refusal leaves m_used unchanged.
    if (r.accepted != 1)
        return 400039;
    r.validated = true;
    m_rows.SetRow(index, r);
    m_used = true;
    return 0;
}

int TValidation::ValidateAll() {
    const bool skipped = m_rows.ValidateAccepted();
    // Set even when rows were skipped or none changed, unlike in Validate, where a refused row
    // does not count as use.
    m_used = true;
    return skipped ? 400040 : 0;
}

// Withdraws the mark whatever Accepted says and leaves m_used as it is, so ValidationUsed stays
// true once a validation was done.
void TValidation::DeleteValidation(int index) {
    TWorkRow r = m_rows.Row(index);
    r.validated = false;
    m_rows.SetRow(index, r);
}

} // namespace ossira5
