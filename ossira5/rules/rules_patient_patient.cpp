// The patient row's rules: defaults, the duplicate check, the user stamp,
// the export flag, paging and the last-name lock.
#include "calc/calcglobals.h"
#include "core/dm.h"
#include "editlock.h"
#include "core/globals.h"
#include "core/recordtables.h"
#include "rules_patient.h"
#include "rules_patient_mainform.h"
#include "rules_refer.h"
#include "core/settings.h"
#include "core/sharedclaims.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/query.h"
#include "shell/privatefiles.h"

#include <functional>
#include <optional>
#include <vector>

namespace ossira5 {

using namespace platform::db;

namespace {

// Holds back events of a dataset while it is posted by a rule, and attaches
// them again however the post ends.
class DetachedEvents {
public:
    explicit DetachedEvents(std::vector<Dataset::Event*> events) : m_events(std::move(events)) {
        for (Dataset::Event* e : m_events) {
            m_saved.push_back(*e);
            *e = nullptr;
        }
    }
    ~DetachedEvents() {
        for (size_t i = 0; i < m_events.size(); ++i)
            *m_events[i] = m_saved[i];
    }
    DetachedEvents(const DetachedEvents&) = delete;
    DetachedEvents& operator=(const DetachedEvents&) = delete;

private:
    std::vector<Dataset::Event*> m_events;
    std::vector<Dataset::Event> m_saved;
};

void ensureEditing(Dataset& row) {
    if (row.state() == DataSetState::Browse)
        row.edit();
}

// A condition of the duplicate statement: null matches only null.
void addEquals(QStringList& where, QVariantList& params, const QString& column, const QVariant& value) {
    if (value.isNull()) {
        where << column + " IS NULL";
    } else {
        where << column + " = ?";
        params << value;
    }
}

// The main window's part of a patient move waits until the record's rows
// follow the new patient (they do when the patient's row change reaches them).
bool g_patientMovePending = false;

bool sameValue(Dataset& a, const char* ca, Dataset& b, const char* cb) {
    return a[QLatin1String(ca)].value() == b[QLatin1String(cb)].value();
}

// True when the pregnancy and marker rows belong to the current patient.
bool recordFollowsPatient(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    Table& mark = dm.TblPatMark;
    if (!preg.active() || !mark.active())
        return true;
    if (preg.isEmpty())
        return mark.isEmpty();
    return sameValue(preg, "Pat_ID", dm.TblPatient, "Pat_ID") &&
           (mark.isEmpty() || sameValue(mark, "PatPreg_ID", preg, "PatPreg_ID"));
}

void offerRecalcForOtherLists(TDM& dm) {
    if (QWidget* mainForm = FindMainForm(); mainForm && MarkerRowUsesOtherLists(dm.TblPatMark))
        EnableRecalcButton(*mainForm);
}

} // namespace

void SetPatientExportFlag(TDM& dm) {
    Table& pat = dm.TblPatient;
    // The empty rows New writes are no data for the shared database: the
    // first save of what is typed into them flags the patient.
    if (NewRecordFlag || pat.isEmpty() || pat["Exportflag"].asInteger() != 0)
        return;
    ensureEditing(pat);
    pat["Exportflag"].setValue(1);
    pat.post();
}

void StampUserAbbrev(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    if (!preg.active() || preg.isEmpty())
        return;
    if (preg["UserAbbrev"].asString() == CurrentUserName || preg["Pat_ID"].asInteger() == 0)
        return;
    ensureEditing(preg);
    preg["UserAbbrev"].setValue(CurrentUserName);
    // The pregnancy's own save rules are held back, but a doctor its edit
    // assigns is claimed as they would.
    ClaimAssignedDoctors(dm, preg, {"Refer1_ID", "Refer2_ID"});
    DetachedEvents held({&preg.afterInsert, &preg.afterPost, &preg.beforePost, &preg.onCalcFields, &preg.onNewRecord});
    preg.post();
}

namespace {
int g_checkHolders = 0;
struct HeldCheck {
    QVariantList values;
    bool unique = true;
};
std::optional<HeldCheck> g_heldCheck; // the last answer while a TPatientCheckHeld lives
} // namespace

TPatientCheckHeld::TPatientCheckHeld() { ++g_checkHolders; }

TPatientCheckHeld::~TPatientCheckHeld() {
    if (--g_checkHolders == 0)
        g_heldCheck.reset();
}

namespace {

bool changed(const Field& f) {
    const QVariant old = f.oldValue(), now = f.value();
    return old.isNull() != now.isNull() || old != now;
}

bool patientUnique(TDM& dm, const QVariant& LastName, const QVariant& FirstName, const QVariant& DOB,
                   const QVariant& PatID, const QVariant& SampleDate, bool claim);

} // namespace

bool IsPatientUnique(TDM& dm, Dataset& PatientRow) {
    const QVariant sampleDate =
        dm.TblPatPreg.active() && !dm.TblPatPreg.isEmpty() ? dm.TblPatPreg["SampleDate"].value() : QVariant();
    // Only a save that makes the row what it was not (a new row, other names
    // or date of birth, another last sampling date) can meet another
    // workstation's save of the same patient: it claims the name.
    const bool claim = PatientRow.state() == DataSetState::Insert ||
                       (PatientRow.state() == DataSetState::Edit &&
                        (changed(PatientRow["LastName"]) || changed(PatientRow["FirstName"]) ||
                         changed(PatientRow["DOB"]) || changed(PatientRow["LastSampleDate"])));
    return patientUnique(dm, PatientRow["LastName"].value(), PatientRow["FirstName"].value(),
                         PatientRow["DOB"].value(), PatientRow["Pat_ID"].value(), sampleDate, claim);
}

bool IsPatientUnique(TDM& dm, const QVariant& LastName, const QVariant& FirstName, const QVariant& DOB,
                     const QVariant& PatID, const QVariant& SampleDate) {
    return patientUnique(dm, LastName, FirstName, DOB, PatID, SampleDate, true);
}

namespace {

bool patientUnique(TDM& dm, const QVariant& LastName, const QVariant& FirstName, const QVariant& DOB,
                   const QVariant& PatID, const QVariant& SampleDate, bool claim) {
    // A row without name and date of birth names nobody yet (a new record
    // before typing, purged at close when left empty): it duplicates no patient.
    if (LastName.isNull() && FirstName.isNull() && DOB.isNull())
        return true;
    QStringList where;
    QVariantList params;
    addEquals(where, params, "p.LastName", LastName);
    addEquals(where, params, "p.FirstName", FirstName);
    addEquals(where, params, "p.DOB", DOB);
    // The row being posted is not its own duplicate.
    if (!PatID.isNull()) {
        where << QStringLiteral("p.Pat_ID <> ?");
        params << PatID;
    }
    QStringList sameSample{QStringLiteral("g.Pat_ID = p.Pat_ID")};
    addEquals(sameSample, params, "g.SampleDate", SampleDate);
    QVariantList values{LastName, FirstName, DOB, PatID, SampleDate};
    const auto same = [&](const QVariantList& held) {
        for (qsizetype i = 0; i < values.size(); ++i)
            if (held[i].isNull() != values[i].isNull() || held[i] != values[i])
                return false;
        return true;
    };
    if (g_checkHolders > 0 && g_heldCheck && same(g_heldCheck->values))
        return g_heldCheck->unique;

    // Whether one such patient exists, asked patient by patient: the patients
    // of that name through the patient index, their examinations of that date
    // through the index by patient and sampling date. Asked the other way
    // round, every examination of a busy sampling day would be read. The
    // statement runs straight on the engine, which keeps it prepared for the
    // next save (the record's tables are open, so their file is readable).
    const QString sql = "SELECT 1 FROM OsPatient p WHERE " + where.join(" AND ") +
                        " AND EXISTS (SELECT 1 FROM OsPatPreg g WHERE " + sameSample.join(" AND ") + ") LIMIT 1";
    const QString operation = QStringLiteral("check the patient for a duplicate");
    // Two workstations saving one patient at one moment meet the rule as one
    // workstation does: the second one's check waits in its save's
    // transaction until the first save has ended, and then sees what it stored.
    if (claim)
        ClaimForTransaction(dm.OssiraConnection, PatientClaimName(LastName, FirstName, DOB), true, operation,
                            QStringLiteral("Another workstation is saving a patient with this name and date of birth "
                                           "at this moment. The record was not saved: press Save again in a moment."));
    try {
        const bool unique = dm.OssiraConnection.engine().select(sql, params).rows.empty();
        if (g_checkHolders > 0)
            g_heldCheck = HeldCheck{std::move(values), unique};
        platform::shell::PausePoint("patient-checked");
        return unique;
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

} // namespace

DbError DuplicatePatientError() {
    return DbError(QStringLiteral("save the patient"), ErrRefused,
                   GetText(400476, QStringLiteral("Can not save: Patient with identical name, date of birth and "
                                                  "date of sampling already exists.")));
}

void TblPatientNewRecord(TDM& dm) { dm.TblPatient["Race_ID"].setValue(Settings.DefaultRace); }

void TblPatientBeforePost(TDM& dm) {
    Table& pat = dm.TblPatient;
    // Not the empty rows New writes (SetPatientExportFlag).
    if (!NewRecordFlag)
        pat["Exportflag"].setValue(1);
    if (!IsPatientUnique(dm, pat))
        // The row stays in edit state with the values the user typed.
        throw DuplicatePatientError();
}

void TblPatientAfterPost(TDM& dm) { StampUserAbbrev(dm); }

void TblPatientBeforeScroll(TDM& dm) {
    // PostAll has shown why the record could not be saved.
    if (!dm.PostAll())
        throw RuleAbort(QStringLiteral("leave the patient"));
}

void TblPatientAfterScroll(TDM& dm) {
    RecalcInProgress = false;
    CheckRecalcAfterMedianChange(dm, dm.TblPatient);
    if (QWidget* mainForm = FindMainForm())
        ShowPatientPosition(*mainForm, dm.TblPatient);
    g_patientMovePending = !recordFollowsPatient(dm);
    if (!g_patientMovePending)
        offerRecalcForOtherLists(dm);
}

void TblPatientCalcFields(TDM& dm) {
    Table& pat = dm.TblPatient;
    pat["_NameVorname"].setValue(nameVorname(pat["FirstName"].asString(), pat["LastName"].asString()));
}

void SrcPatDataChange(TDM& dm, Field* changed) {
    if (!changed && g_patientMovePending && recordFollowsPatient(dm)) {
        g_patientMovePending = false;
        offerRecalcForOtherLists(dm);
    }
    if (!changed || (dm.MediansCurrent && dm.ProtocolMatch))
        return;
    if (changed->fieldName().toUpper() != QLatin1String("LASTNAME"))
        return;
    if (dm.TblPatient.state() != DataSetState::Edit)
        return;
    const QVariant old = changed->oldValue();
    const QVariant now = changed->value();
    if (old.isNull() != now.isNull() || old != now)
        changed->setValue(old);
}

} // namespace ossira5
