/*
 * Converts numbers, dates and times to and from one fixed text form. The reading methods trim the
 * text, take empty text as 0, and mostly use scanners that move a shared position forward; the
 * result counts only if that position ends at the end of the text, so trailing characters are
 * refused. Scanners answer false, and the converter methods turn that into a ConversionError
 * quoting the untrimmed input. Dates and times are written through decode, which splits a day
 * count into a date and a time of day. The converter has no fields, so one shared instance serves
 * all callers.
 */
#include "nativeformat.h"

#include "modelerrors.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace modelstuff {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMSecsPerDay = 86400000;

[[noreturn]] void fail(const QString& text, const char* what)
{
    throw ConversionError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// Blanks and control characters removed from both ends.
QString trimmed(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

// Only ASCII digits count. QChar::isDigit would also take digits of other scripts, for which
// subtracting '0' gives no digit value.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads decimal digits at pos; answers how many.
int scanDigits(const QString& text, qsizetype& pos, qint64& number)
{
    int count = 0;
    number = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // Once the number has ten significant digits, further ones are counted and skipped but no
        // longer added, so a long run cannot overflow. The count still includes leading zeros,
        // which scanDate relies on to judge how the year was written.
        if (number < 1000000000)
            number = number * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++count;
    }
    return count;
}

// Reads month/day or month/day/year and leaves pos behind the last digit, so a caller can go on
// with a time. The result is the day number: 12/31/1899 gives 1 and 1/1/1900 gives 2. On false,
// pos may already have moved.
bool scanDate(const QString& text, qsizetype& pos, double& result)
{
    qint64 parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        digits[count] = scanDigits(text, pos, parts[count]);
        if (digits[count] == 0)
            return false;
        ++count;
        // A slash promises another number: "5/6" stops here with two parts, while "5/6/" goes
        // round again, finds no digits and fails.
        if (count == 3 || pos >= text.size() || text[pos] != u'/')
            break;
        ++pos;
    }
    if (count < 2)
        return false;
    qint64 year = parts[2];
    if (count == 2) {
        // The current year decides validity too, so "2/29" is accepted only in a leap year.
        year = QDate::currentDate().year();
    } else if (digits[2] <= 2) {
        // The century window of the native format (16472 years) lies beyond
        // every valid year, so a short year never expands to a valid one.
        return false;
    }
    const QDate date{int(year), int(parts[0]), int(parts[1])};
    if (year < 1 || year > 9999 || !date.isValid())
        return false;
    result = double(kDayZero.daysTo(date));
    return true;
}

// Reads H:MM with optional seconds and AM or PM, and gives the fraction of a day. "1:30 PM"
// becomes 13:30, which is 48600000 ms of 86400000, or 0.5625.
bool scanTime(const QString& text, qsizetype& pos, double& result)
{
    qint64 hour = 0;
    qint64 minute = 0;
    qint64 second = 0;
    if (scanDigits(text, pos, hour) == 0 || pos >= text.size() || text[pos] != u':')
        return false;
    ++pos;
    if (scanDigits(text, pos, minute) == 0)
        return false;
    if (pos < text.size() && text[pos] == u':') {
        ++pos;
        if (scanDigits(text, pos, second) == 0)
            return false;
    }
    // The blanks before AM or PM are skipped on a separate position. Without a marker pos stays
    // right behind the digits, and the caller decides about what follows.
    qsizetype marker = pos;
    while (marker < text.size() && text[marker] == u' ')
        ++marker;
    const QString rest = text.mid(marker, 2).toUpper();
    if (rest == u"AM" || rest == u"PM") {
        if (hour < 1 || hour > 12)
            return false;
        // Twelve counts as zero before the PM shift, so 12 AM is hour 0 and 12 PM is hour 12.
        hour %= 12;
        if (rest == u"PM")
            hour += 12;
        pos = marker + 2;
    }
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    result = double(hour * 3600000 + minute * 60000 + second * 1000) / double(kMSecsPerDay);
    return true;
}

struct DayAndTime {
    QDate date;
    int hour, minute, second;
};

// Days from 1 January 0001 and to 31 December 9999.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

