// The gestational-age dialog's OK, Cancel and Help, the scan the record's GA
// rests on, and the recalculation entry point of the main window.
#include "calc/windows/gadialog.h"
#include "calc/gadialog_checks.h"
#include "calc/windows/gadialog_dateedit.h"
#include "calc/windows/gadialog_fields.h"
#include "calc/gestage.h"

#include "core/dm.h"
#include "core/windows/helpviewer.h"
#include "core/settings.h"
#include "core/translation.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ossira5 {

using platform::ui::showErrorsOf;

using platform::db::DataSetState;
using namespace gadialog;

namespace {

// The protocol id of the sequential protocol.
constexpr qint32 kSequentialProtocol = 41501;

} // namespace

// OK works in stages: refuse without touching the record, calculate the selected method, then
// write the GA at sampling, the typed inputs and the calculated mark, and close. The values go
// into rows that stay in edit state; nothing is posted here.
void Tf_Gesalter41::BitBtn1Click() {
    const qint32 method = recordMethod();
    if (Settings.Protocol != kSequentialProtocol && method == gamethod::Sequential) {
        platform::ui::Dialogs::warning(GetText(400616, QStringLiteral("Please select the sequential protocol , if you "
                                                                      "want to modify data for the selected patient")),
                                       {}, this);
        return;
    }
    // The radio buttons are asked, not the record: after the current method's row is cleared the
    // record holds method 3 while no button is checked, and OK must still refuse.
    bool anyChecked = false;
    for (qint32 m = 1; m <= 9; ++m)
        anyChecked = anyChecked || m_rows[m].radio->isChecked();
    if (!anyChecked) {
        platform::ui::Dialogs::warning(
            GetText(400580, QStringLiteral("Please select one gestational age method or click on <CANCEL>")), {}, this);
        return;
    }
    // The typed weeks and days are read before anything is changed.
    if (!CheckTypedInputs())
        return;
    // On failure the dialog stays open, and the zeroed result keeps weeks and days of an earlier
    // calculation from being stored by a later OK.
    if (!RunSelectedMethod()) {
        m_W = m_D = 0;
        refreshDisplays();
        return;
    }
    // With 0 weeks the stored GA is left as it is. Otherwise 16 weeks 2 days is stored as 7 * 16 +
    // 2 = 114 days, 16 and 2.
    if (m_W != 0) {
        SetField(m_preg, "GASample", 7 * m_W + m_D);
        SetField(m_preg, "GAWSample", m_W);
        SetField(m_preg, "GADIWSample", m_D);
    }
    // Comes after the calculation, so a refused method does not get this far and the edits keep
    // their text for correction.
    StoreTypedInputs();
    // The selected row is spared because RunSelectedMethod() has already taken its pending mark
    // away.
    ClearPendingRows();
    SetField(m_preg, "GACalculated", 1);
    if (m_recalcFromLevel)
        m_recalcFromLevel(recordMethod() == gamethod::Entered ? 1 : 6, QString());
    accept();
}

