/*
 * Gives typed and display access to a dataset field's value, which the owning Dataset holds: reads
 * and writes both go through it. Several typed readers first ask the owner for a value still
 * waiting in the row's page, and convert the row's QVariant when there is none. The display text
 * is built by formatFloat and formatDateTime from the field's own format or, for dates, from one
 * client date format shared by the whole process; an onGetText handler has the last word.
 */
#include "field.h"
#include "dataset.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace platform::db {

// The owner must be non-null and outlive the field, as the value accessors dereference it
// unchecked.
Field::Field(Dataset* owner, QString name, FieldType type, int size, FieldKind kind)
    : m_owner(owner), m_name(std::move(name)), m_type(type), m_size(size), m_kind(kind) {}

QVariant Field::value() const { return m_owner->fieldValue(*this); }
const QVariant& Field::current() const { return m_owner->fieldValueRef(*this); }
QVariant Field::oldValue() const { return m_owner->fieldOldValue(*this); }
void Field::setValue(const QVariant& v) { m_owner->setFieldValue(*this, v); }

// The readers take a value still waiting in the row's page straight from
// there when they can (a walk over many rows then makes no QVariant).
QString Field::asString() const {
    // Only these two types are read as raw text; the others need the type's own formatting below.
    if (m_type == FieldType::FixedText || m_type == FieldType::Memo) {
        QString s;
        if (m_owner->readWaiting(*this, &RowPage::readText, s))
            return s;
    }
    const QVariant& v = current();
    // Tested before the switch, or a null Boolean would read as "False" instead of an empty text.
    if (v.isNull())
        return {};
    switch (m_type) {
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
    case FieldType::Double: return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Date: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldType::DateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default: return v.toString();
    }
}

int Field::asInteger() const {
    if (m_type == FieldType::Integer || m_type == FieldType::SmallInt || m_type == FieldType::AutoInc) {
        int n = 0;
        if (m_owner->readWaiting(*this, &RowPage::readInteger, n))
            return n;
    }
    const QVariant& v = current();
    if (v.isNull())
        return 0;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (m_type == FieldType::Double)
        return static_cast<int>(std::lround(v.toDouble()));
    return v.toInt();
}

double Field::asFloat() const {
    double d = 0;
    if (m_type == FieldType::Double && m_owner->readWaiting(*this, &RowPage::readDouble, d))
        return d;
    return current().toDouble();
}
bool Field::asBoolean() const { return current().toBool(); }

QDate Field::asDate() const {
    QDate d;
    if (m_type == FieldType::Date && m_owner->readWaiting(*this, &RowPage::readDate, d))
        return d;
    const QVariant& v = current();
    // A date-time field loses its time of day here.
    if (m_type == FieldType::DateTime)
        return v.toDateTime().date();
    return v.toDate();
}

