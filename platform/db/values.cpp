/*
 * Turns field values into the text and numbers that statements bind, and turns values back into
 * typed QVariants. toStorage serves the way out and convertToFieldType the way in; both rest on
 * the same date text, which dateToStorage writes and readDate reads. A null comes through as an
 * empty QVariant, while a value that does not fit raises a DbError with ErrConversion. The
 * functions keep no state between calls, so their order does not matter.
 */
#include "values.h"
#include "dberror.h"

#include <cmath>
#include <limits>

namespace platform::db {

QString dateToStorage(const QDate& d) {
    // Written by hand: QDate::toString with a format costs microseconds a call.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    char16_t out[10];
    // Fills a field from its last digit backwards, so put(5, 7, 2) writes '7' at 6 and '0' at 5.
    // The year range checked above keeps the year within its four places.
    const auto put = [&out](int at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            out[at + k] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, d.year(), 4);
    out[4] = u'-';
    put(5, d.month(), 2);
    out[7] = u'-';
    put(8, d.day(), 2);
    return QString(reinterpret_cast<const QChar*>(out), 10);
}

QString dateTimeToStorage(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

namespace {
char16_t unit(QChar c) { return c.unicode(); }
char16_t unit(char c) { return static_cast<unsigned char>(c); }

// Reads "yyyy-MM-dd" at the start of `s`, a text of UTF-16 or UTF-8 units (a
// valid date is ASCII, so both read alike). Read by hand: QDate::fromString
// with a format costs microseconds a call, and QDate's calendar lookup more
// than the whole read.
template <typename Text> QDate readDate(const Text& s) {
    // The length test comes first, as it guards the indexing. Anything after the tenth unit is
    // left unread, which is how a date-time text yields its date.
    if (s.size() < 10 || unit(s[4]) != u'-' || unit(s[7]) != u'-')
        return {};
    int digit[10];
    for (int k : {0, 1, 2, 3, 5, 6, 8, 9}) {
        digit[k] = unit(s[k]) - u'0';
        if (digit[k] < 0 || digit[k] > 9)
            return {};
    }
    const int y = digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3];
    const int m = digit[5] * 10 + digit[6];
    const int d = digit[8] * 10 + digit[9];
    if (y < 1 || m < 1 || m > 12 || d < 1) // there is no year 0
        return {};
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gains a day in a leap year: 2024-02-29 passes against 28 + 1, while 1900-02-29
    // fails because 1900 is divisible by 100 but not by 400.
    if (d > kDays[m - 1] + (m == 2 && leap))
        return {};
    // The day number of the (proleptic Gregorian) date.
    const int a = (14 - m) / 12;
    // The year is counted from March, so a leap day falls at its end; January and February (a = 1)
    // belong to the year before. For 2000-01-01, yy = 6799 and mm = 10, giving 1 + 306 + 2481635 +
    // 1699 - 67 + 16 - 32045 = 2451545.
    const qint64 yy = y + 4800 - a, mm = m + 12 * a - 3;
    return QDate::fromJulianDay(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}
} // namespace

QDate dateFromStorage(const QString& s) { return readDate(QStringView(s)); }

QDate dateFromStorage(QByteArrayView utf8) { return readDate(utf8); }

QDateTime dateTimeFromStorage(const QString& s) {
    const QDate d = dateFromStorage(s);
    if (!d.isValid())
        return {};
    if (s.size() <= 10)
        return QDateTime(d, QTime(0, 0));
    // Position 10 is skipped unseen, so a blank and a 'T' both serve. The forms are tried from the
    // longest to the shortest; a time that fits none makes the whole result invalid, not midnight.
    QString t = s.mid(11);
    QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss.zzz"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("HH:mm"));
    if (!time.isValid())
        return {};
    return QDateTime(d, time);
}

QString rightTrimmed(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return n == s.size() ? s : s.left(n);
}

std::optional<double> doubleFromText(QStringView text) {
    const QStringView t = text.trimmed();
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return d;
    if (t.compare(u"Infinity", Qt::CaseInsensitive) == 0 || t.compare(u"+Infinity", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (t.compare(u"-Infinity", Qt::CaseInsensitive) == 0)
        return -std::numeric_limits<double>::infinity();
    if (t.compare(u"NaN", Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

// Looks only at Double and Float; other types pass, a text such as "NaN" included. `what` is
// called only when the error is thrown.
void requireFinite(const QVariant& v, const std::function<QString()>& what) {
    const int type = v.metaType().id();
    if ((type != QMetaType::Double && type != QMetaType::Float) || std::isfinite(v.toDouble()))
        return;
    throw DbError("set " + what(), ErrConversion,
                  QStringLiteral("the value %1 is not a finite number").arg(QString::number(v.toDouble())));
}

QVariant toStorage(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::Double && !std::isfinite(v.toDouble()))
        requireFinite(v, [] { return QStringLiteral("a parameter of the statement"); });
    switch (v.metaType().id()) {
    case QMetaType::QDate: return dateToStorage(v.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // Midnight to the millisecond: 2024-05-01 00:00:00.000 binds as "2024-05-01", while
        // 00:00:00.500 keeps its time part.
        if (dt.time() == QTime(0, 0))
            return dateToStorage(dt.date());
        return dateTimeToStorage(dt);
    }
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    default: return v;
    }
}

namespace {
// Does not return, which callers count on: the Double case dereferences its optional right after
// the check that leads here.
[[noreturn]] void cannotConvert(const QVariant& v, FieldType t, const std::function<QString()>& what) {
    throw DbError("convert value of " + what(), ErrConversion,
                  QStringLiteral("'%1' is not a valid %2 value").arg(v.toString(), fieldTypeName(t)));
}

bool isBlankText(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString && v.toString().trimmed().isEmpty();
}
} // namespace

QVariant convertToFieldType(const QVariant& v, FieldType t, const QString& what) {
    return convertToFieldType(v, t, [&what] { return what; });
}

QVariant convertToFieldType(const QVariant& v, FieldType t, const std::function<QString()>& what) {
    if (v.isNull())
        return {};
    switch (t) {
    case FieldType::FixedText: return rightTrimmed(v.toString());
    case FieldType::Memo: return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (isBlankText(v))
            return {};
        bool ok = false;
        qlonglong n = 0;
        const int type = v.metaType().id();
        if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Short ||
            type == QMetaType::UInt) {
            n = v.toLongLong(); // an integer as it stands: no text in between
            ok = true;
        } else if (type == QMetaType::Double) {
            // The cast drops the fraction and the comparison shows whether there was one: 3.0
            // passes, 3.5 becomes 3 and is refused.
            const double d = v.toDouble();
            n = static_cast<qlonglong>(d);
            ok = static_cast<double>(n) == d;
        } else if (v.metaType().id() == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
            ok = true;
        } else {
            // Text must be a whole number as written, so "12.0" is refused although the double
            // 12.0 is accepted.
            n = v.toString().trimmed().toLongLong(&ok);
        }
        // The range is tested in 64 bits before the narrowing: 40000 is refused for SmallInt and
        // accepted for Integer.
        const qlonglong lo = t == FieldType::SmallInt ? -32768 : INT32_MIN;
        const qlonglong hi = t == FieldType::SmallInt ? 32767 : INT32_MAX;
        if (!ok || n < lo || n > hi)
            cannotConvert(v, t, what);
        return static_cast<int>(n);
    }
    case FieldType::Double: {
        if (isBlankText(v))
            return {};
        if (v.metaType().id() == QMetaType::QString) {
            // Infinity and NaN are accepted at this point; toStorage refuses them when the value
            // is bound.
            const std::optional<double> d = doubleFromText(v.toString());
            if (!d)
                cannotConvert(v, t, what);
            return *d;
        }
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            cannotConvert(v, t, what);
        return d;
    }
    case FieldType::Boolean: {
        // Text has just these four spellings, so "yes" raises an error; other types follow
        // QVariant::toBool.
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return {};
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
                return false;
            cannotConvert(v, t, what);
        }
        return v.toBool();
    }
    case FieldType::Date: {
        // An invalid date object becomes null, whereas unreadable text further down raises an
        // error.
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (isBlankText(v))
            return {};
        const QDate d = dateFromStorage(v.toString());
        if (!d.isValid())
            cannotConvert(v, t, what);
        return d;
    }
    case FieldType::DateTime: {
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (isBlankText(v))
            return {};
        const QDateTime dt = dateTimeFromStorage(v.toString());
        if (!dt.isValid())
            cannotConvert(v, t, what);
        return dt;
    }
    case FieldType::Binary: return v.toByteArray();
    }
    return v;
}

} // namespace platform::db
