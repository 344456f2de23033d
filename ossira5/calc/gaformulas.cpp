#include "gaformulas.h"

#include <QTime>
#include <cmath>
#include <limits>

namespace ossira5 {

namespace {

// Hadlock FP, Deter RL, Harrist RB, Park SK. Fetal biparietal diameter: a
// critical re-evaluation of the relation to menstrual age by means of
// real-time ultrasound. J Ultrasound Med 1982;1:97-104:
// GA (weeks) = 9.54 + 1.482 BPD + 0.1676 BPD^2, BPD in cm. The constants are
// used at extended precision, as the program always has.
constexpr long double kHadlockLinear = 1.482L;
constexpr long double kHadlockConstant = 9.54L;
constexpr long double kHadlockQuadratic = 0.1676L;

// Robinson HP, Fleming JE. A critical evaluation of sonar "crown-rump length"
// measurements. Br J Obstet Gynaecol 1975;82:702-710: GA (days) = 8.052
// sqrt(CRL mm) + 23.73. (A later restatement scales the CRL by 1.037 inside
// the root; the program keeps the original form.)
constexpr double kRobinsonFactor = 8.052;
constexpr double kRobinsonConstant = 23.73;

// Naegele's rule: a 28-day cycle; conception 14 days after the LMP; delivery
// 280 days after the LMP.
constexpr double kStandardCycle = 28.0;
constexpr qint64 kConceptionOffset = 14;
constexpr qint64 kPregnancyDays = 280;

qint32 truncToInt(double x) {
    if (!std::isfinite(x))
        return 0;
    const double t = std::trunc(x);
    if (t > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (t < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(t);
}

qint32 roundToInt(double x) {
    const double r = RoundHalfEven(x);
    return truncToInt(r);
}

// A days value of 7 goes into the next week.
void carryWeek(qint32& Weeks, qint32& Days) {
    if (Days == 7) {
        Days = 0;
        ++Weeks;
    }
}

// The fractional week as days: times 70, then divided by 10.
qint32 daysOfFraction(double fraction) {
    const double tenths = fraction * 70.0;
    return roundToInt(tenths / 10.0);
}

void splitWholeDays(qint32& Weeks, qint32& Days, qint64 n) {
    Weeks = static_cast<qint32>(n / 7); // truncates towards zero
    Days = static_cast<qint32>(n % 7);  // carries the sign of n
}

} // namespace

double RoundHalfEven(double x) {
    if (!std::isfinite(x))
        return x;
    const double f = std::floor(x);
    const double diff = x - f; // exact for every finite double
    if (diff < 0.5)
        return f;
    if (diff > 0.5)
        return f + 1.0;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

qint64 RoundHalfEvenInt(double x) {
    const double r = RoundHalfEven(x);
    if (!std::isfinite(r))
        return 0;
    return static_cast<qint64>(r);
}

double DayNumber(const QDate& date) { return date.isValid() ? static_cast<double>(date.toJulianDay()) : 0.0; }

double DayNumber(const QDateTime& dateTime) {
    if (!dateTime.isValid())
        return 0.0;
    const double fraction = dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    return DayNumber(dateTime.date()) + fraction;
}

double DayNumber(const QVariant& value) {
    if (value.isNull())
        return 0.0;
    if (value.typeId() == QMetaType::QDateTime)
        return DayNumber(value.toDateTime());
    return DayNumber(value.toDate());
}

QDate DateFromDayNumber(double dayNumber) { return QDate::fromJulianDay(static_cast<qint64>(std::floor(dayNumber))); }

void GAFromBPDHadlock(qint32& Weeks, qint32& Days, double BPD) {
    const double x = BPD / 10.0; // millimetres to centimetres
    const double g = static_cast<double>(kHadlockLinear * x + kHadlockConstant + kHadlockQuadratic * x * x);
    Weeks = truncToInt(g);
    Days = 0;
    const double f = g - Weeks;
    if (f > 0) {
        Days = daysOfFraction(f);
        carryWeek(Weeks, Days);
    }
}

bool GAFromCRLRobinson(qint32& Weeks, qint32& Days, double CRL) {
    Weeks = 0;
    Days = 0;
    if (!(CRL > 0) || !std::isfinite(CRL))
        return false;
    // The square root through the logarithm and the exponential.
    const double root = std::exp(0.5 * std::log(CRL));
    const double d = kRobinsonFactor * root + kRobinsonConstant;
    Weeks = truncToInt(d / 7.0);
    Days = 0;
    const double r = d - 7.0 * Weeks;
    if (r > 0) {
        Days = roundToInt(r);
        carryWeek(Weeks, Days);
    }
    return true;
}

void GAFromLMP(qint32& Weeks, qint32& Days, double SampleDate, double LMP, double CycleLength) {
    const double d = (SampleDate - LMP) + (kStandardCycle - CycleLength);
    Weeks = truncToInt(d / 7.0);
    Days = 0;
    const double r = d - 7.0 * Weeks;
    if (r >= 0) {
        Days = roundToInt(r);
        carryWeek(Weeks, Days);
    }
}

void GAFromConception(qint32& Weeks, qint32& Days, double ConceptionDate, double SampleDate) {
    splitWholeDays(Weeks, Days, RoundHalfEvenInt(SampleDate) - RoundHalfEvenInt(ConceptionDate) + kConceptionOffset);
}

void GAFromEDD(qint32& Weeks, qint32& Days, double EDD, double SampleDate) {
    splitWholeDays(Weeks, Days, RoundHalfEvenInt(SampleDate) - RoundHalfEvenInt(EDD) + kPregnancyDays);
}

bool ShiftGA(qint32 Weeks, qint32 Days, qint32& NewWeeks, double FromDate, double ToDate, qint32& NewDays) {
    const double t = (7.0 * Weeks + Days) + (ToDate - FromDate);
    const double q = t / 7.0;
    NewWeeks = truncToInt(q);
    NewDays = daysOfFraction(q - NewWeeks);
    carryWeek(NewWeeks, NewDays);
    return true;
}

} // namespace ossira5
