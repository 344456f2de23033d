// The gestational-age dialog's input checks and calculators: each row's
// inputs turned into the GA at the scan date and at sampling, checked against
// the GA window of the switched-on markers and stored into the record rows.
#include "calc/windows/gadialog.h"
#include "calc/gadialog_checks.h"
#include "calc/windows/gadialog_dateedit.h"
#include "calc/windows/gadialog_fields.h"
#include "calc/gaformulas.h"
#include "calc/gestage.h"

#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"
#include "ui/dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace ossira5 {

using namespace gadialog;

namespace {

// The result is always false, so a check can warn, move the focus and end in one return statement.
bool refuse(QWidget* focus, int textId, const QString& text, QWidget* parent) {
    platform::ui::Dialogs::warning(GetText(textId, text), {}, parent);
    focus->setFocus(Qt::OtherFocusReason);
    return false;
}

const QString kValidDate = QStringLiteral("Please enter a valid date");
const QString kWeekText = QStringLiteral("Please enter the gestational week on the day of ultrasound");
const QString kCRLText = QStringLiteral("Please enter a CRL measurement");
const QString kBPDText = QStringLiteral("Please enter a BPD measurement");
const QString kNotAccepted = QStringLiteral("Value not accepted");

} // namespace

// A refused input check leaves the pending mark and the displays as they are. Once the calculator
// has run, the mark goes whether or not its GA passed the window. It is taken off after Calculate
// because a calculator that empties its own edits sets off their change handlers, which can mark
// the row again.
void Tf_Gesalter41::RechnerClick(qint32 method) {
    if (!CheckInput(method))
        return;
    Calculate(method);
    setPending(method, false);
    refreshDisplays();
}

// Stops at the first failure, so the user gets one message at a time: the row's date, then each
// required text, then the sampling date. The calculators rely on this check for the message, as
// they answer an unreadable week with a silent false.
bool Tf_Gesalter41::CheckInput(qint32 method) {
    if (method < 1 || method > 9)
        return false;
    GADateEdit* picker = m_rows[method].date;
    if (picker->isBlank())
        return refuse(picker, 400037, kValidDate, this);
    // The texts that must be given, in order, and whether each is a week
    // count (else a measurement).
    struct Required {
        QLineEdit* edit;
        int textId;
        QString text;
        bool weeks;
    };
    // LMP, conception and EDD leave the list empty: their date is the only input that can be
    // missing, since the cycle length comes from a spin box, which always holds a number.
    std::vector<Required> required;
    switch (method) {
    case gamethod::ScanGA: required = {{week_Scan, 400582, kWeekText, true}}; break;
    case gamethod::Entered: required = {{week_Sample, 400582, kWeekText, true}}; break;
    case gamethod::CRLRobinson: required = {{value_CRLRobinson, 400583, kCRLText, false}}; break;
    case gamethod::BPDHadlock: required = {{value_BIPHadlock, 400581, kBPDText, false}}; break;
    case gamethod::BPDOwn:
        required = {{ed_WeekBPDScan, 400582, kWeekText, true}, {value_BIPOwn, 400581, kBPDText, false}};
        break;
    case gamethod::CRLOwn:
        required = {{ed_WeekCRLScan, 400582, kWeekText, true}, {value_CRLOwn, 400583, kCRLText, false}};
        break;
    default: break;
    }
    for (const Required& r : required) {
        if (r.edit->text().isEmpty())
            return refuse(r.edit, r.textId, r.text, this);
        // Empty and unreadable texts get different messages: the first names the input that is
        // needed, the second only says that the value was not accepted.
        const bool readable = r.weeks ? WeeksFromText(r.edit->text()).has_value()
                                      : MeasurementFromText(r.edit->text()).has_value();
        if (!readable)
            return refuse(r.edit, 400042, kNotAccepted, this);
    }
    // Every method but the one that sets it counts from the sampling date.
    if (method != gamethod::Entered && m_preg[QStringLiteral("SampleDate")].isNull())
        return refuse(Date_Sample, 400037, kValidDate, this);
    return true;
}

