// The gestational-age dialog: creation, showing, method selection, the
// record lock and the pending marks.
#include "calc/windows/gadialog.h"
#include "calc/windows/gadialog_dateedit.h"
#include "calc/windows/gadialog_fields.h"
#include "calc/gestage.h"

#include "core/dm.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"
#include "core/translation.h"
#include "db/field.h"
#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace ossira5 {

using platform::ui::showErrorsOf;

// Points to the dialog built last. The destructor clears it only if it still points to that
// dialog, so destroying an older one does not lose a newer one.
Tf_Gesalter41* f_Gesalter41 = nullptr;

using platform::db::DataSetState;
using namespace gadialog;

namespace {

// Button colour of a row whose pending mark is set; see setPending.
const QColor kPendingColour(0x00, 0xFF, 0x00);

} // namespace

Tf_Gesalter41::Tf_Gesalter41(TDM& dm, RecalcFromLevelFn recalcFromLevel, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_preg(dm.TblPatPreg), m_scan(dm.TblPatScan),
      m_recalcFromLevel(std::move(recalcFromLevel)) {
    setObjectName(QStringLiteral("f_Gesalter41"));
    platform::ui::setTag(this, 5033);
    setWindowTitle(QStringLiteral("Data for the determination of the gestation age"));
    setModal(true);
    if (IsMiddleEastLocale())
        SetRightToLeftWindowStyle(this);
    buildControls();
    buildLayout();
    connectHandlers();
    // Translating and filling the window stores nothing into the record: the
    // change handlers act from the first showing on.
    m_loading = true;
    // Reset for each new dialog, so that event() mirrors it once at its first activation.
    DialogGAMirrored = false;
    TranslateForm(this);
    f_Gesalter41 = this;
}

Tf_Gesalter41::~Tf_Gesalter41() {
    if (f_Gesalter41 == this)
        f_Gesalter41 = nullptr;
}

void Tf_Gesalter41::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps typed input, because FormActivate reloads every field from the
    // record.
    if (!event->spontaneous())
        showErrorsOf([this] { FormActivate(); });
}

bool Tf_Gesalter41::event(QEvent* event) {
    // The dialog becoming active again (after one of its messages) keeps what
    // the user typed; the inputs are filled once per showing.
    if (event->type() == QEvent::WindowActivate && IsMiddleEastLocale() && !DialogGAMirrored) {
        // Set before the layout changes, so that later activations skip this block.
        DialogGAMirrored = true;
        setLayoutDirection(Qt::RightToLeft);
    }
    return QDialog::event(event);
}

qint32 Tf_Gesalter41::recordMethod() const { return m_preg[QStringLiteral("GAMethod_ID")].asInteger(); }

// Prepares the dialog for one showing: drops an old edit, sets the texts, opens both records for
// editing, fills the inputs and then applies the lock. m_loading stays on while inputs and radio
// buttons are filled, so that loading is not taken for user input.
void Tf_Gesalter41::FormActivate() {
    m_loading = true;
    Edit1->setText(GetText(400587, QStringLiteral("Use this option if you do not know whether the scan method was BPD "
                                                  "or CRL. No nuchal translucency screening possible!")));
    // An edit left open on the pregnancy record is discarded here, so the inputs start from the
    // stored values. This must come before EnsureEditing and fillInputsFromRecord.
    if (m_preg.state() == DataSetState::Edit)
        m_preg.cancel();
    setWindowTitle(GetText(5033, QStringLiteral("Data for the determination of the gestation age")));
    const QString bpd = GetText(5148, QStringLiteral("BPD"));
    const QString crl = GetText(5150, QStringLiteral("CRL"));
    const QString own = GetText(400585, QStringLiteral("own table"));
    const QString date = GetText(5040, QStringLiteral("Date")).toLower();
    Label4->setText(bpd + QStringLiteral(" Hadlock"));
    Label28->setText(bpd + QLatin1Char(' ') + own);
    Label20->setText(bpd + QLatin1Char(' ') + date);
    Label23->setText(crl + QStringLiteral(" Robinson"));
    Label39->setText(crl + QLatin1Char(' ') + own);
    Label35->setText(crl + QLatin1Char(' ') + date);
    lb_Sampledate->setText(GetText(400130, QStringLiteral("Sample Date")));
    // Rows are numbered 1 to 9 like GAMethod_ID, and index 0 is not used. Some rows may have no
    // title; the others pass its current text on, so a title changed later would not reach the
    // date picker.
    for (qint32 m = 1; m <= 9; ++m)
        if (m_rows[m].title)
            m_rows[m].date->setFieldCaption(m_rows[m].title->text());
    EnsureEditing(m_preg);
    EnsureEditing(m_scan);
    fillInputsFromRecord();
    // A GAMethod_ID outside 1 to 9 matches no row, so every button is then told to be unchecked.
    for (qint32 m = 1; m <= 9; ++m)
        m_rows[m].radio->setChecked(m == recordMethod());
    for (qint32 m = 1; m <= 9; ++m)
        setPending(m, false);
    m_loading = false;
    BitBtn1->setFocus(Qt::OtherFocusReason);
    refreshDisplays();
    // Comes last because it can open a warning, which should appear over a completely filled
    // dialog.
    applyRecordLock();
}

