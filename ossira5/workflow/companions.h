#pragma once
// Dates of the companion, reminder and clean-up starts.
#include <QDate>
#include <functional>

namespace platform::db {
class Connection;
class Dataset;
} // namespace platform::db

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

// The monthly clean-up of the customer variant (Backup/LastCleanup), once a
// month across the workstations of the database: `run` (its question and the
// clean-up; true when the clean-up ran) is called only on the workstation
// that holds the clean-up's lock, which the others meet on the folder or the
// server, and only when the date, read again under it as stored, lies in an
// earlier month than `Today`. A clean-up that ran stamps `Today` (through
// `config`) before the lock goes; one that did not run leaves the date, so
// that the next close asks again. Another workstation's close meanwhile
// leaves the clean-up to this one. Returns whether `run` was called.
bool RunMonthlyCleanupOnce(platform::db::Connection& connection, platform::db::Dataset& config,
                           const std::function<bool()>& run, const QDate& Today = QDate::currentDate());

} // namespace ossira5
