#pragma once
// Text typed into a control, written into a field of its type.
#include <QString>

namespace platform::db {
class Field;
}

namespace platform::ui {

// Empty text clears the field; a date is read with the field's display
// format (day.month.year when it has none), a number in the program's
// locale or with a full stop. Text that is not a value of the field's type
// raises DbError(ErrConversion) naming the field.
void setFieldFromText(db::Field& field, const QString& text);

// The Qt date format for a field's display format written with d, m, y.
QString qtDateFormat(const QString& displayFormat);

} // namespace platform::ui
