// The risk displays of the main window and the edit lock of its data-aware
// edits and date pickers.
#include "mainform.h"
#include "riskdisplay.h"

#include "calc/gaformulas.h"
#include "core/dm.h"
#include "rules/editlock.h"

#include "db/datasource.h"
#include "db/field.h"
#include "ui/colors.h"
#include "ui/datalink.h"
#include "ui/dbcombobox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dialogs.h"

#include <QLabel>
#include <QPointer>
#include <algorithm>

namespace ossira5 {

using namespace platform::db;
using platform::ui::DataControl;

namespace {

// The risk N of a risk column; 0 when the column is empty.
qint64 riskValue(const Field& field) {
    if (field.isNull())
        return 0;
    if (field.dataType() == FieldType::Double)
        return RoundHalfEvenInt(field.asFloat());
    return field.asInteger();
}

} // namespace

void TMainForm::FormatRiskText(Field& Sender, QString& Text, bool /*DisplayText: both texts are the same*/) {
    const auto it = std::find_if(RiskCutOffList.begin(), RiskCutOffList.end(), [&](const TMinMax& m) {
        return m.DataField.compare(Sender.fieldName(), Qt::CaseInsensitive) == 0;
    });
    if (it == RiskCutOffList.end())
        return;
    const TRiskDisplay shown = FormatRiskDisplay(*it, Sender.fieldName(), riskValue(Sender), Text);
    Text = shown.Text;
    auto* control = qobject_cast<QWidget*>(FindComponent(it->ControlName));
    if (!control || shown.kind == TRiskDisplay::Plain)
        return;
    if (shown.Color)
        platform::ui::setControlColor(control, *shown.Color);
    if (shown.kind == TRiskDisplay::Hidden)
        control->resize(0, control->height());
    else
        control->setGeometry(static_cast<int>(RoundHalfEvenInt(RiskTextLeft)) + 30, control->y(), 60,
                             control->height());
}

void TMainForm::AttachRiskText(QWidget* Display) {
    DataControl* control = DataControl::of(Display);
    DataSource* source = control ? control->dataSource() : nullptr;
    Field* field = source && source->dataSet() ? source->dataSet()->findField(control->dataField()) : nullptr;
    if (!field)
        return;
    // The field belongs to the data module, which may outlive the window.
    field->onGetText = [window = QPointer<TMainForm>(this)](Field& f, QString& text, bool displayText) {
        if (window)
            window->FormatRiskText(f, text, displayText);
    };
    control->setDataField(control->dataField()); // shows the value in the new form
}

namespace {

// Set on a control that the edit lock (not the design) made read-only.
const char* const kLockedByEditLock = "lockedByEditLock";

// A key that types a character (or deletes one): the keys of which the lock
// stops the first one. Navigation and modifier keys pass.
bool isTypingKey(int key) {
    return key < Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

// Keys that change a lookup combo's value besides typing.
bool isChoosingKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

bool EditLockReadOnly(QWidget* w) {
    if (auto* edit = dynamic_cast<platform::ui::DBEdit*>(w))
        return edit->isReadOnly();
    if (auto* picker = dynamic_cast<platform::ui::DBDateEdit*>(w))
        return picker->isReadOnly();
    if (auto* combo = dynamic_cast<platform::ui::DBLookupCombo*>(w))
        return combo->isReadOnly();
    return false;
}

void SetEditLockReadOnly(QWidget* w, bool readOnly) {
    if (!readOnly && !w->property(kLockedByEditLock).toBool())
        return; // writable again only where the edit lock made it read-only
    if (readOnly && EditLockReadOnly(w))
        return; // read-only by design: stays so
    if (auto* edit = dynamic_cast<platform::ui::DBEdit*>(w))
        edit->setReadOnly(readOnly);
    else if (auto* picker = dynamic_cast<platform::ui::DBDateEdit*>(w))
        picker->setReadOnly(readOnly);
    else if (auto* combo = dynamic_cast<platform::ui::DBLookupCombo*>(w))
        combo->setReadOnly(readOnly);
    w->setProperty(kLockedByEditLock, readOnly);
}

namespace {

} // namespace

void TMainForm::ShowRiskBasisNotice(bool needsRecalc) {
    if (lbRiskBasisNotice && lbRiskBasisNotice->isVisibleTo(this) != needsRecalc)
        lbRiskBasisNotice->setVisible(needsRecalc);
}

void TMainForm::EditLockKeyPress(QWidget* Sender, int& Key) {
    const bool picker = dynamic_cast<platform::ui::DBDateEdit*>(Sender) != nullptr;
    // A lookup combo changes its value from the keyboard too: it is locked as the edits are.
    const bool combo = dynamic_cast<platform::ui::DBLookupCombo*>(Sender) != nullptr;
    if (!picker && !combo && !dynamic_cast<platform::ui::DBEdit*>(Sender))
        return; // the other controls only move on with Enter
    if (DM->MediansCurrent && DM->ProtocolMatch) {
        // Writable again, unless the design made the control read-only.
        SetEditLockReadOnly(Sender, false);
        return;
    }
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter || !(isTypingKey(Key) || (combo && isChoosingKey(Key))))
        return;
    const DataControl* control = DataControl::of(Sender);
    const QString sourceName = control->dataSource() ? control->dataSource()->name() : QString();
    const QString message = CheckFieldLock(*DM, sourceName, control->dataField());
    if (message.isEmpty())
        return;
    platform::ui::Dialogs::message(message, this);
    SetEditLockReadOnly(Sender, true);
    // The picker's own keys (blanking, typing into a blank box) would change
    // the date even when it is read-only; the combo's would choose another row.
    if (picker || combo)
        Key = 0;
}

} // namespace ossira5
