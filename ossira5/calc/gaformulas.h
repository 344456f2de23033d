#pragma once
// The fixed obstetric formulas that turn one measurement or one date into a
// gestational age (GA) of whole weeks plus days. Pure functions: they read no
// table and no setting and keep no state.
//
// Dates are day numbers held as doubles (whole days since the platform's date
// origin, the Julian day of QDate; a fractional part is a time of day). Only
// differences of dates and Round() of a date are used, so any origin gives the
// same results. `DayNumber` converts; an empty date reads as day 0.
//
// For a non-negative GA the days lie in 0..6: a days value that rounds to 7 is
// carried into the next week. The routines do not check ranges: a GA before
// the start of pregnancy comes out with non-positive weeks (truncated towards
// zero); the callers' GA windows reject it.
#include <QDate>
#include <QDateTime>
#include <QVariant>
#include <QtGlobal>

namespace ossira5 {

// Round to the nearest integer, exact halves to the even neighbour
// (3.5 -> 4, 2.5 -> 2, -2.5 -> -2), whatever the processor's rounding mode.
double RoundHalfEven(double x);
// RoundHalfEven as a 64-bit integer.
qint64 RoundHalfEvenInt(double x);

// The day number of a date (0 for an invalid date).
double DayNumber(const QDate& date);
// The day number of a date and time of day (the time as a fraction of a day).
double DayNumber(const QDateTime& dateTime);
// The day number of a field value: a date, a date-time, or 0 when null/invalid.
double DayNumber(const QVariant& value);
// The date of a whole day number (inverse of DayNumber(QDate)).
QDate DateFromDayNumber(double dayNumber);

// Biparietal diameter (mm), Hadlock: w = 1.482 x + 9.54 + 0.1676 x^2 weeks
// with x = BPD / 10 (cm). Weeks := Trunc(w); the fractional week times 7
// (computed as times 70 divided by 10) rounds to the days, only when it is
// above 0. BPD 40 mm gives 18 weeks 1 day.
void GAFromBPDHadlock(qint32& Weeks, qint32& Days, double BPD);

// Crown-rump length (mm), Robinson: d = 8.052 sqrt(CRL) + 23.73 days, split
// into Trunc(d / 7) weeks and the rounded remainder (only when above 0).
// CRL 84 mm gives 14 weeks 0 days (the remainder 6.53 carries). The formula
// needs CRL > 0: a CRL of 0 or less, or one that is not a finite number (a
// missing measurement), gives no GA: false, with 0 weeks 0 days.
bool GAFromCRLRobinson(qint32& Weeks, qint32& Days, double CRL);

// Last menstrual period with cycle correction (Naegele):
// d = (SampleDate - LMP) + (28 - CycleLength) days; a longer cycle shortens
// the GA by the surplus. Weeks := Trunc(d / 7); the remainder rounds to the
// days when it is not negative, otherwise the days are 0.
void GAFromLMP(qint32& Weeks, qint32& Days, double SampleDate, double LMP, double CycleLength);

// Conception date: n = Round(SampleDate) - Round(ConceptionDate) + 14 days;
// Weeks := n div 7, Days := n mod 7 (both truncate towards zero, the days
// carry the sign of n).
void GAFromConception(qint32& Weeks, qint32& Days, double ConceptionDate, double SampleDate);

// Expected date of delivery: n = Round(SampleDate) - Round(EDD) + 280 days,
// split as GAFromConception.
void GAFromEDD(qint32& Weeks, qint32& Days, double EDD, double SampleDate);

// Shifts a GA known at FromDate to ToDate: t = 7 Weeks + Days + (ToDate -
// FromDate) days (the raw difference, dates not rounded), q = t / 7,
// NewWeeks := Trunc(q), NewDays := Round((q - NewWeeks) * 70 / 10) with the
// carry of 7. Always returns true. 12 weeks 3 days shifted 10 days forward
// gives 13 weeks 6 days; 0 + 0 shifted 3 days back gives 0 weeks -3 days.
bool ShiftGA(qint32 Weeks, qint32 Days, qint32& NewWeeks, double FromDate, double ToDate, qint32& NewDays);

} // namespace ossira5
