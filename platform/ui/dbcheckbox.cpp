/*
 * Shows a yes/no field as a check box and writes each click straight back. Loading maps the
 * field's value to ticked, clear or greyed; a click passes through beginChange, marks the control
 * modified and calls updateRecord, which leads to writeToField.
 */
#include "ui/dbcheckbox.h"

#include "db/field.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace platform::ui {

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent), DataControl(this) { loadFromField(); }

void DBCheckBox::nextCheckState() {
    if (!beginChange())
        return;
    // From greyed or clear the box goes to ticked, from ticked to clear, so a click never returns
    // to greyed. Qt's own cycle would pass through it while the box is tristate.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    setDataModified(true);
    updateRecord();
}

void DBCheckBox::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    QCheckBox::keyPressEvent(event);
}

void DBCheckBox::focusOutEvent(QFocusEvent* event) {
    QCheckBox::focusOutEvent(event);
    focusLeft(event);
}

void DBCheckBox::loadFromField() {
    const db::Field* f = field();
    Qt::CheckState state = Qt::PartiallyChecked;
    if (f && !f->isNull()) {
        if (f->dataType() == db::FieldType::Boolean)
            state = f->asBoolean() ? Qt::Checked : Qt::Unchecked;
        else if (f->asInteger() == 1)
            state = Qt::Checked;
        else if (f->asInteger() == 0)
            state = Qt::Unchecked;
    }
    setTristate(state == Qt::PartiallyChecked);
    setCheckState(state);
}

void DBCheckBox::writeToField(db::Field& f) {
    const bool yes = checkState() == Qt::Checked;
    if (f.dataType() == db::FieldType::Boolean)
        f.setValue(yes);
    else
        f.setValue(yes ? 1 : 0);
}

} // namespace platform::ui