// Splits a day count into its date and whole seconds. The fraction counts forward from midnight
// even for negative values: -1.25 is day -1, 12/29/1899, at 06:00.
DayAndTime decode(double dateTime)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. The open bounds one day further out admit any time of day on the first and last day.
    if (!(dateTime > kFirstDay - 1 && dateTime < kLastDay + 1))
        throw ConversionError(QStringLiteral("Invalid argument to date encode: %1").arg(dateTime));
    const double whole = std::trunc(dateTime);
    // Rounding to milliseconds first absorbs the binary error of the fraction; cutting straight to
    // seconds could show a time one second early.
    qint64 msecs = qint64(std::llround(std::fabs(dateTime - whole) * double(kMSecsPerDay)));
    // A fraction that rounds up to a full day is held at the last millisecond, so the time stays
    // at 23:59:59 and the date does not have to move.
    if (msecs >= kMSecsPerDay)
        msecs = kMSecsPerDay - 1;
    const qint64 secs = msecs / 1000;
    return {kDayZero.addDays(qint64(whole)), int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
}

QString twoDigits(int n) { return QString::number(n).rightJustified(2, u'0'); }

} // namespace

// Accepts no surrounding blanks and leaves value untouched when it answers false. A sign may stand
// before "$", so "-$10" is -16, and a lone sign or "$" is refused.
bool TryParseInteger(const QString& text, std::int32_t& value)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        negative = text[pos++] == u'-';
    int base = 10;
    if (pos < text.size() && text[pos] == u'$') {
        base = 16;
        ++pos;
    }
    if (pos >= text.size())
        return false;
    qint64 number = 0;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text[pos].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        number = number * base + digit;
        // Stopping just above 32 bits keeps the 64-bit accumulator from overflowing on long input;
        // the exact range is tested after the sign is applied.
        if (number > qint64(std::numeric_limits<quint32>::max()) + 1)
            return false;
    }
    if (negative)
        number = -number;
    // Only hexadecimal text gets this wrap: "$80000000" becomes -2147483648, while decimal
    // 2147483648 fails the range test below.
    if (base == 16 && number > std::numeric_limits<std::int32_t>::max() && number <= qint64(std::numeric_limits<quint32>::max()))
        number -= qint64(1) << 32; // "$FFFFFFFF" is -1, as a 32-bit pattern
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return false;
    value = std::int32_t(number);
    return true;
}

double TNativeFormatConverter::StrToFloat(const QString& text) const
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return 0.0;
    // Check the grammar first: from_chars alone would take "inf", "nan", hex.
    qsizetype pos = 0;
    if (t[pos] == u'+' || t[pos] == u'-')
        ++pos;
    qint64 ignored = 0;
    int digits = scanDigits(t, pos, ignored);
    if (pos < t.size() && t[pos] == u'.') {
        ++pos;
        digits += scanDigits(t, pos, ignored);
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass but "." does not.
    if (digits == 0)
        fail(text, "floating point value");
    if (pos < t.size() && (t[pos] == u'E' || t[pos] == u'e')) {
        ++pos;
        if (pos < t.size() && (t[pos] == u'+' || t[pos] == u'-'))
            ++pos;
        if (scanDigits(t, pos, ignored) == 0)
            fail(text, "floating point value");
    }
    if (pos != t.size())
        fail(text, "floating point value");
    std::string ascii = t.toStdString();
    const bool negative = ascii[0] == '-';
    // from_chars does not accept a leading plus, so the sign is taken off here and a minus is
    // applied to the result.
    if (ascii[0] == '+' || ascii[0] == '-')
        ascii.erase(0, 1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Text that fits the grammar can still fail here, for example "1E999", which is too large for
    // a double.
    if (error != std::errc() || end != ascii.data() + ascii.size())
        fail(text, "floating point value");
    return negative ? -value : value;
}

std::int32_t TNativeFormatConverter::StrToInt(const QString& text) const
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return 0;
    std::int32_t value = 0;
    if (!TryParseInteger(t, value))
        fail(text, "integer value");
    return value;
}

