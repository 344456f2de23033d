/*
 * Converts typed text into a value of the field's own type. setFieldFromText deals with empty
 * input first, then branches on the type; a failed conversion ends in notA, which throws before
 * setValue is reached, so the field is left as it was. qtDateFormat supplies the pattern for
 * dates.
 */
#include "ui/fieldtext.h"

#include "db/dataset.h"
#include "db/dberror.h"
#include "db/field.h"
#include "ui/datetext.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace platform::ui {

using db::DbError;
using db::FieldType;

// "dd.mm.yyyy" becomes "dd.MM.yyyy"; Qt would take the small mm for minutes.
QString qtDateFormat(const QString& displayFormat) {
    if (displayFormat.isEmpty())
        return workstationDateFormat();
    QString f = displayFormat;
    // Months are written with m in the design data; Qt writes them with M.
    f.replace(QLatin1Char('m'), QLatin1Char('M'));
    return f;
}

namespace {

[[noreturn]] void notA(const db::Field& field, const QString& text, const char* what) {
    const QString owner = field.dataSet() ? field.dataSet()->name() + "." : QString();
    throw DbError("set " + owner + field.fieldName(), db::ErrConversion,
                  QStringLiteral("'%1' is not %2").arg(text, QLatin1String(what)));
}

} // namespace

void setFieldFromText(db::Field& field, const QString& text) {
    const QString t = text.trimmed();
    // Blanks alone clear a number or a date, but in a fixed text or memo field they are a value
    // and go on to the default branch.
    if (t.isEmpty() && field.dataType() != FieldType::FixedText && field.dataType() != FieldType::Memo) {
        field.clear();
        return;
    }
    bool ok = true;
    switch (field.dataType()) {
    case FieldType::Date: {
        const QString format = qtDateFormat(field.displayFormat);
        QDate d = dateFromTypedText(t, format);
        if (!d.isValid() && format.contains(QLatin1String("MMM")))
            d = QDate::fromString(t, format); // a month written by name
        // Both ways of reading a date pass this check; a year out of range is reported like
        // unreadable text.
        if (d.isValid() && (d.year() < kFirstTypedYear || d.year() > kLastTypedYear))
            d = QDate();
        if (!d.isValid())
            notA(field, t, "a valid date (day, month and a year of two or four digits)");
        field.setValue(d);
        return;
    }
    case FieldType::Double: {
        // The locale wins where both could read the text: under a German one "1.234" is 1234.
        double v = QLocale().toDouble(t, &ok);
        if (!ok)
            v = QLocale::c().toDouble(t, &ok);
        if (!ok)
            notA(field, t, "a valid floating point value");
        // Qt reads "inf" and "nan" as numbers, so ok alone does not keep them out.
        if (!std::isfinite(v))
            notA(field, t, "a finite number");
        field.setValue(v);
        return;
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        const int v = t.toInt(&ok);
        if (!ok)
            notA(field, t, "a valid integer value");
        field.setValue(v);
        return;
    }
    // Uses text, not the trimmed t, so blanks at both ends are kept.
    default:
        if (text.isEmpty())
            field.clear();
        else
            field.setValue(text);
    }
}

} // namespace platform::ui
