/*
 * Checks the conversion of numbers, dates and times to text and back, through one converter that
 * the tests share and only call. Most tests run through a table of values with their exact texts,
 * and some then read the text back and expect the same value. Texts that must be refused have to
 * raise ConversionError, in part with the exact message. Dates are doubles that count days from
 * 12/30/1899, with the time of day as the fraction.
 */
#include "modelerrors.h"
#include "nativeformat.h"

#include <QDate>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using modelstuff::ConversionError;
using modelstuff::NativeFormatConverter;

namespace {

const modelstuff::TNativeFormatConverter& converter = NativeFormatConverter();

TEST(NativeFormat, FloatToStrGivesEighteenDigitsOfTheBinaryValue)
{
    struct Case { double value; const char* text; };
    // Up to 18 significant digits, without trailing zeros. The form depends on size: 1e17 has 18
    // digits and is written out, 1e18 would need 19 and takes an exponent. Among small values
    // 0.0001 is still written out, while 0.00001 takes one.
    const Case cases[] = {
        {0.1, "0.100000000000000006"},
        {2.5, "2.5"},
        {std::ldexp(1.0, -16), "1.52587890625E-5"},
        {1.5e20, "1.5E20"},
        {1234.5678, "1234.56780000000003"},
        {0.00001, "1.00000000000000008E-5"},
        {0.0001, "0.000100000000000000005"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {65.5, "65.5"},
        {100.0, "100"},
        {1e17, "100000000000000000"},
        {1e18, "1E18"},
        {-1e-300, "-1.00000000000000003E-300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(converter.FloatToStr(c.value).toStdString(), c.text) << c.text;
}

TEST(NativeFormat, FloatTextReadsBackToTheSameDouble)
{
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        // Random bits instead of random numbers, so that very small and very large exponents come
        // up as often as the usual ones. The bits are copied with memcpy because reading them
        // through a cast pointer would be undefined behaviour.
        std::uint64_t pattern = bits(random);
        double value = 0;
        std::memcpy(&value, &pattern, sizeof value);
        // Some patterns are infinities or NaN, which have no text to read back; NaN would not even
        // equal itself.
        if (!std::isfinite(value))
            continue;
        const QString text = converter.FloatToStr(value);
        ASSERT_EQ(converter.StrToFloat(text), value) << text.toStdString();
    }
    // Besides two common fractions these are the limits of a double: the smallest value above
    // zero, the largest, and the smallest with full precision.
    for (double value : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308})
        EXPECT_EQ(converter.StrToFloat(converter.FloatToStr(value)), value);
}

TEST(NativeFormat, StrToFloat)
{
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {" 1.5 ", 1.5}, {"", 0.0}, {"\t-2.5e3\r\n", -2500.0}, {"+7", 7.0}, {".5", 0.5},
        {"5.", 5.0}, {"1E-5", 1e-5}, {"1.5e+2", 150.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(converter.StrToFloat(QString::fromLatin1(c.text)), c.value) << c.text;
    // The C library's strtod would take inf, nan and 0x10, so the converter has to be stricter
    // than that.
    for (const char* bad : {"1,5", "abc", "1.5.2", "1e", "e5", "-", ".", "1 000", "inf", "nan", "0x10", "1.5x"}) {
        try {
            converter.StrToFloat(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid floating point value").arg(QLatin1String(bad)));
        }
    }
}

TEST(NativeFormat, StrToInt)
{
    struct Case { const char* text; std::int32_t value; };
    // A dollar sign marks hexadecimal: $1F is 16 + 15 = 31. Hexadecimal digits give the 32 bits
    // themselves, so $FFFFFFFF is -1, while the decimal 2147483648 is out of range and refused
    // below.
    const Case cases[] = {
        {"$1F", 31}, {"42", 42}, {" -7 ", -7}, {"", 0}, {"$ff", 255}, {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()}, {"$FFFFFFFF", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(converter.StrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    for (const char* bad : {"1.5", "2147483648", "$", "12abc", "$1G", "- 1"})
        EXPECT_THROW(converter.StrToInt(QString::fromLatin1(bad)), ConversionError) << bad;
}

TEST(NativeFormat, DatesAndTimes)
{
    struct Case { double value; const char* dateTime; const char* date; const char* time; };
    // At midnight the combined text leaves the time out. Before day 0 the whole part counts back
    // but the fraction still counts forward: -1.25 is one day before 12/30/1899, and its 0.25 is
    // 06:00 on that day.
    const Case cases[] = {
        {38000.5, "01/14/2004 12:00:00", "01/14/2004", "12:00:00"},
        {38000.0, "01/14/2004", "01/14/2004", "00:00:00"},
        {0.0, "12/30/1899", "12/30/1899", "00:00:00"},
        {27460.75, "03/07/1975 18:00:00", "03/07/1975", "18:00:00"},
        {-1.25, "12/29/1899 06:00:00", "12/29/1899", "06:00:00"},
        {38000.0 + 1.0 / 86400000.0, "01/14/2004", "01/14/2004", "00:00:00"}, // milliseconds are dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converter.DateTimeToStr(c.value).toStdString(), c.dateTime);
        EXPECT_EQ(converter.DateToStr(c.value).toStdString(), c.date);
        EXPECT_EQ(converter.TimeToStr(c.value).toStdString(), c.time);
        // Only values that fall on a whole second can be read back. The last case is a millisecond
        // past midnight, about 1.2e-8 of a day, far above the limit, and is left out.
        if (std::fabs(c.value - std::round(c.value * 86400.0) / 86400.0) < 1e-12) {
            EXPECT_DOUBLE_EQ(converter.StrToDateTime(QString::fromLatin1(c.dateTime)), c.value) << c.dateTime;
        }
    }
}

TEST(NativeFormat, TextToDateAndTime)
{
    EXPECT_EQ(converter.StrToDate(QStringLiteral("01/14/2004")), 38000.0);
    EXPECT_EQ(converter.StrToDate(QStringLiteral(" 1/14/2004 ")), 38000.0);
    EXPECT_EQ(converter.StrToDate(QString()), 0.0);
    const QDate today = QDate::currentDate();
    // A date without a year takes the current one, so the expected day count is worked out from
    // the clock.
    EXPECT_EQ(converter.StrToDate(QStringLiteral("1/14")), double(QDate(1899, 12, 30).daysTo(QDate(today.year(), 1, 14))));
    EXPECT_EQ(converter.StrToTime(QStringLiteral("18:00")), 0.75);
    EXPECT_EQ(converter.StrToTime(QStringLiteral("06:00:00 PM")), 0.75);
    EXPECT_EQ(converter.StrToTime(QStringLiteral("12:00 AM")), 0.0);
    EXPECT_EQ(converter.StrToDateTime(QStringLiteral("01/14/2004   12:00:00")), 38000.5);
    // The field which picks the method to call: 0 for a date, 1 for a time, 2 for both. The field
    // kind is the wording expected in the message.
    struct Bad { const char* text; const char* kind; int which; };
    // Years need four digits and the month comes first, so 13/01/2004 has no valid month. When one
    // half of a combined text is bad, the message still quotes the whole text and speaks of a date
    // and time.
    const Bad bad[] = {
        {"01/14/04", "date", 0}, {"1/14/4", "date", 0}, {"02/30/2004", "date", 0}, {"13/01/2004", "date", 0},
        {"14.01.2004", "date", 0}, {"01/14/2004 x", "date", 0}, {"24:00", "time", 1}, {"12:60", "time", 1},
        {"13:00 PM", "time", 1}, {"12", "time", 1}, {"01/14/04 12:00", "date and time", 2},
        {"01/14/2004 25:00", "date and time", 2}, {"01/14/200412:00", "date and time", 2},
    };
    for (const Bad& b : bad) {
        const QString text = QString::fromLatin1(b.text);
        try {
            if (b.which == 0)
                converter.StrToDate(text);
            else if (b.which == 1)
                converter.StrToTime(text);
            else
                converter.StrToDateTime(text);
            ADD_FAILURE() << b.text;
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(b.kind)));
        }
    }
}

TEST(NativeFormat, DateOutsideTheCalendarIsAConversionError)
{
    // Neither value fits an integer day count, and converting it to one would be undefined
    // behaviour, so it has to be refused before that.
    EXPECT_THROW(converter.DateToStr(1e300), ConversionError);
    EXPECT_THROW(converter.DateTimeToStr(std::nan("")), ConversionError);
}

TEST(NativeFormat, IntToStr)
{
    EXPECT_EQ(converter.IntToStr(-42), QStringLiteral("-42"));
    EXPECT_EQ(converter.IntToStr(0), QStringLiteral("0"));
}

} // namespace
