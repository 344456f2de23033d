// The gestational-age dialog's row inputs: what a change stores and marks
// pending, the checks when a measurement edit is left, and the clear buttons.
#include "calc/windows/gadialog.h"
#include "calc/gadialog_checks.h"
#include "calc/windows/gadialog_dateedit.h"
#include "calc/windows/gadialog_fields.h"
#include "calc/gestage.h"

#include "core/dm.h"
#include "core/translation.h"
#include "ui/datalink.h"
#include "ui/dialogs.h"
#include "ui/helprequest.h"
#include "ui/guard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace ossira5 {

using platform::ui::guarded;

using namespace gadialog;

// Change handlers also run when the program sets a text, unless m_loading is set or the signals
// are blocked; ClearRow and the calculators have to reckon with that. The pickers differ: they
// report only the user's changes.
void Tf_Gesalter41::connectHandlers() {
    for (QLineEdit* e : {value_CRLRobinson, value_BIPHadlock, value_CRLOwn, value_BIPOwn}) {
        connect(e, &QLineEdit::textChanged, this, guarded([this, e] { measurementChanged(e); }));
        e->installEventFilter(this);
    }
    connect(week_Scan, &QLineEdit::textChanged, this, guarded([this] { weekChanged(gamethod::ScanGA); }));
    connect(ed_WeekBPDScan, &QLineEdit::textChanged, this, guarded([this] { weekChanged(gamethod::BPDOwn); }));
    connect(ed_WeekCRLScan, &QLineEdit::textChanged, this, guarded([this] { weekChanged(gamethod::CRLOwn); }));
    connect(day_Scan, &QLineEdit::textChanged, this,
            guarded([this] { dayChanged(day_Scan, m_scan, "GADIWScan", gamethod::ScanGA); }));
    // Method 0 matches no row, so the day is stored without marking anything pending.
    connect(day_Sample, &QLineEdit::textChanged, this, guarded([this] { dayChanged(day_Sample, m_preg, "GADIWSample", 0); }));
    connect(spin_DayBPDScan, &QLineEdit::textChanged, this,
            guarded([this] { dayChanged(spin_DayBPDScan, m_scan, "GADIWBPDOwnScan", gamethod::BPDOwn); }));
    connect(spin_DayCRLScan, &QLineEdit::textChanged, this,
            guarded([this] { dayChanged(spin_DayCRLScan, m_scan, "GADIWCRLOwnScan", gamethod::CRLOwn); }));
    connect(value_cylcus, &QSpinBox::valueChanged, this, guarded([this] { cycleChanged(); }));
    for (qint32 m = 1; m <= 9; ++m) {
        GADateEdit* picker = m_rows[m].date;
        // Not wrapped in guarded here, because the picker calls it from its own guarded handler.
        picker->onUserChange = [this, m, picker] { dateChanged(m, picker); };
        if (m_rows[m].calc)
            connect(m_rows[m].calc, &QPushButton::clicked, this, guarded([this, m] { RechnerClick(m); }));
        connect(m_rows[m].clear, &QPushButton::clicked, this, guarded([this, m] { ClearRow(m); }));
    }
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, guarded([this] { reject(); }));
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    platform::ui::onHelpRequest(this, [this] { BitBtn3Click(); });
}

// The day is left out on purpose: CalcBPDOwnGA takes a missing one as 0.
bool Tf_Gesalter41::bpdOwnRowComplete() const {
    return !value_BIPOwn->text().isEmpty() && !Date_BIPOwn->isBlank() && !ed_WeekBPDScan->text().isEmpty();
}

bool Tf_Gesalter41::crlOwnRowComplete() const {
    return !value_CRLOwn->text().isEmpty() && !date_CRLOwn->isBlank() && !ed_WeekCRLScan->text().isEmpty();
}