// Reads with the same two functions as StoreTypedInputs(), so a text that passes here cannot turn
// into a null there. Only an empty edit is stored as null.
bool Tf_Gesalter41::CheckTypedInputs() {
    struct Typed {
        QLineEdit* edit;
        bool counts; // the edit's text is stored by OK
        bool day;
    };
    // The BPD day counts when its week was modified, matching StoreTypedInputs(), which writes the
    // two together.
    const Typed typed[] = {
        {ed_WeekBPDScan, ed_WeekBPDScan->isModified(), false},
        {spin_DayBPDScan, ed_WeekBPDScan->isModified(), true},
        {ed_WeekCRLScan, ed_WeekCRLScan->isModified(), false},
        {week_Scan, week_Scan->isModified(), false},
    };
    for (const Typed& t : typed) {
        if (!t.counts || t.edit->text().isEmpty())
            continue;
        const bool readable = t.day ? DayFromText(t.edit->text()).has_value() : WeeksFromText(t.edit->text()).has_value();
        if (!readable) {
            platform::ui::Dialogs::warning(GetText(400042, QStringLiteral("Value not accepted")), {}, this);
            // Takes the user to the edit that stopped OK; the first unreadable one ends the check.
            t.edit->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

// Returns true only if the selected method's input was accepted and its GA calculated. Methods
// outside 1 to 9, such as the sequential one, have no row here and fail at once.
bool Tf_Gesalter41::RunSelectedMethod() {
    const qint32 method = recordMethod();
    if (method < 1 || method > 9)
        return false;
    // A refused input or a GA outside the window leaves the scan the record's
    // GA rests on as it was.
    if (!CheckInput(method))
        return false;
    const bool ok = Calculate(method);
    // The pending mark goes even if the calculation failed, so this must stay ahead of the test of
    // ok.
    setPending(method, false);
    if (!ok)
        return false;
    // The five ultrasound methods leave a record of the scan they used; the others rest on no scan
    // and empty it.
    switch (method) {
    case gamethod::ScanGA:
    case gamethod::CRLRobinson:
    case gamethod::BPDHadlock:
    case gamethod::BPDOwn:
    case gamethod::CRLOwn: SetScanUsedFromMethod(method); break;
    default: ClearScanUsed(); break;
    }
    return true;
}

// Copies date, weeks, days and, for the two CRL methods, the measurement of the method's own
// columns into the common "Used" columns.
void Tf_Gesalter41::SetScanUsedFromMethod(qint32 method) {
    struct Source {
        const char* date;
        const char* weeks;
        const char* days;
        const char* crl; // null: CRLUsed cleared
    };
    Source s{};
    switch (method) {
    case gamethod::ScanGA: s = {"ScanDate", "GAWScan", "GADIWScan", nullptr}; break;
    case gamethod::CRLRobinson: s = {"CRLDate", "_GAWCRLScan", "_GADIWCRLScan", "CRL1"}; break;
    case gamethod::BPDHadlock: s = {"BPDDate", "_GAWBPDScan", "_GADIWBPDScan", nullptr}; break;
    case gamethod::BPDOwn: s = {"BPDDateOwn", "GAWBPDOwnScan", "GADIWBPDOwnScan", nullptr}; break;
    case gamethod::CRLOwn: s = {"CRLDateOwn", "GAWCRLOwnScan", "GADIWCRLOwnScan", "CRL2"}; break;
    default: return;
    }
    // Read all first: writing a column recomputes the calculated ones.
    const QVariant date = m_scan[QLatin1String(s.date)].value();
    const QVariant weeks = m_scan[QLatin1String(s.weeks)].value();
    const QVariant days = m_scan[QLatin1String(s.days)].value();
    // For a method without a CRL the empty variant clears CRLUsed, so no measurement of a
    // previously used CRL method remains.
    const QVariant crl = s.crl ? m_scan[QLatin1String(s.crl)].value() : QVariant();
    SetField(m_scan, "ScanDateUsed", date);
    SetField(m_scan, "GAWScanUsed", weeks);
    SetField(m_scan, "GADIWScanUsed", days);
    SetField(m_scan, "CRLUsed", crl);
}

void Tf_Gesalter41::ClearScanUsed() { ClearFields(m_scan, {"ScanDateUsed", "GAWScanUsed", "GADIWScanUsed", "CRLUsed"}); }

// Writes only what the user changed: an edit filled by the program has its modified flag off, and
// its column is left alone.
void Tf_Gesalter41::StoreTypedInputs() {
    auto storeWhole = [this](QLineEdit* edit, const char* field, bool day) {
        const std::optional<qint32> v = day ? DayFromText(edit->text()) : WeeksFromText(edit->text());
        SetField(m_scan, field, v ? QVariant(*v) : QVariant());
    };
    if (ed_WeekBPDScan->isModified()) {
        storeWhole(ed_WeekBPDScan, "GAWBPDOwnScan", false);
        storeWhole(spin_DayBPDScan, "GADIWBPDOwnScan", true);
    }
    if (ed_WeekCRLScan->isModified())
        storeWhole(ed_WeekCRLScan, "GAWCRLOwnScan", false);
    if (week_Scan->isModified())
        storeWhole(week_Scan, "GAWScan", false);
    const std::pair<GADateEdit*, std::pair<platform::db::Dataset*, const char*>> pickers[] = {
        {date_Conception, {&m_preg, "ConceptionDate"}}, {date_Delivery, {&m_preg, "EDD"}},
        {date_LMP, {&m_preg, "LMP"}},                   {date_BIP, {&m_scan, "BPDDate"}},
        {date_CRLRobinson, {&m_scan, "CRLDate"}},       {date_CRLOwn, {&m_scan, "CRLDateOwn"}},
    };
    for (const auto& [picker, target] : pickers) {
        if (!picker->isModified())
            continue;
        // An emptied picker gives an invalid date, which is stored as null.
        const QDate d = picker->shownDate();
        SetField(*target.first, target.second, d.isValid() ? QVariant(d) : QVariant());
    }
}

// A row still pending at OK has inputs its GA was not calculated from, so that GA is removed while
// the inputs stay.
void Tf_Gesalter41::ClearPendingRows() {
    for (qint32 m = 1; m <= 9; ++m)
        if (m_rows[m].pending)
            Clear_Week_Day(m);
}

// Empties the calculated GA fields of one method, not its measurement or date. Method 3 has no
// case: its GA is the typed one at sampling and is kept.
void Tf_Gesalter41::Clear_Week_Day(qint32 method) {
    switch (method) {
    case gamethod::ScanGA: ClearFields(m_scan, {"_GAWSample", "_GADIWSample", "GAScan"}); break;
    case gamethod::LMP: ClearFields(m_preg, {"_GAWLMPSample", "_GADIWLMPSample", "GALMPSample"}); break;
    case gamethod::CRLRobinson:
        ClearFields(m_scan, {"GACRLScan", "_GAWCRLScan", "_GADIWCRLScan", "_GAWCRLSample", "_GADIWCRLSample"});
        break;
    case gamethod::BPDHadlock:
        ClearFields(m_scan, {"_GAWBPDSample", "_GADIWBPDSample", "_GAWBPDScan", "_GADIWBPDScan", "GABPDScan"});
        break;
    case gamethod::Conception:
        ClearFields(m_preg, {"_GAWConceptionSample", "_GADIWConceptionSample", "GAConception"});
        break;
    case gamethod::EDD: ClearFields(m_preg, {"_GAWEDDSample", "_GADIWEDDSAmple"}); break;
    case gamethod::BPDOwn: ClearFields(m_scan, {"GAWBPDOwnSample", "GADIWBPDOwnSample", "GABPDOwnScan"}); break;
    case gamethod::CRLOwn: ClearFields(m_scan, {"GAWCRLOwnSample", "GADIWCRLOwnSample", "GACRLOWNScan"}); break;
    default: break;
    }
}

// Also reached by Escape, which QDialog turns into reject(). A row not in edit state has nothing
// to discard and is passed over.
void Tf_Gesalter41::reject() {
    showErrorsOf([this] {
        if (m_scan.active() && m_scan.state() == DataSetState::Edit)
            m_scan.cancel();
        if (m_preg.active() && m_preg.state() == DataSetState::Edit)
            m_preg.cancel();
    });
    QDialog::reject();
}

void Tf_Gesalter41::BitBtn3Click() { ShowHelp(QStringLiteral("gestationage")); }

// Drops the GA of every method but the record's own and recalculates that one only if the dialog
// itself is the sender. Without both rows in edit state it does nothing.
void Tf_Gesalter41::RecalcGAForCurrentMethod(QObject* Sender) {
    if (m_scan.state() != DataSetState::Edit || m_preg.state() != DataSetState::Edit)
        return;
    // A local object whose effect lasts until the function returns, so it covers the clearing, the
    // calculation and the refresh.
    HeldCalcFields held(m_preg);
    const qint32 method = recordMethod();
    for (qint32 m = 1; m <= 9; ++m)
        if (m != method)
            Clear_Week_Day(m);
    // Method 3 is left out because it has no calculator button and nothing to derive.
    if (Sender == this && method >= 1 && method <= 9 && method != gamethod::Entered)
        RechnerClick(method);
    refreshDisplays();
}

} // namespace ossira5
