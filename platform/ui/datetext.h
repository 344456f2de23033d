#pragma once
// Dates typed as text: day, month and year in the order of a date format,
// separated by full stops, slashes or dashes (or digits alone in the
// format's widths), with a two- or four-digit year. A two-digit year is put
// into the process-wide two-digit-year window. Every date a user types, in a
// picker, a grid cell or a text box, is read here.
#include <QDate>
#include <QString>
#include <array>
#include <optional>

namespace platform::ui {

// The process-wide two-digit-year window: a two-digit year is taken as the
// year within the hundred years that begin `twoDigitYearWindow()` years
// before the current year. 0 (the start value) means no window set.
int twoDigitYearWindow();
void setTwoDigitYearWindow(int years);
// The window of typed dates while none is set: the hundred years that begin
// 60 years back, so that a date of birth and a date of this year both read
// as meant.
inline constexpr int kTypedDateYearWindow = 60;

// The year within [currentYear - window, currentYear - window + 99] whose
// last two digits are `yy` (0..99). With window 60 in 2026: 66 gives 1966,
// 65 gives 2065, 0 gives 2000.
int expandTwoDigitYear(int yy, int window, int currentYear);

// The earliest and latest dates a date control holds.
inline constexpr int kFirstTypedYear = 100;
inline constexpr int kLastTypedYear = 9999;

// Day, month and year as a date format (Qt's letters d, M, y) orders and
// writes them: `order` holds 'd', 'M' and 'y' in the format's order,
// `widths` the digits each is written with (a day or month written as one
// letter has a width of 1), `separators` the text between the first and
// second and between the second and third part. `numeric` is false for a
// format without all three parts or with a month written by name.
struct DateFormatParts {
    std::array<char, 3> order{'d', 'M', 'y'};
    std::array<int, 3> widths{2, 2, 4};
    std::array<QString, 2> separators{QStringLiteral("."), QStringLiteral(".")};
    bool numeric = true;
};
DateFormatParts dateFormatParts(const QString& format);

// Why a typed text is not a date.
enum class TypedDateFault {
    None,
    Empty,      // nothing typed
    Form,       // not three parts of digits
    YearDigits, // a year of one or three digits
    Month,      // a month outside 1 to 12
    Day,        // a day the month does not have
    YearRange,  // a year outside kFirstTypedYear..kLastTypedYear
    Outside,    // a date outside what the field takes (first..last)
};
struct TypedDate {
    QDate date; // invalid unless fault is None
    TypedDateFault fault = TypedDateFault::None;
    int day = 0, month = 0, year = 0; // as read, for the message
    QDate first, last;                // the dates the field takes (Outside)
};

// The date of `text` in the order of `format` (only the order of its parts
// counts), or the reason it is none: a missing or surplus part, a letter, a
// year of one or three digits, a day or month out of range, a year outside
// kFirstTypedYear..kLastTypedYear. A two-digit year is expanded with
// `window` in `currentYear`. A first part of four digits is a year: the
// text is then read year, month, day, as an ISO date is written.
TypedDate readTypedDate(const QString& text, const QString& format, int window, int currentYear);
QDate dateFromTypedText(const QString& text, const QString& format, int window, int currentYear);
// The same with the process-wide window (kTypedDateYearWindow while none is
// set) in the current year.
TypedDate readTypedDate(const QString& text, const QString& format);
QDate dateFromTypedText(const QString& text, const QString& format);

// The message for a typed text that is no date: the field's name (`caption`,
// may be empty), what was typed, why it is no date (`reading`) and an
// example in `format`; `kept` is the date the field keeps (an invalid date:
// it stays empty; none: not said).
QString notADateMessage(const QString& caption, const QString& text, const TypedDate& reading,
                        const QString& format, std::optional<QDate> kept = std::nullopt);
// The same, with the text read in `format`.
QString notADateMessage(const QString& caption, const QString& text, const QString& format,
                        std::optional<QDate> kept = std::nullopt);

// The date format of the workstation, in which every window shows dates and
// reads typed ones, with a four-digit year: the database client's date
// format once the program has set one (db::setClientDateFormat, the date
// format of its settings), else the order and separators of the locale's
// short date format ("dd.MM.yyyy" for a locale that writes the month by
// name, as the C locale does).
QString workstationDateFormat();

} // namespace platform::ui