// True means that the GA was accepted and stored. The calculators write their results to the
// record only after the window check, so false means that no new GA was stored.
bool Tf_Gesalter41::Calculate(qint32 method) {
    switch (method) {
    case gamethod::ScanGA: return CalcScanGA();
    case gamethod::LMP: return CalcLMPGA();
    case gamethod::Entered: return CalcSampleGA();
    case gamethod::CRLRobinson: return CalcCRLRobinsonGA();
    case gamethod::BPDHadlock: return CalcBPDHadlockGA();
    case gamethod::Conception: return CalcConceptionGA();
    case gamethod::EDD: return CalcEDDGA();
    case gamethod::BPDOwn: return CalcBPDOwnGA();
    case gamethod::CRLOwn: return CalcCRLOwnGA();
    default: return false;
    }
}

// Read from the record and not from Date_Sample, so a new sampling date must be in the row before
// a calculator runs. CheckInput refuses an empty field for the methods that count from it.
double Tf_Gesalter41::sampleDay() const { return DayNumber(m_preg[QStringLiteral("SampleDate")].value()); }

// Tests the whole weeks at sampling and leaves the spare days out. The two bounds are in days, as
// CalcSampleGA compares them with 7 * weeks + days, so a week count must not be held against them
// directly.
bool Tf_Gesalter41::CheckGestationAgeRange(qint32 weeks) {
    if (GAWeeksInsideWindow(weeks))
        return true;
    platform::ui::Dialogs::warning(GAWeeksOutOfRangeMessage(Settings.GAMinOverall, Settings.GAMaxOverall), {}, this);
    return false;
}

// Zeroes all four results, so that nothing of an earlier successful run can be taken for the
// outcome of the refused one.
void Tf_Gesalter41::windowFailure(qint32 method) {
    m_Ws = m_Ds = m_W = m_D = 0;
    Clear_Week_Day(method);
}

// The window applies to the GA shifted to sampling, not to the typed one, so the same typed weeks
// can pass with one sampling date and fail with another.
bool Tf_Gesalter41::CalcScanGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    const std::optional<qint32> Ws = WeeksFromText(week_Scan->text());
    if (!Ws)
        return false;
    // A day that cannot be read counts as 0: week 12 without a day gives 7 * 12 + 0 = 84 days in
    // GAScan, week 12 with day 3 gives 87.
    const qint32 Ds = DayFromText(day_Scan->text()).value_or(0);
    qint32 W = 0, D = 0;
    // W and D are both outputs although they are not adjacent; exchanging them would still compile
    // and swap weeks and days.
    ShiftGA(*Ws, Ds, W, DayNumber(date_Scan->shownDate()), sampleDay(), D);
    if (!CheckGestationAgeRange(W)) {
        week_Scan->setText(QString());
        windowFailure(gamethod::ScanGA);
        return false;
    }
    m_Ws = *Ws, m_Ds = Ds, m_W = W, m_D = D;
    SetField(m_scan, "GAWScan", *Ws);
    SetField(m_scan, "GADIWScan", Ds);
    SetField(m_scan, "ScanDate", date_Scan->shownDate());
    SetField(m_scan, "GAScan", 7 * *Ws + Ds);
    SetField(m_preg, "GASample", 7 * W + D);
    SetField(m_scan, "_GAWSample", W);
    SetField(m_scan, "_GADIWSample", D);
    return true;
}

// No scan takes part in this method, so the two results for the scan date are 0. The cycle length
// is used but not stored here; cycleChanged stores it when the spin box changes.
bool Tf_Gesalter41::CalcLMPGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    // Detaches the pregnancy row's calculated-field handler until the method returns, on the
    // refusal path too, so that it does not run between the assignments below.
    HeldCalcFields held(m_preg);
    qint32 W = 0, D = 0;
    // The sampling day comes before the LMP day here, while GAFromConception and GAFromEDD take it
    // last. Both are plain day numbers, so a mix-up would compile.
    GAFromLMP(W, D, sampleDay(), DayNumber(date_LMP->shownDate()), value_cylcus->value());
    if (!CheckGestationAgeRange(W)) {
        windowFailure(gamethod::LMP);
        return false;
    }
    m_Ws = m_Ds = 0, m_W = W, m_D = D;
    SetField(m_preg, "LMP", date_LMP->shownDate());
    SetField(m_preg, "GALMPSample", 7 * W + D);
    SetField(m_preg, "_GAWLMPSample", W);
    SetField(m_preg, "_GADIWLMPSample", D);
    return true;
}

