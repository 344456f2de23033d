#pragma once
// The one fixed, locale-independent text form of numbers, dates and times
// that the model library stores: "." as decimal point, no thousands
// separator, MM/DD/YYYY dates with four-digit years, 24-hour HH:MM:SS times.
// Date-times are days since 30 December 1899 with the time of day as the
// fraction. The conversions never touch the process's locale.
#include <QString>

#include <cstdint>

namespace modelstuff {

class TNativeFormatConverter {
public:
    // Text to value. Blanks and control characters around the text are
    // removed; empty text gives 0. Text that does not fit raises a
    // ConversionError naming the text.
    // Numbers: [sign] digits [. digits] [E|e [sign] digits].
    double StrToFloat(const QString& text) const;
    // [sign] decimal digits, or "$" and hexadecimal digits.
    std::int32_t StrToInt(const QString& text) const;
    // Month/day/year, the year with at least three digits; month/day alone
    // takes the current year.
    double StrToDate(const QString& text) const;
    // H:MM[:SS] in 24-hour form, or followed by AM or PM.
    double StrToTime(const QString& text) const;
    // A date, optionally blanks and a time.
    double StrToDateTime(const QString& text) const;

    // 18 significant digits of the exact binary value, trailing zeros
    // dropped; scientific form below 0.0001 and from 10^18 in magnitude.
    // The text reads back to the same double.
    QString FloatToStr(double value) const;
    QString IntToStr(std::int32_t value) const;
    QString DateToStr(double dateTime) const;
    QString TimeToStr(double dateTime) const;
    // The date, and a blank and the time unless the time is midnight.
    QString DateTimeToStr(double dateTime) const;
};

// The converter that every data prop uses.
const TNativeFormatConverter& NativeFormatConverter();

// The plain integer conversion of the data props (no blanks, no empty text):
// [sign] decimal digits or "$" and hexadecimal digits, in the 32-bit range.
bool TryParseInteger(const QString& text, std::int32_t& value);

} // namespace modelstuff
