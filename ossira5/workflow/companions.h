#pragma once
// Dates of the companion, reminder and clean-up starts.
#include <QDate>

namespace ossira5 {

// The date of a date setting (a day number counted from 1899-12-30, the
// time of day as the fraction); an invalid date for 0.
QDate DateFromConfigDay(double Day);
// The day number of a date, as date settings hold it.
double ConfigDayFromDate(const QDate& Date);

// True when `Today` lies in a later calendar month than `Date` (a later year,
// or the same year and a later month).
bool MonthChangedSince(const QDate& Date, const QDate& Today = QDate::currentDate());

// True when the signed number of whole days from `Last` to `Today` is a
// multiple of `Days` (0 included). An interval of 0 days is never reached.
bool DaysElapsedReached(int Days, const QDate& Last, const QDate& Today = QDate::currentDate());

// The Monday of the week of `Today`, where a week runs from Sunday to
// Saturday: a Sunday gives the next day.
QDate MondayOfReminderWeek(const QDate& Today);

} // namespace ossira5