bool Tf_Gesalter41::CalcSampleGA() {
    const std::optional<qint32> w = WeeksFromText(week_Sample->text());
    if (!w)
        return false;
    const qint32 d = DayFromText(day_Sample->text()).value_or(0);
    // The GA is typed for the sampling date, so nothing is shifted, and the window is checked on
    // the total in days: 11 weeks and 4 days count as 81.
    const qint32 n = 7 * *w + d;
    if (n < Settings.GAMinOverall || n > Settings.GAMaxOverall) {
        platform::ui::Dialogs::warning(GADaysOutOfRangeMessage(Settings.GAMinOverall, Settings.GAMaxOverall), {},
                                       this);
        return false;
    }
    SetField(m_preg, "SampleDate", Date_Sample->shownDate());
    SetField(m_preg, "GAWSample", *w);
    SetField(m_preg, "GADIWSample", d);
    SetField(m_preg, "GASample", n);
    m_Ws = m_Ds = 0, m_W = *w, m_D = d;
    return true;
}

// The GA at the scan comes from the measurement alone; the CRL date only serves to shift it to the
// sampling date.
bool Tf_Gesalter41::CalcCRLRobinsonGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    const double crl = MeasurementFromText(value_CRLRobinson->text()).value_or(0.0);
    qint32 Ws = 0, Ds = 0, W = 0, D = 0;
    GAFromCRLRobinson(Ws, Ds, crl);
    ShiftGA(Ws, Ds, W, DayNumber(date_CRLRobinson->shownDate()), sampleDay(), D);
    if (!CheckGestationAgeRange(W)) {
        windowFailure(gamethod::CRLRobinson);
        return false;
    }
    m_Ws = Ws, m_Ds = Ds, m_W = W, m_D = D;
    SetField(m_scan, "CRLDate", date_CRLRobinson->shownDate());
    SetField(m_scan, "CRL1", crl);
    SetField(m_scan, "GACRLScan", 7 * Ws + Ds);
    SetField(m_scan, "GACRLSample", 7 * W + D);
    SetField(m_scan, "_GAWCRLScan", Ws);
    SetField(m_scan, "_GADIWCRLScan", Ds);
    SetField(m_scan, "_GAWCRLSample", W);
    SetField(m_scan, "_GADIWCRLSample", D);
    return true;
}

bool Tf_Gesalter41::CalcBPDHadlockGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    const double bpd = MeasurementFromText(value_BIPHadlock->text()).value_or(0.0);
    qint32 Ws = 0, Ds = 0, W = 0, D = 0;
    GAFromBPDHadlock(Ws, Ds, bpd);
    ShiftGA(Ws, Ds, W, DayNumber(date_BIP->shownDate()), sampleDay(), D);
    if (!CheckGestationAgeRange(W)) {
        windowFailure(gamethod::BPDHadlock);
        return false;
    }
    m_Ws = Ws, m_Ds = Ds, m_W = W, m_D = D;
    SetField(m_scan, "BPDDate", date_BIP->shownDate());
    SetField(m_scan, "BPD1Int", bpd);
    SetField(m_scan, "GABPDScan", 7 * Ws + Ds);
    SetField(m_scan, "GABPDSample", 7 * W + D);
    SetField(m_scan, "_GAWBPDScan", Ws);
    SetField(m_scan, "_GADIWBPDScan", Ds);
    SetField(m_scan, "_GAWBPDSample", W);
    SetField(m_scan, "_GADIWBPDSample", D);
    return true;
}

bool Tf_Gesalter41::CalcConceptionGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    HeldCalcFields held(m_preg);
    qint32 W = 0, D = 0;
    GAFromConception(W, D, DayNumber(date_Conception->shownDate()), sampleDay());
    // The total in days is compared here, not the whole weeks, so spare days count: 13 weeks and 6
    // days are tested as 97.
    const qint32 n = 7 * W + D;
    if (n < Settings.GAMinOverall || n > Settings.GAMaxOverall) {
        platform::ui::Dialogs::warning(GADaysOutOfRangeMessage(Settings.GAMinOverall, Settings.GAMaxOverall), {},
                                       this);
        m_W = m_D = 0;
        return false;
    }
    m_Ws = m_Ds = 0, m_W = W, m_D = D;
    SetField(m_preg, "ConceptionDate", date_Conception->shownDate());
    SetField(m_preg, "GAConception", n);
    SetField(m_preg, "_GAWConceptionSample", W);
    SetField(m_preg, "_GADIWConceptionSample", D);
    return true;
}

