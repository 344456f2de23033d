#include "ui/dbtext.h"

#include "db/field.h"

namespace platform::ui {

DBText::DBText(QWidget* parent) : QLabel(parent), DataControl(this) { loadFromField(); }

void DBText::loadFromField() {
    const db::Field* f = field();
    setText(f ? f->displayText() : QString());
}

} // namespace platform::ui