// Runs on each change of the text, so the record follows the typing. The row is marked pending
// only when its other inputs are given, that is when a calculation could succeed in being asked
// for.
void Tf_Gesalter41::measurementChanged(QLineEdit* edit) {
    if (m_loading)
        return;
    const QString text = edit->text();
    const std::optional<double> number = MeasurementFromText(text);
    const bool numberOrEmpty = text.trimmed().isEmpty() || number;
    qint32 method = 0;
    const char* field = nullptr;
    bool marks = false;
    if (edit == value_CRLRobinson) {
        method = gamethod::CRLRobinson, field = "CRL1", marks = !date_CRLRobinson->isBlank();
    } else if (edit == value_BIPHadlock) {
        method = gamethod::BPDHadlock, field = "BPD1Int", marks = !date_BIP->isBlank();
    } else if (edit == value_CRLOwn) {
        method = gamethod::CRLOwn, field = "CRL2", marks = crlOwnRowComplete();
    } else {
        method = gamethod::BPDOwn, field = "BPD2Int", marks = bpdOwnRowComplete() && numberOrEmpty;
    }
    if (marks)
        setPending(method, true);
    // A text that is not a number is not stored; leaving the edit reports it.
    // A length beyond its bounds is refused as typed (the refusal is shown
    // already): the edit shows again what the record keeps.
    if (numberOrEmpty) {
        try {
            // An empty text is stored as 0, which TextUnlessZero shows as empty again.
            SetField(m_scan, field, number.value_or(0.0));
        } catch (const platform::ui::ValueRefused&) {
            // Without the blocker, putting the kept value back would run this handler a second
            // time.
            const QSignalBlocker quiet(edit);
            edit->setText(TextUnlessZero(m_scan, field));
        }
    }
    refreshDisplays();
}

// Only marks the row; the typed week is stored by the row's calculator. The scan row is marked
// even without a date, the two own rows only when complete.
void Tf_Gesalter41::weekChanged(qint32 method) {
    if (m_loading)
        return;
    if (method == gamethod::ScanGA || (method == gamethod::BPDOwn && bpdOwnRowComplete()) ||
        (method == gamethod::CRLOwn && crlOwnRowComplete()))
        setPending(method, true);
}

void Tf_Gesalter41::dayChanged(QLineEdit* edit, platform::db::Dataset& row, const char* field, qint32 method) {
    if (m_loading)
        return;
    if (method == gamethod::ScanGA || (method == gamethod::BPDOwn && bpdOwnRowComplete()) ||
        (method == gamethod::CRLOwn && crlOwnRowComplete()))
        setPending(method, true);
    // Emptying an unreadable text runs this handler once more; that second pass finds the text
    // already empty, so setText changes nothing and the calls end. The field keeps the last day
    // that could be read.
    if (const std::optional<qint32> day = DayFromText(edit->text()))
        SetField(row, field, *day);
    else
        edit->setText(QString()); // an empty text changes nothing more
    refreshDisplays();
}

// Marks the LMP row whether or not its date is set, also when ClearRow puts the spin box back to
// 28.
void Tf_Gesalter41::cycleChanged() {
    if (m_loading)
        return;
    setPending(gamethod::LMP, true);
    SetField(m_preg, "CycleLength", CycleLengthFromValue(value_cylcus->value()));
    refreshDisplays();
}