bool Tf_Gesalter41::CalcEDDGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    HeldCalcFields held(m_preg);
    qint32 W = 0, D = 0;
    GAFromEDD(W, D, DayNumber(date_Delivery->shownDate()), sampleDay());
    // Checked like every other method, so that no GA outside the window (a
    // negative one for a due date far ahead) is stored.
    if (!CheckGestationAgeRange(W)) {
        windowFailure(gamethod::EDD);
        return false;
    }
    m_Ws = m_Ds = 0, m_W = W, m_D = D;
    SetField(m_preg, "EDD", date_Delivery->shownDate());
    SetField(m_preg, "_GAWEDDSample", W);
    SetField(m_preg, "_GADIWEDDSAmple", D);
    return true;
}

// The GA at the scan is typed in. The BPD measurement takes no part in the computation, although
// CheckInput demands it; measurementChanged stores it.
bool Tf_Gesalter41::CalcBPDOwnGA() {
    const std::optional<qint32> Ws = WeeksFromText(ed_WeekBPDScan->text());
    if (!Ws)
        return false;
    // Shows the 0 that is used for the day. The change also runs dayChanged, which stores it.
    if (!DayFromText(spin_DayBPDScan->text()))
        spin_DayBPDScan->setText(QStringLiteral("0"));
    const qint32 Ds = DayFromText(spin_DayBPDScan->text()).value_or(0);
    qint32 W = 0, D = 0;
    ShiftGA(*Ws, Ds, W, DayNumber(Date_BIPOwn->shownDate()), sampleDay(), D);
    if (!CheckGestationAgeRange(W)) {
        // The date goes first: once it is blank the row is no longer complete, so emptying the two
        // edits does not mark it pending.
        Date_BIPOwn->setBlank();
        ed_WeekBPDScan->setText(QString());
        spin_DayBPDScan->setText(QString());
        windowFailure(gamethod::BPDOwn);
        return false;
    }
    m_Ws = *Ws, m_Ds = Ds, m_W = W, m_D = D;
    SetField(m_scan, "BPDDateOwn", Date_BIPOwn->shownDate());
    SetField(m_scan, "GAWBPDOwnScan", *Ws);
    SetField(m_scan, "GADIWBPDOwnScan", Ds);
    SetField(m_scan, "GABPDOwnScan", 7 * *Ws + Ds);
    SetField(m_scan, "GABPDOwnSample", 7 * W + D);
    SetField(m_scan, "GAWBPDOwnSample", W);
    SetField(m_scan, "GADIWBPDOwnSample", D);
    return true;
}

bool Tf_Gesalter41::CalcCRLOwnGA() {
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    const std::optional<qint32> Ws = WeeksFromText(ed_WeekCRLScan->text());
    if (!Ws)
        return false;
    const qint32 Ds = DayFromText(spin_DayCRLScan->text()).value_or(0);
    qint32 W = 0, D = 0;
    ShiftGA(*Ws, Ds, W, DayNumber(date_CRLOwn->shownDate()), sampleDay(), D);
    if (!CheckGestationAgeRange(W)) {
        ed_WeekCRLScan->setText(QString());
        spin_DayCRLScan->setText(QString());
        windowFailure(gamethod::CRLOwn);
        return false;
    }
    m_Ws = *Ws, m_Ds = Ds, m_W = W, m_D = D;
    // weekChanged stores nothing, so it is this line that puts the typed week into the record; the
    // day was already stored as it was typed.
    SetField(m_scan, "GAWCRLOwnScan", *Ws);
    SetField(m_scan, "GADIWCRLOwnScan", Ds);
    SetField(m_scan, "CRLDateOwn", date_CRLOwn->shownDate());
    SetField(m_scan, "GACRLOWNScan", 7 * *Ws + Ds);
    SetField(m_scan, "GACRLOWNSample", 7 * W + D);
    SetField(m_scan, "GAWCRLOwnSample", W);
    SetField(m_scan, "GADIWCRLOwnSample", D);
    return true;
}

} // namespace ossira5
