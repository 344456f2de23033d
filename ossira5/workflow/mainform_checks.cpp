// The range checks of constrained fields and the Enter key of the controls.
#include "mainform.h"

#include "calc/calcglobals.h"
#include "core/config.h"
#include "core/dm.h"
#include "core/rangemessage.h"
#include "core/recordformats.h"

#include "db/field.h"
#include "ui/datalink.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QApplication>
#include <QTimer>
#include <cmath>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;

namespace {

// A limit named "Section-Entry-Type".
struct LimitRef {
    QString section, entry, type;
};

// Cuts at the first two hyphens only, so a third one stays inside the type. "A-B-FloatValue" gives
// section A, entry B and type FloatValue; a plain "A" gives section A with an empty entry and
// type.
LimitRef splitLimit(const QString& ref) {
    LimitRef r;
    const int first = static_cast<int>(ref.indexOf(QLatin1Char('-')));
    r.section = first < 0 ? ref : ref.left(first);
    const QString rest = first < 0 ? QString() : ref.mid(first + 1);
    const int next = static_cast<int>(rest.indexOf(QLatin1Char('-')));
    r.entry = next < 0 ? rest : rest.left(next);
    r.type = next < 0 ? QString() : rest.mid(next + 1);
    return r;
}

// Any other type, an empty one included, is read as an integer.
bool isFloat(const LimitRef& r) { return r.type.compare(QLatin1String("FloatValue"), Qt::CaseInsensitive) == 0; }

// The fallback passed for a missing setting is -1. The divider applies to integer limits alone and
// drops the remainder: 100 with divider 7 gives 14. A divider of 0 means no division.
double readLimit(const LimitRef& r, int divider) {
    if (isFloat(r))
        return ReadConfigFloat(DM->TblConfig, r.section, r.entry, -1.0);
    qint32 v = ReadConfigInt(DM->TblConfig, r.section, r.entry, -1);
    if (divider != 0)
        v /= divider;
    return v;
}

// The refusal of `field`'s value: its caption, its unit and the limits as the
// field shows its values.
QString refusalText(const TFieldConstraints& c, const Field& field, double low, double high, bool integers) {
    TValueRange range;
    range.low = low;
    range.high = high;
    range.integers = integers;
    // Only float limits take over the field's display format; integer limits are passed with an
    // empty one.
    range.displayFormat = integers ? QString() : field.displayFormat;
    range.field = c.Caption;
    if (const auto* table = dynamic_cast<const Table*>(field.dataSet()))
        range.unit = RecordColumnUnit(table->tableName(), field.fieldName());
    return RangeMessage(c.ErrString, range);
}

} // namespace

// Finds the constraint by the address of the field object, not by its name. The result points into
// ConstraintList, so it holds only while that list is unchanged; an unconstrained field gives
// nullptr.
const TFieldConstraints* TMainForm::constraintOf(const Field& field) const {
    for (const auto& c : ConstraintList)
        if (c.Field == &field)
            return &c;
    return nullptr;
}

// Shows the message and raises FieldRangeError, but leaves the throwing of ValueRefused to the
// caller.
void TMainForm::refuse(const TFieldConstraints& c, const QString& message) {
    platform::ui::Dialogs::message(message, this);
    FieldRangeError = true;
    // Focus returns to the control only while this window is the active one. The control is also
    // the timer's context object, so the call is dropped if the control is destroyed first.
    if (QApplication::activeWindow() == this)
        if (auto* control = qobject_cast<QWidget*>(FindComponent(c.ControlName)))
            QTimer::singleShot(0, control, guarded([control] { control->setFocus(); })); // after the focus change in progress
}

// Checks against the limits held in the constraint itself, both of them allowed values.
// FieldRangeError is reset first, so after the call it speaks of this field only.
void TMainForm::CheckFieldRangeFixed(Field& Sender) {
    FieldRangeError = false;
    const TFieldConstraints* c = constraintOf(Sender);
    if (!c || Sender.isNull())
        return; // clearing a constrained field is always allowed
    bool refused = false;
    const QString message = refusalText(*c, Sender, c->fixMin, c->fixMax, true);
    try {
        const int v = Sender.asInteger();
        if (v < c->fixMin) {
            refuse(*c, message);
            refused = true;
        }
        if (v > c->fixMax) {
            refuse(*c, message);
            refused = true;
        }
    } catch (const std::exception&) {
        // A value that cannot be read as an integer raises the flag without a message and without
        // ValueRefused.
        FieldRangeError = true;
        return;
    }
    // Thrown outside the try block, so that the handler above cannot swallow the refusal.
    if (refused)
        throw platform::ui::ValueRefused(message);
}

// Checks against limits read from the configuration at each call. With GAMethod_ID 8 or 9 nothing
// is checked; a closed pregnancy table counts as method 0.
void TMainForm::CheckFieldRangeFromConfig(Field& Sender) {
    FieldRangeError = false;
    const Field* method = DM->TblPatPreg.active() ? DM->TblPatPreg.findField(QStringLiteral("GAMethod_ID")) : nullptr;
    const int gaMethod = method ? method->asInteger() : 0;
    const TFieldConstraints* c = constraintOf(Sender);
    if (gaMethod == 8 || gaMethod == 9 || !c || Sender.isNull())
        return;
    const LimitRef minRef = splitLimit(c->varMin);
    const LimitRef maxRef = splitLimit(c->varMax);
    const double low = readLimit(minRef, c->divider);
    const double high = readLimit(maxRef, c->divider);
    // The check applies only to a real interval. When both settings are missing, both limits come
    // out equal (-1 and -1) and every value passes.
    if (!(high > low))
        return;
    // The type of the upper limit decides how the value is read and how the message shows both
    // limits.
    const bool floats = isFloat(maxRef);
    const double v = floats ? Sender.asFloat() : Sender.asInteger();
    if (v >= low && v <= high)
        return;
    const QString message = refusalText(*c, Sender, low, high, !floats);
    // This case ends with a return instead of ValueRefused: the value is taken out here, together
    // with the fields it depends on.
    if (!floats && Sender.fieldName().compare(QLatin1String("AgeDelivery"), Qt::CaseInsensitive) == 0) {
        platform::ui::Dialogs::message(message, this);
        // The age follows from the date of birth: both go, with the age at sampling.
        Sender.clear();
        // Both rows must be in edit or insert state before their fields are cleared; a row already
        // there keeps its pending changes.
        for (Dataset* ds : {static_cast<Dataset*>(&DM->TblPatient), static_cast<Dataset*>(&DM->TblPatPreg)})
            if (ds->state() != DataSetState::Edit && ds->state() != DataSetState::Insert)
                ds->edit();
        DM->TblPatient[QStringLiteral("DOB")].clear();
        DM->TblPatPreg[QStringLiteral("AgeSampling")].clear();
        FieldRangeError = true; // after the clears, whose checks reset it
        return;
    }
    refuse(*c, message);
    throw platform::ui::ValueRefused(message);
}

// The edit lock sees every key first; only Return and the keypad's Enter go on to move the focus.
void TMainForm::EnterKeyPress(QWidget* Sender, int& Key) {
    EditLockKeyPress(Sender, Key);
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
        return;
    // The focus chain is a ring, so the search ends when it comes back to Sender. Controls that
    // are disabled, hidden or not reachable by Tab are passed over.
    QWidget* next = Sender->nextInFocusChain();
    while (next && next != Sender &&
           !((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible()))
        next = next->nextInFocusChain();
    if (next && next != Sender)
        next->setFocus(Qt::TabFocusReason);
    // The key is used up even when no other control could take the focus.
    Key = 0;
}

} // namespace ossira5
