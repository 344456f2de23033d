#pragma once
// The checks and conversions of the gestational-age dialog's inputs, on plain
// values (texts as typed, the GA window in days), so that they can be used
// and tested without the window.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace ossira5 {

// A week count typed into a week edit: a whole number of 0 or more (blanks
// around it allowed); nothing for any other text, the empty text included.
std::optional<qint32> WeeksFromText(const QString& text);
// A day count typed into a day edit: a whole number 0 to 6; nothing otherwise.
std::optional<qint32> DayFromText(const QString& text);
// A measurement typed in mm, with "." or "," as decimal separator; nothing
// when the text is not a number.
std::optional<double> MeasurementFromText(const QString& text);

// What leaving a measurement edit finds.
enum class TMeasurementCheck { Accepted, NotANumber, OutOfRange };
// An empty text is accepted; a number is accepted when there is no range
// (low > high) or it lies in low..high (inclusive).
TMeasurementCheck CheckMeasurementText(const QString& text, double low, double high);

// The measurement ranges of the formula rows (mm).
inline constexpr double kCRLRobinsonLow = 38, kCRLRobinsonHigh = 84;
inline constexpr double kBPDHadlockLow = 26, kBPDHadlockHigh = 56;

// The GA window as whole weeks that pass the week check (7 W inside
// minDays..maxDays): from the first whole week at or above minDays / 7 to the
// last at or below maxDays / 7. Empty (low > high) when no week passes.
struct TWeeksRange {
    qint32 low = 0;
    qint32 high = 0;
};
TWeeksRange AcceptedGAWeeks(qint32 minDays, qint32 maxDays);

// The messages of a GA outside the window, with the range that is tested:
// the accepted weeks for the week check (text 400452), the first and last
// accepted day as weeks + days for the check of the total days (text 400592).
QString GAWeeksOutOfRangeMessage(qint32 minDays, qint32 maxDays);
QString GADaysOutOfRangeMessage(qint32 minDays, qint32 maxDays);

// The refusal of a measurement (mm) of the row `field` outside low..high:
// "Value must be between %d and %d" (text 400448) with the two limits, after
// the row's caption and the unit.
QString ValueRangeMessage(const QString& field, qint32 low, qint32 high);

// Replaces the first "%d" of `text` by each value in turn.
QString FormatIntegers(QString text, std::initializer_list<qint32> values);

// The cycle length stored from the cycle edit's value: rounded to a whole
// number of days, exact halves to even.
qint32 CycleLengthFromValue(double value);

} // namespace ossira5