void Tf_Gesalter41::fillInputsFromRecord() {
    // The week decides for both fields. At 12 weeks and 0 days the 0 is shown, but without a week
    // the day stays empty as well.
    const bool sampleWeeks = m_preg[QStringLiteral("GAWSample")].asInteger() != 0;
    week_Sample->setText(sampleWeeks ? m_preg[QStringLiteral("GAWSample")].asString() : QString());
    day_Sample->setText(sampleWeeks ? m_preg[QStringLiteral("GADIWSample")].asString() : QString());
    value_CRLRobinson->setText(TextUnlessZero(m_scan, "CRL1"));
    value_CRLOwn->setText(TextUnlessZero(m_scan, "CRL2"));
    value_BIPHadlock->setText(TextUnlessZero(m_scan, "BPD1Int"));
    value_BIPOwn->setText(TextUnlessZero(m_scan, "BPD2Int"));
    const qint32 cycle = IntOf(m_preg, "CycleLength");
    // A stored cycle length of 0 counts as not entered and is shown as 28 days; the record itself
    // is not changed here.
    value_cylcus->setValue(cycle != 0 ? cycle : 28);
    ed_WeekBPDScan->setText(TextUnlessZero(m_scan, "GAWBPDOwnScan"));
    spin_DayBPDScan->setText(TextUnlessZero(m_scan, "GADIWBPDOwnScan"));
    ed_WeekCRLScan->setText(TextUnlessZero(m_scan, "GAWCRLOwnScan"));
    spin_DayCRLScan->setText(TextUnlessZero(m_scan, "GADIWCRLOwnScan"));
    week_Scan->setText(TextUnlessZero(m_scan, "GAWScan"));
    day_Scan->setText(TextUnlessZero(m_scan, "GADIWScan"));

    // Pairs each picker with the table and column it shows, so a new date input needs only one
    // more entry here.
    const std::pair<GADateEdit*, std::pair<platform::db::Dataset*, const char*>> pickers[] = {
        {date_Scan, {&m_scan, "ScanDate"}},          {date_LMP, {&m_preg, "LMP"}},
        {Date_Sample, {&m_preg, "SampleDate"}},      {date_CRLRobinson, {&m_scan, "CRLDate"}},
        {date_BIP, {&m_scan, "BPDDate"}},            {date_Conception, {&m_preg, "ConceptionDate"}},
        {date_Delivery, {&m_preg, "EDD"}},           {Date_BIPOwn, {&m_scan, "BPDDateOwn"}},
        {date_CRLOwn, {&m_scan, "CRLDateOwn"}},
    };
    for (const auto& [picker, source] : pickers) {
        // The column's display format, as the main window's pickers show it.
        const platform::db::Field& f = (*source.first)[QLatin1String(source.second)];
        picker->setFieldDisplayFormat(f.displayFormat);
        picker->setShownDate(f.asDate());
    }

    // The patient table may be closed; the name and code are then shown empty and no field is
    // read.
    const QString fullName = m_dm.TblPatient.active() ? m_dm.TblPatient[QStringLiteral("_NameVorname")].asString() : QString();
    lb_PatName->setText(fullName);
    lb_PatCode->setText(m_dm.TblPatient.active() ? m_dm.TblPatient[QStringLiteral("PatientCode")].asString() : QString());
}