QDateTime Field::asDateTime() const {
    const QVariant& v = current();
    if (m_type == FieldType::Date)
        return v.isNull() ? QDateTime() : QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

namespace {

// Holds the format as set, empty while there is none; the reference lets the setter write to it.
QString& clientFormat() {
    static QString format;
    return format;
}

QString shownDateFormat() {
    const QString& f = clientFormat();
    return f.isEmpty() ? QStringLiteral("dd.MM.yyyy") : f;
}

} // namespace

// A format of blanks only trims to empty and so brings back the default.
void setClientDateFormat(const QString& format) { clientFormat() = format.trimmed(); }

QString clientDateFormat() { return clientFormat(); }

QString Field::displayText() const {
    QString text;
    const QVariant v = value();
    if (!v.isNull()) {
        switch (m_type) {
        case FieldType::Double:
            text = displayFormat.isEmpty() ? QString::number(v.toDouble(), 'g', 15)
                                           : formatFloat(displayFormat, v.toDouble());
            break;
        case FieldType::Date:
            text = formatDateTime(displayFormat.isEmpty() ? shownDateFormat() : displayFormat,
                                  QDateTime(v.toDate(), QTime(0, 0)));
            break;
        case FieldType::DateTime:
            // The "mm" of the appended time follows "HH:", so formatDateTime reads it as minutes,
            // while "MM" in the date part stays the month.
            text = formatDateTime(displayFormat.isEmpty() ? shownDateFormat() + QStringLiteral(" HH:mm:ss") : displayFormat,
                                  v.toDateTime());
            break;
        default: text = asString();
        }
    }
    // Runs for a null value too, with an empty text, so a handler can show something in its place.
    if (onGetText)
        onGetText(const_cast<Field&>(*this), text, true);
    return text;
}

QString formatFloat(const QString& format, double value) {
    if (format.isEmpty())
        return QString::number(value, 'g', 15);
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    int decimals = 0;
    // Counts the unbroken run of 0 and # after the first dot: "0.00" and "0.0#" both give two
    // decimals.
    if (dot >= 0)
        for (qsizetype i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
            ++decimals;
    const bool grouping = format.left(dot < 0 ? format.size() : dot).contains(QLatin1Char(','));
    QString out = QString::number(value, 'f', decimals);
    // Only the first character after the dot decides: "0.##" turns 1.50 into "1.5" and 100.00 into
    // "100", while "0.0#" keeps "1.50". Removing the dot ends the loop, so zeros of the integer
    // part stay.
    if (dot >= 0 && format.mid(dot + 1).startsWith(QLatin1Char('#'))) {
        // Optional decimals: drop trailing zeros.
        while (out.contains(QLatin1Char('.')) && (out.endsWith(QLatin1Char('0')) || out.endsWith(QLatin1Char('.')))) {
            const bool wasDot = out.endsWith(QLatin1Char('.'));
            out.chop(1);
            if (wasDot)
                break;
        }
    }
    if (grouping) {
        const qsizetype p = out.indexOf(QLatin1Char('.'));
        qsizetype intEnd = p < 0 ? out.size() : p;
        const qsizetype start = out.startsWith(QLatin1Char('-')) ? 1 : 0;
        // Going from right to left keeps the remaining positions valid: 1234567.8 gets commas at
        // 4, then 1, giving "1,234,567.8". Stopping above `start` prevents "-,123" for -123.
        for (qsizetype i = intEnd - 3; i > start; i -= 3)
            out.insert(i, QLatin1Char(','));
    }
    return out;
}

QString formatDateTime(const QString& format, const QDateTime& value) {
    // Letters: d, m, y, h, n (minutes), s; "m" right after an "h" means minutes.
    QString qt;
    bool afterHour = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype run = 1;
        // Case is ignored within a run, so "Dd" is one run of two.
        while (i + run < format.size() && format[i + run].toLower() == c.toLower())
            ++run;
        const QChar l = c.toLower();
        if (l == 'd') {
            qt += QString(run, QLatin1Char('d'));
            afterHour = false;
        } else if (l == 'y') {
            // Qt knows only two- and four-digit years, so one y becomes "yy" and three become
            // "yyyy".
            qt += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            afterHour = false;
        } else if (l == 'm') {
            qt += QString(run, afterHour ? QLatin1Char('m') : QLatin1Char('M'));
            afterHour = false;
        } else if (l == 'h') {
            // Capital H gives the 24-hour clock whichever case the format used.
            qt += QString(run, QLatin1Char('H'));
            afterHour = true;
        } else if (l == 'n') {
            qt += QString(run, QLatin1Char('m'));
        } else if (l == 's') {
            qt += QString(run, QLatin1Char('s'));
        } else if (l == 'z') {
            qt += QString(run, QLatin1Char('z'));
        } else {
            const QString lit = format.mid(i, run);
            const bool hasLetter = std::any_of(lit.cbegin(), lit.cend(), [](QChar ch) {
                return (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                       (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'));
            });
            // Quoted so that Qt copies the letter instead of reading it as a format code, as with
            // the T in "ddThh".
            if (hasLetter)
                qt += QLatin1Char('\'') + lit + QLatin1Char('\'');
            else
                qt += lit;
            // Only a single colon carries the hour over to a following m: "hh:mm" gives minutes,
            // "hh mm" the month.
            afterHour = afterHour && lit == QLatin1String(":");
        }
        i += run;
    }
    // The C locale keeps day and month names in English whatever the user's system locale.
    return QLocale::c().toString(value, qt);
}

} // namespace platform::db
