// The pregnancy and birth rows' rules: defaults, smoking, the referring
// doctor's code, the patient's last sample, and the calculated fields.
#include "core/dm.h"
#include "editlock.h"
#include "core/globals.h"
#include "rules_patient.h"
#include "rules_patient_mainform.h"
#include "rules_refer.h"
#include "core/settings.h"

#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "calc/gaformulas.h"

#include <QDateTime>
#include <QLocale>
#include <QWidget>

namespace ossira5 {

using namespace platform::db;

namespace {

void ensureEditing(Dataset& row) {
    if (row.state() == DataSetState::Browse)
        row.edit();
}

// The customer variant's yes/no/unknown text of a -1/0/1 column.
QString yesNoText(const TDM& dm, const Field& f) {
    if (f.isNull() || f.asInteger() == -1)
        return dm.DontKnowText;
    if (f.asInteger() == 0)
        return dm.NoText;
    if (f.asInteger() == 1)
        return dm.YesText;
    return {};
}

void splitDays(Table& preg, const char* days, const char* weeksField, const char* daysField) {
    const qint32 n = preg[QLatin1String(days)].asInteger();
    if (n == 0)
        return;
    preg[QLatin1String(weeksField)].setValue(n / 7);
    preg[QLatin1String(daysField)].setValue(n % 7);
}

// The texts of the French customer variant.
void customerVariantTexts(TDM& dm, Table& preg) {
    preg["_stIsMultiplePreg"].setValue(preg["Fetuses"].asInteger() > 1 ? dm.YesText : dm.NoText);
    const qint32 cigarettes = preg["Cigarettes"].asInteger();
    preg["_stCigarettes"].setValue(cigarettes == 0 ? dm.NoText
                                                   : QString::asprintf("%2d", cigarettes) + QStringLiteral(" cig./jour"));
    const qint32 weeks = preg["GAWSample"].asInteger();
    const qint32 days = preg["GADIWSample"].asInteger();
    preg["_stWeekOfPregnancy"].setValue(QString::asprintf("%2d", days == 0 ? weeks : weeks + 1) +
                                        QString::fromUtf8(" \u00e8me"));
    preg["_stGestationAge"].setValue(QString::asprintf("%2d.%1d", weeks, days));
    preg["_stIsDiabetes"].setValue(yesNoText(dm, preg["Diabetes"]));
    preg["_stStimOv"].setValue(yesNoText(dm, preg["OvStim"]));
}

// The main window's part of a pregnancy move waits until the risk row follows.
bool g_pregnancyMovePending = false;

bool riskFollowsPregnancy(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    Table& risk = dm.TblPatRisk;
    if (!risk.active() || risk.isEmpty() || preg.isEmpty())
        return true;
    return risk["PatPreg_ID"].value() == preg["PatPreg_ID"].value();
}

void offerRecalcForRiskMode(TDM& dm) {
    QWidget* mainForm = FindMainForm();
    if (mainForm && StoredRiskBasisDiffersFromSettings(dm.TblPatPreg, dm.TblPatRisk))
        EnableRecalcButton(*mainForm);
}

} // namespace

void TblPatPregNewRecord(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    AvailableMarkersPregnancy = 0; // no marker set is this pregnancy's yet
    preg["ReportCount"].setValue(0);
    preg["CreatedDate"].setValue(QDateTime::currentDateTime());
    preg["PrevT21"].setValue(-1);
    // Unknown as well, as its list says for the other previous pregnancies
    // (only 1, yes, enters the risk).
    preg["PrevT18"].setValue(-1);
    if (Settings.Protocol == kSequentialProtocol)
        preg["GAMethod_ID"].setValue(kSequentialGAMethod);
}

void TblPatPregAfterInsert(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    preg["Smoking"].setValue(-1);
    preg["Diabetes"].setValue(-1);
    preg["IVF"].setValue(-1);
    preg["Fetuses"].setValue(1);
    preg["CycleLength"].setValue(28);
}

void TblPatPregCigarettesChange(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    preg["Smoking"].setValue(preg["Cigarettes"].asInteger() < 1 ? 0 : 1);
}

void TblPatPregSmokingChange(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    const qint32 smoking = preg["Smoking"].asInteger();
    if (preg["Cigarettes"].asInteger() > 0 && (smoking == 0 || smoking == -1))
        preg["Cigarettes"].clear();
}

void TblPatPregBeforePost(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    ClaimAssignedDoctors(dm, preg, {"Refer1_ID", "Refer2_ID"});
    if (preg.state() == DataSetState::Insert || !dm.MediansCurrent || !dm.ProtocolMatch || preg["Refer1_ID"].isNull())
        return;
    Table& refer = dm.TblRefer;
    const Bookmark at = refer.bookmark();
    if (refer.locate("Refer_ID", preg["Refer1_ID"].value()))
        preg["Refer1"].setValue(refer["DoctorCode"].value());
    if (at.valid && refer.bookmarkValid(at))
        refer.gotoBookmark(at);
    preg["UserAbbrev"].setValue(CurrentUserName);
}

void TblPatPregAfterPost(TDM& dm) {
    SetPatientExportFlag(dm);
    Table& pat = dm.TblPatient;
    if (pat.isEmpty() && pat.state() != DataSetState::Insert)
        return; // no patient row to carry the last sample
    Table& preg = dm.TblPatPreg;
    ensureEditing(pat);
    if (!preg["SampleDate"].isNull())
        pat["LastSampleDate"].setValue(preg["SampleDate"].value());
    pat["LastSampleCode"].setValue(preg["SampleCode"].value());
    pat.post();
}

void TblPatPregAfterScroll(TDM& dm) {
    g_pregnancyMovePending = !riskFollowsPregnancy(dm);
    if (!g_pregnancyMovePending)
        offerRecalcForRiskMode(dm);
}

void SrcPatPregDataChange(TDM& dm, Field* changed) {
    if (!changed && g_pregnancyMovePending && riskFollowsPregnancy(dm)) {
        g_pregnancyMovePending = false;
        offerRecalcForRiskMode(dm);
    }
    CheckRecalcAfterMedianChange(dm, dm.TblPatPreg);
}

void ShowStoredRiskBasis(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    Table& risk = dm.TblPatRisk;
    if (!preg.active())
        return;
    const QVariant age = AgeAtStoredRiskBasis(preg, risk);
    Field& shown = preg["_AgeSampleTerm"];
    if (shown.isNull() != age.isNull() || (!age.isNull() && shown.asFloat() != age.toDouble()))
        shown.setValue(age);
    if (auto* display = dynamic_cast<TRiskBasisDisplay*>(FindMainForm()))
        display->ShowRiskBasisNotice(StoredRiskBasisDiffersFromSettings(preg, risk));
}

void TblPatPregCalcFields(TDM& dm) {
    Table& preg = dm.TblPatPreg;
    // 1. The LMP and conception GAs as weeks and days.
    splitDays(preg, "GALMPSample", "_GAWLMPSample", "_GADIWLMPSample");
    splitDays(preg, "GAConception", "_GAWConceptionSample", "_GADIWConceptionSample");
    // 2. The risk time of the record the cursor stands on, as the settings
    //    give it: whatever calculates next (a recalculation, a batch's next
    //    record) finds that record's. What shows the stored risks goes by
    //    their own basis.
    SetRiskAtDeliveryFromRecord(preg);
    ShowStoredRiskBasis(dm);
    // 3. - 4.
    preg["_Refer_TitleName"].setValue(preg["_Refer_Title"].asString() + " " + preg["_ReferLastName"].asString());
    preg["_stWeight"].setValue(preg["Weight"].isNull()
                                   ? QStringLiteral("?")
                                   : QLocale().toString(preg["Weight"].asFloat(), 'f', 1) + QStringLiteral(" kg"));
    // 5.
    if (Settings.Language.Specialversion == 424)
        customerVariantTexts(dm, preg);
    // 6.
    if (QWidget* mainForm = FindMainForm()) {
        LockGAMethodControl(*mainForm);
        dm.UpdateGAMethodControls(*mainForm);
    }
    // 7. The GA from the due date, when both dates are known.
    if (!preg["EDD"].isNull() && !preg["SampleDate"].isNull()) {
        qint32 weeks = 0, days = 0;
        GAFromEDD(weeks, days, DayNumber(preg["EDD"].value()), DayNumber(preg["SampleDate"].value()));
        preg["_GAWEDDSample"].setValue(weeks);
        preg["_GADIWEDDSAmple"].setValue(days);
    }
}

void TblPatBirthNewRecord(TDM& dm) {
    Table& birth = dm.TblPatBirth;
    birth["AmnioDetail_ID"].setValue(1);
    birth["Caryotype_ID"].setValue(1);
    birth["Delivery1_ID"].setValue(1);
    birth["DeliverySex1"].setValue(1);
}

void TblPatBirthAfterPost(TDM& dm) { SetPatientExportFlag(dm); }

} // namespace ossira5