double TNativeFormatConverter::StrToDate(const QString& text) const
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return 0.0;
    qsizetype pos = 0;
    double date = 0.0;
    if (!scanDate(t, pos, date) || pos != t.size())
        fail(text, "date");
    return date;
}

double TNativeFormatConverter::StrToTime(const QString& text) const
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return 0.0;
    qsizetype pos = 0;
    double time = 0.0;
    if (!scanTime(t, pos, time) || pos != t.size())
        fail(text, "time");
    return time;
}

// The date must come first and only blanks may separate it from the time. As the text is already
// trimmed, a blank after the date means that a valid time has to follow.
double TNativeFormatConverter::StrToDateTime(const QString& text) const
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return 0.0;
    qsizetype pos = 0;
    double date = 0.0;
    double time = 0.0;
    if (!scanDate(t, pos, date))
        fail(text, "date and time");
    if (pos < t.size()) {
        if (t[pos] != u' ')
            fail(text, "date and time");
        while (pos < t.size() && t[pos] == u' ')
            ++pos;
        if (!scanTime(t, pos, time) || pos != t.size())
            fail(text, "date and time");
    }
    // Before day 0 the time of day counts away from zero.
    return date < 0 ? date - time : date + time;
}

// Writes from the decimal digits and a decimal exponent. The digits are not the shortest that read
// back: 0.1 gives "0.100000000000000006".
QString TNativeFormatConverter::FloatToStr(double value) const
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Negative zero compares equal too, so it is written without a sign.
    if (value == 0.0)
        return QStringLiteral("0");
    // d.ddddddddddddddddde[+-]x: 18 significant digits, correctly rounded
    // from the exact binary value.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 17);
    const std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    // Leaves out the point at index 1, so 1234.5 yields the digits "12345" after trimming and the
    // exponent 4.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    const int exponent = std::stoi(text.substr(e + 1)) + 1; // of the form 0.d1d2...
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    const int n = int(digits.size());
    // The three fixed layouts: 0.5 has exponent 0 and becomes "0.5"; 1200 has digits "12" and
    // exponent 4 and is padded to "1200"; 1234.5 is split after four digits.
    if (exponent >= -3 && exponent <= 18) {
        if (exponent <= 0)
            out += "0." + std::string(std::size_t(-exponent), '0') + digits;
        else if (exponent >= n)
            out += digits + std::string(std::size_t(exponent - n), '0');
        else
            out += digits.substr(0, std::size_t(exponent)) + "." + digits.substr(std::size_t(exponent));
    } else {
        // One digit stands before the point here, so the shown exponent is one less: 1.5e20 has
        // exponent 21 and is written "1.5E20".
        out += digits.substr(0, 1);
        if (n > 1)
            out += "." + digits.substr(1);
        out += "E";
        const int shown = exponent - 1;
        if (shown < 0)
            out += "-";
        out += std::to_string(std::abs(shown));
    }
    return QString::fromStdString(out);
}

QString TNativeFormatConverter::IntToStr(std::int32_t value) const
{
    return QString::number(value);
}

QString TNativeFormatConverter::DateToStr(double dateTime) const
{
    const QDate date = decode(dateTime).date;
    return twoDigits(date.month()) + u'/' + twoDigits(date.day()) + u'/'
           + QString::number(date.year()).rightJustified(4, u'0');
}

QString TNativeFormatConverter::TimeToStr(double dateTime) const
{
    const DayAndTime t = decode(dateTime);
    return twoDigits(t.hour) + u':' + twoDigits(t.minute) + u':' + twoDigits(t.second);
}

QString TNativeFormatConverter::DateTimeToStr(double dateTime) const
{
    const DayAndTime t = decode(dateTime);
    // The test sees whole seconds, so a time less than a second after midnight also yields the
    // date alone.
    if (t.hour == 0 && t.minute == 0 && t.second == 0)
        return DateToStr(dateTime);
    return DateToStr(dateTime) + u' ' + TimeToStr(dateTime);
}

const TNativeFormatConverter& NativeFormatConverter()
{
    // Built on the first call; C++ guarantees a single initialization even when threads call at
    // once.
    static const TNativeFormatConverter converter;
    return converter;
}

} // namespace modelstuff
