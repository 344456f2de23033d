/*
 * Registers date-part, conversion and case-mapping functions on a SQLite connection so that SQL
 * text can call them by name. registerSqliteFunctions walks the table kFunctions, and SQLite then
 * runs the listed callback when a statement evaluates the function. A callback reads its arguments
 * through valueText, works in Qt types and sets one result, which is a value, NULL or an error.
 * Dates go through parseStored, which works on fixed character positions, and CONVERT picks its
 * converter from kConvertTypes. The callbacks share no mutable state, so a result depends on the
 * arguments alone.
 */
#include "db/sqlitefunctions.h"

#include "db/dberror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::db {

namespace {

// A date or date-time in the storage form; `time` is null for a plain date.
struct StoredValue {
    // Valid in whatever parseStored returns, so users of the struct test only the time.
    QDate date;
    QTime time;
};

// The number written with exactly `count` digits at `pos`, or -1.
int digitsAt(QByteArrayView text, qsizetype pos, qsizetype count)
{
    // A text that is too short ends here before a character is read, so callers may ask for
    // positions without checking the length first.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// HH:mm, HH:mm:ss or HH:mm:ss.z with one to three digits of the fraction.
QTime parseTime(QByteArrayView text)
{
    const int hour = digitsAt(text, 0, 2);
    const int minute = digitsAt(text, 3, 2);
    // text[2] is touched only once the size is known to be at least 5.
    if (hour < 0 || minute < 0 || text.size() < 5 || text[2] != ':')
        return {};
    if (text.size() == 5)
        return QTime(hour, minute);
    const int second = digitsAt(text, 6, 2);
    // A second that could be read proves at least 8 characters, so text[5] exists; sizes 6 and 7
    // fail here.
    if (second < 0 || text[5] != ':')
        return {};
    if (text.size() == 8)
        return QTime(hour, minute, second);
    const qsizetype fraction = text.size() - 9;
    const int digits = digitsAt(text, 9, fraction);
    if (text[8] != '.' || fraction < 1 || fraction > 3 || digits < 0)
        return {};
    // Scales the fraction to milliseconds: .5 gives 5 * 100 = 500 and .25 gives 25 * 10 = 250. An
    // hour such as 25 makes an invalid QTime, which parseStored refuses.
    return QTime(hour, minute, second, digits * (fraction == 1 ? 100 : fraction == 2 ? 10 : 1));
}

// The text is taken whole or not at all: an unreadable time after a good date discards the date as
// well.
std::optional<StoredValue> parseStored(QByteArrayView text)
{
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    if (!date.isValid())
        return std::nullopt;
    if (text.size() == 10)
        return StoredValue{date, {}};
    // A separator other than a blank or T yields a null time and so meets the same refusal as a
    // malformed time.
    const QTime time = (text[10] == ' ' || text[10] == 'T') ? parseTime(text.sliced(11)) : QTime();
    if (!time.isValid())
        return std::nullopt;
    return StoredValue{date, time};
}

// The view points into memory owned by SQLite, so use it within the callback and before the same
// value is converted again.
QByteArrayView valueText(sqlite3_value* value)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // The bytes are counted after sqlite3_value_text because that call may convert the value, and
    // the count must be that of the UTF-8 form.
    return QByteArrayView(text, sqlite3_value_bytes(value));
}

void resultText(sqlite3_context* ctx, QByteArrayView text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns; callers pass temporaries
    // that die with their statement.
    sqlite3_result_text(ctx, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

int yearOf(QDate d) { return d.year(); }
int monthOf(QDate d) { return d.month(); }
int dayOf(QDate d) { return d.day(); }
// Integer division groups the months by three: April gives 3 / 3 + 1 = 2, December 11 / 3 + 1 = 4.
int quarterOf(QDate d) { return (d.month() - 1) / 3 + 1; }

// Week 1 holds 1 January; weeks begin on Sunday.
int weekOf(QDate d)
{
    const int firstWeekday = QDate(d.year(), 1, 1).dayOfWeek() % 7; // Sunday 0 ... Saturday 6
    // In 2000, 1 January is a Saturday, so firstWeekday is 6: that day gives 6 / 7 + 1 = 1, and
    // Sunday 2 January gives 7 / 7 + 1 = 2.
    return (d.dayOfYear() - 1 + firstWeekday) / 7 + 1;
}

// The part is a template argument, so each instance is a plain function with SQLite's callback
// signature and needs no user data.
template <int (*part)(QDate)>
void datePartFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const std::optional<StoredValue> stored = parseStored(valueText(argv[0]));
    if (!stored)
        return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, part(stored->date));
}

// The text of a real: the shortest digits that read back to the same value,
// without an exponent from 1e-7 up to 1e21.
QByteArray realText(double value)
{
    const double magnitude = std::fabs(value);
    // Zero is named separately because it lies below 1e-7 and would otherwise take the exponent
    // form.
    const char format = (magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21)) ? 'f' : 'e';
    return QString::number(value, format, QLocale::FloatingPointShortest).toLatin1();
}

// A real truncated to an integer, or nothing outside the 64-bit range.
std::optional<qint64> truncated(double value)
{
    // 2^63 is exact as a double while 2^63 - 1 is not, hence a limit that is allowed on the
    // negative side and excluded on the positive.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(value >= -limit && value < limit))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value));
}

