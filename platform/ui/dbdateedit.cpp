/*
 * Ties a date picker to a dataset field. Changes of the date mark the control modified, and
 * updateRecord first lets typed text be read, then writes the date. A blank box stands for a null
 * field in both directions.
 */
#include "ui/dbdateedit.h"
#include "ui/guard.h"
#include "ui/fieldtext.h"

#include "db/field.h"

namespace platform::ui {

DBDateEdit::DBDateEdit(QWidget* parent) : TypedDateEdit(parent), DataControl(this) {
    connect(this, &QDateEdit::dateChanged, this, guarded([this] { userChanged(); }));
    loadFromField();
}

void DBDateEdit::userChanged() {
    // loadFromField raises dateChanged too; without this test, showing a record would start an
    // edit.
    if (m_loading)
        return;
    if (!beginChange())
        return;
    setDataModified(true);
}

bool DBDateEdit::updateRecord() {
    if (!finishTyping())
        return false;
    return DataControl::updateRecord();
}

QString DBDateEdit::defaultCaption() const {
    const db::Field* f = field();
    if (f && !f->displayLabel.isEmpty())
        return f->displayLabel;
    return f ? f->fieldName() : objectName();
}

void DBDateEdit::showDateAgain(const QDate& before) {
    // The date of the field itself: shown again as loaded, not as a change.
    const db::Field* f = field();
    const QDate stored = f && !f->isNull() ? f->asDate() : QDate();
    // `before` is compared with the field's date, or with the blank date for a null field. Only an
    // unmodified match is reloaded; a date picked but not yet written goes to the base class, so
    // it is not lost.
    if (before == (stored.isValid() ? stored : blankDate()) && !isDataModified())
        reload();
    else
        TypedDateEdit::showDateAgain(before);
}

void DBDateEdit::loadFromField() {
    const db::Field* f = field();
    m_loading = true;
    cancelTyping();
    const QDate d = f && !f->isNull() ? f->asDate() : QDate();
    setDate(d.isValid() ? d : blankDate());
    // The field's own display format, else the workstation's (the settings' date format).
    const QString format = qtDateFormat(f ? f->displayFormat : QString());
    if (format != displayFormat())
        setDisplayFormat(format);
    m_loading = false;
}

void DBDateEdit::writeToField(db::Field& f) {
    const QDate d = shownDate();
    d.isValid() ? f.setValue(d) : f.clear();
}

} // namespace platform::ui