// Input is allowed only if both flags hold. The method also enables, so a control switched off
// elsewhere before this call is switched on again when the record is open.
void Tf_Gesalter41::applyRecordLock() {
    const bool open = m_dm.MediansCurrent && m_dm.ProtocolMatch;
    // findChildren searches all levels, so inputs inside nested panels are reached too.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QDateEdit*>(w) || qobject_cast<QSpinBox*>(w) ||
            qobject_cast<QRadioButton*>(w))
            w->setEnabled(open);
    }
    // The calc button is optional, but the clear button is used without a check, so every row from
    // 1 to 9 must have one.
    for (qint32 m = 1; m <= 9; ++m) {
        if (m_rows[m].calc)
            m_rows[m].calc->setEnabled(open);
        m_rows[m].clear->setEnabled(open);
    }
    BitBtn1->setEnabled(open);
    if (!open)
        platform::ui::Dialogs::warning(
            GetText(400710, QStringLiteral("You have modified your medians. Patients with historical medians can not "
                                           "be modified any more")),
            {}, this);
}

// Sets all nine buttons itself, because eventFilter keeps clicks from them, and writes the method
// into the record at once. The record must already be in edit state, which FormActivate sees to.
void Tf_Gesalter41::selectMethod(qint32 method) {
    for (qint32 m = 1; m <= 9; ++m)
        m_rows[m].radio->setChecked(m == method);
    SetField(m_preg, "GAMethod_ID", method);
}

// Turns mouse, keyboard and focus events on the radio buttons into method choices, and leaving a
// measurement field into measurementExit. Returning true stops the event before the widget sees
// it.
bool Tf_Gesalter41::eventFilter(QObject* watched, QEvent* event) {
    for (qint32 m = 1; m <= 9; ++m) {
        if (watched != m_rows[m].radio)
            continue;
        // Disabled buttons get no special handling, so a locked record cannot change its method
        // this way.
        if (!m_rows[m].radio->isEnabled())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press, so both must be handled alike.
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                m_rows[m].radio->setFocus(Qt::MouseFocusReason);
                selectMethod(m);
            }
            return true; // the radio button does not toggle itself
        case QEvent::MouseButtonRelease:
            return true;
        case QEvent::KeyPress:
            // Only Space chooses a method; Tab, arrows and other keys go on to the normal
            // handling.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
                selectMethod(m);
                return true;
            }
            return false;
        case QEvent::KeyRelease:
            // Qt buttons click when Space is released, so the release has to be swallowed as well
            // as the press.
            return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        case QEvent::FocusIn: {
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            // Reaching a button by Tab or shortcut chooses its method at once. A return from
            // another window carries a different reason and leaves the method alone.
            if (!m_loading && (why == Qt::TabFocusReason || why == Qt::BacktabFocusReason ||
                               why == Qt::ShortcutFocusReason))
                selectMethod(m);
            return false;
        }
        default:
            return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a popup does not count as leaving the field, so
        // half-typed measurements are not processed then.
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
            for (QLineEdit* e : {value_CRLRobinson, value_BIPHadlock, value_CRLOwn, value_BIPOwn})
                if (watched == e)
                    measurementExit(e);
    }
    return QDialog::eventFilter(watched, event);
}

// Accepts any number; the range test runs first and protects the array access.
bool Tf_Gesalter41::IsPending(qint32 method) const {
    return method >= 1 && method <= 9 && m_rows[method].pending;
}

void Tf_Gesalter41::setPending(qint32 method, bool pending) {
    MethodRow& row = m_rows[method];
    // A row without a calc button can never be pending. Unlike IsPending, this method does not
    // check the range, so callers must pass 1 to 9.
    row.pending = pending && row.calc;
    if (!row.calc)
        return;
    QPalette p = row.calc->palette();
    // Clearing the mark takes the colour from the dialog's own palette, since the button's palette
    // may still hold the green.
    p.setColor(QPalette::Button, pending ? kPendingColour : palette().color(QPalette::Button));
    row.calc->setPalette(p);
}

// Copies the result fields to the screen. The displays do not follow the record by themselves
// here, so call this after changing one of those fields.
void Tf_Gesalter41::refreshDisplays() {
    for (const ResultDisplay& d : m_displays) {
        d.weeks->setText((*d.row)[QLatin1String(d.weeksField)].asString());
        d.days->setText((*d.row)[QLatin1String(d.daysField)].asString());
    }
}

} // namespace ossira5
