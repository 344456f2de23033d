#pragma once
// Dates typed as text: day, month and year in the order of a date format,
// separated by full stops, slashes or dashes (or digits alone in the
// format's widths), with a two- or four-digit year. A two-digit year is put
// into the process-wide two-digit-year window.
#include <QDate>
#include <QString>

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

// The date of `text` in the order of `format` (Qt's letters d, M, y; only
// their order counts), or an invalid date for anything else: a missing or
// surplus part, a letter, a year of one or three digits, a day or month out
// of range, a year outside kFirstTypedYear..kLastTypedYear. A two-digit year
// is expanded with `window` in `currentYear`.
QDate dateFromTypedText(const QString& text, const QString& format, int window, int currentYear);
// The same with the process-wide window (kTypedDateYearWindow while none is
// set) in the current year.
QDate dateFromTypedText(const QString& text, const QString& format);

// The message for a typed text that is no date, with an example in `format`.
QString notADateMessage(const QString& text, const QString& format);

} // namespace platform::ui