void Tf_Gesalter41::dateChanged(qint32 method, GADateEdit* picker) {
    if (m_loading)
        return;
    // Indexed by the method number, with entry 0 unused, so the order must follow the gamethod
    // values: 3, the entered GA, is SampleDate.
    static const char* const kFields[10] = {nullptr, "ScanDate", "LMP", "SampleDate", "CRLDate", "BPDDate",
                                            "ConceptionDate", "EDD", "BPDDateOwn", "CRLDateOwn"};
    // Must agree with the table above, as SetField looks the column up in the row chosen here:
    // LMP, SampleDate, ConceptionDate and EDD are on the pregnancy row, the other five on the scan
    // row.
    const bool onPregnancy = method == gamethod::LMP || method == gamethod::Entered ||
                             method == gamethod::Conception || method == gamethod::EDD;
    platform::db::Dataset& row = onPregnancy ? m_preg : m_scan;
    // The picker shows its column: a date the user sets is stored at once.
    const QDate d = picker->shownDate();
    // An invalid date is stored as an empty value, not as a date.
    SetField(row, kFields[method], d.isValid() ? QVariant(d) : QVariant());
    bool marks = false;
    switch (method) {
    case gamethod::ScanGA: marks = !week_Scan->text().isEmpty(); break;
    case gamethod::CRLRobinson: marks = !value_CRLRobinson->text().isEmpty(); break;
    case gamethod::BPDHadlock: marks = !value_BIPHadlock->text().isEmpty(); break;
    case gamethod::BPDOwn: marks = bpdOwnRowComplete(); break;
    case gamethod::CRLOwn: marks = crlOwnRowComplete(); break;
    case gamethod::LMP:
    case gamethod::Conception:
    case gamethod::EDD: marks = true; break;
    default: break;
    }
    if (marks)
        setPending(method, true);
    // The GA at sampling depends on this date, so the record's method is computed anew. The date
    // must be stored before this call, because sampleDay reads it from the row. Passing the dialog
    // as Sender is what makes the calculator run.
    if (method == gamethod::Entered)
        RecalcGAForCurrentMethod(this);
    refreshDisplays();
}

void Tf_Gesalter41::measurementExit(QLineEdit* edit) {
    // The warning below can take the focus from the edit and so bring on another exit check; the
    // flag keeps a second message from appearing.
    if (m_loading || m_exitCheckRunning || !edit->isEnabled())
        return;
    // A low bound above the high one stands for no range. The CRLOwn and BPDOwn edits keep it, so
    // their text is checked without bounds.
    double low = 1, high = 0; // no range
    QString caption;
    if (edit == value_CRLRobinson)
        low = kCRLRobinsonLow, high = kCRLRobinsonHigh, caption = Label23->text();
    else if (edit == value_BIPHadlock)
        low = kBPDHadlockLow, high = kBPDHadlockHigh, caption = Label4->text();
    const TMeasurementCheck check = CheckMeasurementText(edit->text(), low, high);
    if (check == TMeasurementCheck::Accepted)
        return;
    m_exitCheckRunning = true;
    if (check == TMeasurementCheck::NotANumber)
        platform::ui::Dialogs::warning(GetText(400042, QStringLiteral("Value not accepted")), {}, this);
    else
        platform::ui::Dialogs::warning(ValueRangeMessage(caption, static_cast<qint32>(low), static_cast<qint32>(high)), {}, this);
    // Emptying the edit runs measurementChanged, so the refused value is replaced in the record by
    // 0.
    edit->setText(QString());
    edit->setFocus(Qt::OtherFocusReason);
    m_exitCheckRunning = false;
}