void convertToText(sqlite3_context* ctx, sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return resultText(ctx, QByteArray::number(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return resultText(ctx, realText(sqlite3_value_double(value)));
    default:
        return resultText(ctx, valueText(value));
    }
}

void convertToInteger(sqlite3_context* ctx, sqlite3_value* value)
{
    std::optional<qint64> result;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        result = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        result = truncated(sqlite3_value_double(value));
        break;
    default: {
        const QByteArray text = valueText(value).toByteArray().trimmed();
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        if (ok) {
            result = integer;
        } else if (const double real = text.toDouble(&ok); ok) {
            result = truncated(real);
        }
    }
    }
    if (result)
        sqlite3_result_int64(ctx, *result);
    else
        sqlite3_result_null(ctx);
}

void convertToDouble(sqlite3_context* ctx, sqlite3_value* value)
{
    if (sqlite3_value_type(value) == SQLITE_INTEGER || sqlite3_value_type(value) == SQLITE_FLOAT)
        return sqlite3_result_double(ctx, sqlite3_value_double(value));
    bool ok = false;
    const double real = valueText(value).toByteArray().trimmed().toDouble(&ok);
    if (ok)
        sqlite3_result_double(ctx, real);
    else
        sqlite3_result_null(ctx);
}

// 2024-03-05T07:08 becomes '2024-03-05 07:08:00.000' with the time and '2024-03-05' without it; a
// plain date is given midnight.
template <bool withTime>
void convertToDateText(sqlite3_context* ctx, sqlite3_value* value)
{
    const std::optional<StoredValue> stored = parseStored(valueText(value));
    if (!stored)
        return sqlite3_result_null(ctx);
    QString text = stored->date.toString(u"yyyy-MM-dd");
    if (withTime)
        text += u' ' + (stored->time.isValid() ? stored->time : QTime(0, 0)).toString(u"HH:mm:ss.zzz");
    resultText(ctx, text.toLatin1());
}

using Conversion = void (*)(sqlite3_context*, sqlite3_value*);

// Converters may count on a value that is not NULL, because convertFunction answers NULL before it
// calls one.
struct ConvertType {
    const char* name;
    Conversion convert;
};

constexpr ConvertType kConvertTypes[] = {
    {"SQL_CHAR", convertToText},
    {"SQL_VARCHAR", convertToText},
    {"SQL_INTEGER", convertToInteger},
    {"SQL_DOUBLE", convertToDouble},
    {"SQL_NUMERIC", convertToDouble},
    {"SQL_DATE", convertToDateText<false>},
    {"SQL_TIMESTAMP", convertToDateText<true>},
};

void convertFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QByteArrayView typeName = valueText(argv[1]);
    for (const ConvertType& type : kConvertTypes) {
        if (typeName.compare(QByteArrayView(type.name), Qt::CaseInsensitive) != 0)
            continue;
        // Tested only after the type name has matched, so an unknown type is an error even when x
        // is NULL.
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return sqlite3_result_null(ctx);
        return type.convert(ctx, argv[0]);
    }
    const QByteArray message = "CONVERT: unknown type '" + typeName.toByteArray() + "'";
    sqlite3_result_error(ctx, message.constData(), int(message.size()));
}

// Indexes on UPPER or LOWER hold keys this mapping produced; a change in its results would put
// stored keys at odds with fresh calls.
template <bool upper>
void caseFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QByteArrayView bytes = valueText(argv[0]);
    // ASCII text maps within ASCII; it skips the round trip through UTF-16,
    // which dominates a search that upper-cases every row of a large table.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return resultText(ctx, upper ? bytes.toByteArray().toUpper() : bytes.toByteArray().toLower());
    // Whole strings are mapped, not single characters, because the length can change: ß becomes SS
    // in upper case.
    const QString text = QString::fromUtf8(bytes);
    resultText(ctx, (upper ? text.toUpper() : text.toLower()).toUtf8());
}

// UPPER and LOWER serve as index keys: an engine that refuses functions in
// the schema unless they are marked harmless (trusted_schema off) must still
// read those indexes. Engines older than that mark have no such check.
#ifdef SQLITE_INNOCUOUS
constexpr int kUsableInSchema = SQLITE_INNOCUOUS;
#else
constexpr int kUsableInSchema = 0;
#endif

struct FunctionDef {
    const char* name;
    // SQLite enforces this count, which is why the callbacks index argv without looking at argc.
    int argCount;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
    int extraFlags = 0;
};

constexpr FunctionDef kFunctions[] = {
    {"YEAR", 1, datePartFunction<yearOf>},
    {"MONTH", 1, datePartFunction<monthOf>},
    {"DAYOFMONTH", 1, datePartFunction<dayOf>},
    {"QUARTER", 1, datePartFunction<quarterOf>},
    {"WEEK", 1, datePartFunction<weekOf>},
    {"CONVERT", 2, convertFunction},
    {"UPPER", 1, caseFunction<true>, kUsableInSchema},
    {"LOWER", 1, caseFunction<false>, kUsableInSchema},
};

} // namespace

void registerSqliteFunctions(sqlite3* db)
{
    const QString operation = QStringLiteral("register SQL functions");
    if (!db)
        throw DbError(operation, ErrEngine, QStringLiteral("no database connection"));
    // Stops at the first refusal; functions registered before it stay on the connection.
    for (const FunctionDef& f : kFunctions) {
        // SQLite accepts only deterministic functions in index expressions, so a function added to
        // the table must give equal results for equal arguments.
        const int rc = sqlite3_create_function_v2(db, f.name, f.argCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC | f.extraFlags,
                                                  nullptr, f.function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw DbError(operation, ErrEngine,
                          QStringLiteral("%1: %2 (engine code %3)")
                              .arg(QLatin1StringView(f.name), QString::fromUtf8(sqlite3_errmsg(db)))
                              .arg(rc));
    }
}

} // namespace platform::db
