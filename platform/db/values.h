#pragma once
// Conversions between the QVariant forms of field values and their stored forms.
#include "tabledef.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <functional>
#include <optional>

namespace platform::db {

// Stored text of dates: "yyyy-MM-dd"; of date-times: "yyyy-MM-dd HH:mm:ss.zzz".
QString dateToStorage(const QDate& d);
QString dateTimeToStorage(const QDateTime& dt);
QDate dateFromStorage(const QString& s);
QDate dateFromStorage(QByteArrayView utf8); // the same read from the engine's UTF-8 text
QDateTime dateTimeFromStorage(const QString& s); // also accepts a plain date and a 'T' separator

// A value bound as a statement parameter: dates as stored text (a date-time at
// midnight binds as a plain date so that it compares with date columns),
// Booleans as 0/1.
QVariant toStorage(const QVariant& v);

// Converts `v` to the QVariant form of a field of type `t`. A null or empty
// text gives null for non-text types. Throws DbError(ErrConversion) naming
// `what` when the value cannot be converted.
QVariant convertToFieldType(const QVariant& v, FieldType t, const QString& what);
// The same with the name built only for the error.
QVariant convertToFieldType(const QVariant& v, FieldType t, const std::function<QString()>& what);

// A double from its text as either engine writes it: the decimal forms, and
// "Infinity", "-Infinity" and "NaN" (any case; also "inf" and "nan"); none for
// another text.
std::optional<double> doubleFromText(QStringView text);

// Throws DbError(ErrConversion) "set <what>: the value .. is not a finite
// number" for a double that is infinite or not a number; stored values are
// finite on both engines.
void requireFinite(const QVariant& v, const std::function<QString()>& what);

// Fixed-width text: trailing blanks dropped.
QString rightTrimmed(const QString& s);

} // namespace platform::db