// Empties the inputs first and the fields after them, then resets the radio button and the pending
// mark. The order matters, because emptying an edit runs its change handler, which may write to
// the record and mark the row pending.
void Tf_Gesalter41::ClearRow(qint32 method) {
    const bool onPregnancy = method == gamethod::LMP || method == gamethod::Conception || method == gamethod::EDD;
    HeldCalcFields held(onPregnancy ? m_preg : m_scan);
    // The record must not keep a method whose inputs are gone, so it falls back to the entered GA.
    if (recordMethod() == method) {
        SetField(m_preg, "GAMethod_ID", gamethod::Entered);
        // The two CRL rows and the entered GA clear these fields in their own cases below.
        if (method == gamethod::ScanGA || method == gamethod::BPDHadlock || method == gamethod::BPDOwn)
            ClearFields(m_scan, {"GAWScanUsed", "GADIWScanUsed"});
    }
    // Emptied by the program, marked modified so that OK stores the emptiness.
    auto empty = [](QLineEdit* e, bool markModified) {
        // setText resets the modified flag of the edit, as setBlank does that of the picker, so
        // the mark has to be set afterwards.
        e->setText(QString());
        if (markModified)
            e->setModified(true);
    };
    auto blank = [](GADateEdit* picker) {
        picker->setBlank();
        picker->setModified(true);
    };
    switch (method) {
    case gamethod::ScanGA:
        empty(week_Scan, true), empty(day_Scan, true), blank(date_Scan);
        ClearFields(m_scan, {"_GAWSample", "_GADIWSample", "GAScan", "ScanDate"});
        break;
    case gamethod::LMP:
        blank(date_LMP);
        ClearFields(m_preg, {"_GAWLMPSample", "_GADIWLMPSample", "GALMPSample"});
        // Unless the value is 28 already, this runs cycleChanged, which stores the length and
        // marks the row pending until the end of this method.
        value_cylcus->setValue(28);
        break;
    case gamethod::Entered:
        empty(week_Sample, true), empty(day_Sample, true), blank(Date_Sample);
        ClearFields(m_scan, {"GAWScanUsed", "GADIWScanUsed"});
        ClearFields(m_preg, {"GAWSample", "GADIWSample", "GASample"});
        ClearFields(m_scan, {"_GAWSample", "_GADIWSample", "GAScan"});
        SetField(m_preg, "GAMethod_ID", gamethod::Entered);
        break;
    case gamethod::CRLRobinson:
        // Emptying the measurement makes measurementChanged store 0 in CRL1; the clearing that
        // follows turns it into an empty field. The reverse order would leave the 0 behind.
        empty(value_CRLRobinson, false), blank(date_CRLRobinson);
        ClearFields(m_scan, {"GAWScanUsed", "GADIWScanUsed", "CRL1", "_GAWCRLScan", "_GADIWCRLScan", "_GAWCRLSample",
                             "_GADIWCRLSample", "GACRLScan", "GACRLSample"});
        break;
    case gamethod::BPDHadlock:
        blank(date_BIP), empty(value_BIPHadlock, false);
        ClearFields(m_scan, {"_GAWBPDScan", "_GADIWBPDScan", "_GAWBPDSample", "_GADIWBPDSample", "BPD1Int",
                             "GABPDScan", "GABPDSample"});
        break;
    case gamethod::Conception:
        blank(date_Conception);
        ClearFields(m_preg, {"_GAWConceptionSample", "_GADIWConceptionSample"});
        break;
    case gamethod::EDD:
        blank(date_Delivery);
        ClearFields(m_preg, {"EDD", "_GAWEDDSample", "_GADIWEDDSAmple"});
        break;
    case gamethod::BPDOwn:
        // The same order holds here for BPD2Int, which is first set to 0 by the change handler and
        // then cleared.
        empty(value_BIPOwn, false), blank(Date_BIPOwn), empty(ed_WeekBPDScan, true), empty(spin_DayBPDScan, false);
        ClearFields(m_scan, {"BPD2Int", "GAWBPDOwnSample", "GADIWBPDOwnSample", "GABPDOwnScan", "GABPDOwnSample"});
        break;
    case gamethod::CRLOwn:
        empty(ed_WeekCRLScan, false), empty(spin_DayCRLScan, false), empty(value_CRLOwn, false), blank(date_CRLOwn);
        ClearFields(m_scan, {"GAWScanUsed", "GADIWScanUsed", "CRL2", "GAWCRLOwnScan", "GADIWCRLOwnScan",
                             "GAWCRLOwnSample", "GADIWCRLOwnSample", "GACRLOWNScan", "GACRLOWNSample"});
        break;
    default:
        return;
    }
    m_rows[method].radio->setChecked(false);
    // Comes after all the emptying, since weekChanged, dayChanged and cycleChanged may have marked
    // the row again on the way.
    setPending(method, false);
    refreshDisplays();
}

} // namespace ossira5
