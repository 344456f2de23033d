#pragma once
// Calendar operations for date entry.
#include <QChar>
#include <QDate>
#include <QString>

namespace ossira5 {

bool IsLeapYear(int year);
// 28 to 31; 0 for a month number outside 1 to 12.
int DaysOfMonth(int year, int month);

// The short date format of the workstation (platform::ui::workstationDateFormat:
// the settings' date format, with a four-digit year) and the separator
// between its parts ("dd.MM.yyyy" and '.').
struct ShortDateFormat {
    QString pattern;
    QChar separator;
};
ShortDateFormat CurrentShortDateFormat();
// The first character of a date pattern that is not a letter; '/' when none.
QChar DateSeparatorOf(const QString& pattern);

// Completes a day typed alone into a full date when the short date format
// begins with the day: "04" (or "4" and the separator) becomes day, month and
// year joined by the separator, in this month when the day is not after
// today's day, otherwise in the previous month ("10" on 5 March 2026 gives
// "10.2.2026"). Month and year are plain decimal numbers. Any other text,
// and a day that the month it would fall in does not have, stays as it is.
QString CompleteDayEntry(const QString& text);
QString CompleteDayEntry(const QString& text, const ShortDateFormat& format, const QDate& today);

} // namespace ossira5
