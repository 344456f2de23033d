/*
 * Puts the bound field's text into a label, blank without a field, and sets it only when it
 * differs.
 */
#include "ui/dbtext.h"

#include "db/field.h"

namespace platform::ui {

DBText::DBText(QWidget* parent) : QLabel(parent), DataControl(this) { loadFromField(); }

void DBText::loadFromField() {
    const db::Field* f = field();
    const QString shown = !f ? QString() : shownText && !f->isNull() ? shownText(*f) : f->displayText();
    if (shown != text())
        setText(shown);
}

} // namespace platform::ui
