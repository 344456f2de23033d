#pragma once
// Text typed into a control, written into a field of its type.
#include <QString>

namespace platform::db {
class Field;
}

namespace platform::ui {

// Empty text clears the field; a date is read in the order of the field's
// display format (day.month.year when it has none) with full stops, slashes
// or dashes and a two- or four-digit year (dateFromTypedText), a number in
// the program's locale or with a full stop, and must be finite. Text that is not a value of the field's type
// raises DbError(ErrConversion) naming the field.
void setFieldFromText(db::Field& field, const QString& text);

// The Qt date format for a field's display format written with d, m, y; the
// workstation's date format for a field without one.
QString qtDateFormat(const QString& displayFormat);

} // namespace platform::ui
