#include "ui/dbedit.h"
#include "ui/guard.h"
#include "ui/fieldtext.h"

#include "ui/textkeys.h"

#include "db/field.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace platform::ui {

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), DataControl(this) {
    connect(this, &QLineEdit::textEdited, this, guarded([this] { setDataModified(true); }));
    connect(this, &QLineEdit::textChanged, this, guarded([this] {
        if (onChange)
            onChange(this);
    }));
    loadFromField();
}

void DBEdit::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    if (keyChangesText(event, false) && !isReadOnly() && !beginChange())
        return;
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    focusLeft(event);
}

void DBEdit::loadFromField() {
    const db::Field* f = field();
    // A record change refreshes every control of the source: an unchanged
    // text is not set again (setting it is most of the cost of a refresh).
    const QString shown = !f ? QString() : shownText && !f->isNull() ? shownText(*f) : f->displayText();
    if (shown != text())
        setText(shown);
    setCursorPosition(0);
}

void DBEdit::writeToField(db::Field& f) { setFieldFromText(f, text()); }

} // namespace platform::ui
