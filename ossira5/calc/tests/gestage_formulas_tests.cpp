// The gestational-age formulas. Expected values were worked out by hand and
// with a short independent script from the written formulas (exact rational
// arithmetic for the Hadlock polynomial, half-to-even rounding), not taken
// from this code's output.
#include "calc/gaformulas.h"

#include <QDate>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace ossira5;

namespace {

struct WD {
    qint32 weeks;
    qint32 days;
};

std::pair<qint32, qint32> pairOf(qint32 w, qint32 d) { return {w, d}; }

const QDate kSample(2026, 3, 10);
double sample() { return DayNumber(kSample); }
double daysBefore(int n) { return DayNumber(kSample.addDays(-n)); }

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double x;
        double expected;
    } cases[] = {{3.5, 4}, {2.5, 2}, {0.5, 0}, {1.5, 2}, {-2.5, -2}, {-3.5, -4}, {6.5, 6}, {6.51, 7},
                 {2.4999, 2}, {-0.4, 0}, {7.0, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RoundHalfEven(c.x), c.expected);
        EXPECT_EQ(RoundHalfEvenInt(c.x), static_cast<qint64>(c.expected));
    }
}

TEST(GAFromBPDHadlock, GivesTheWorkedWeeksAndDays) {
    // BPD mm, Hadlock weeks (for the reader), expected weeks + days.
    const struct {
        double bpd;
        double weeksReal;
        WD expected;
    } cases[] = {
        {26, 14.526176, {14, 4}}, // worked value
        {40, 18.1496, {18, 1}},   // worked value
        {56, 23.095136, {23, 1}}, // worked value
        {20, 13.1744, {13, 1}},
        {30, 15.4944, {15, 3}}, // 0.4944 weeks are 3.46 days
        {45, 19.6029, {19, 4}},
        {50, 21.14, {21, 1}},
        {100, 41.12, {41, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpd);
        qint32 w = -99, d = -99;
        GAFromBPDHadlock(w, d, c.bpd);
        EXPECT_EQ(pairOf(w, d), pairOf(c.expected.weeks, c.expected.days)) << "weeks " << c.weeksReal;
    }
}

TEST(GAFromCRLRobinson, GivesTheWorkedWeeksAndDaysWithTheCarry) {
    const struct {
        double crl;
        double daysReal;
        WD expected;
    } cases[] = {
        {38, 73.366, {10, 3}}, // worked value
        {50, 80.666, {11, 4}}, // worked value
        {84, 97.528, {14, 0}}, // remainder 6.528 rounds to 7 and carries: not 13 + 7
        {45, 77.744, {11, 1}},
        {60, 86.101, {12, 2}},
        {70, 91.098, {13, 0}}, // remainder 0.098 rounds to 0
        {80, 95.749, {13, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crl);
        qint32 w = -99, d = -99;
        EXPECT_TRUE(GAFromCRLRobinson(w, d, c.crl));
        EXPECT_EQ(pairOf(w, d), pairOf(c.expected.weeks, c.expected.days)) << "days " << c.daysReal;
    }
}

TEST(GAFromCRLRobinson, AMissingMeasurementGivesNoGA) {
    // Not the formula's constant term of 3 weeks 3 days.
    for (const double crl : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        qint32 w = -99, d = -99;
        EXPECT_FALSE(GAFromCRLRobinson(w, d, crl)) << crl;
        EXPECT_EQ(pairOf(w, d), pairOf(0, 0)) << crl;
    }
}

TEST(GAFromLMP, CorrectsForTheCycleLengthAndRoundsHalvesToEven) {
    const struct {
        int daysBeforeSample; // LMP this many days before the sampling date (negative: after)
        double cycle;
        WD expected;
    } cases[] = {
        {84, 28, {12, 0}},   // worked value
        {84, 35, {11, 0}},   // worked value: a longer cycle shortens the GA by the surplus
        {280, 28, {40, 0}},  // term
        {280, 21, {41, 0}},  // a 21-day cycle adds 7 days
        {100, 30, {14, 0}},  // 98 days
        {0, 28, {0, 0}},
        {-10, 28, {-1, 0}},  // LMP after sampling: truncated weeks, negative remainder gives 0 days
        {70, 27.5, {10, 0}}, // remainder 0.5 -> 0
        {70, 25.5, {10, 2}}, // remainder 2.5 -> 2
        {70, 24.5, {10, 4}}, // remainder 3.5 -> 4
        {84, 21.5, {12, 6}}, // remainder 6.5 -> 6, no carry
        {84, 21.4, {13, 0}}, // remainder 6.6 -> 7, carried
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.daysBeforeSample << " days, cycle " << c.cycle);
        qint32 w = -99, d = -99;
        GAFromLMP(w, d, sample(), daysBefore(c.daysBeforeSample), c.cycle);
        EXPECT_EQ(pairOf(w, d), pairOf(c.expected.weeks, c.expected.days));
    }
}

TEST(GAFromConceptionAndEDD, SplitWholeDaysWithTheSignOfTheCount) {
    const struct {
        const char* what;
        bool conception;
        int daysBeforeSample; // the conception date or EDD this many days before sampling
        WD expected;
    } cases[] = {
        {"conception 70 days before", true, 70, {12, 0}}, // worked value
        {"conception on the sampling day", true, 0, {2, 0}},
        {"conception 20 days after", true, -20, {0, -6}},
        {"EDD 196 days after", false, -196, {12, 0}}, // worked value
        {"EDD on the sampling day", false, 0, {40, 0}},
        {"EDD 300 days after", false, -300, {-2, -6}}, // -20 days
        {"EDD 10 days before", false, 10, {41, 3}},    // 290 days
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint32 w = -99, d = -99;
        if (c.conception)
            GAFromConception(w, d, daysBefore(c.daysBeforeSample), sample());
        else
            GAFromEDD(w, d, daysBefore(c.daysBeforeSample), sample());
        EXPECT_EQ(pairOf(w, d), pairOf(c.expected.weeks, c.expected.days));
    }
}

TEST(GAFromConceptionAndEDD, RoundTheDatesToWholeDaysFirst) {
    // A conception date-time at 18:00 counts as the next day; sampling at 06:00 as its own day.
    const double sampleMorning = sample() + 0.25;
    const double conceptionEvening = daysBefore(71) + 0.75; // rounds to 70 days before
    qint32 w = 0, d = 0;
    GAFromConception(w, d, conceptionEvening, sampleMorning);
    EXPECT_EQ(pairOf(w, d), pairOf(12, 0));
}

TEST(ShiftGA, MovesTheGAByTheRawDifferenceOfTheDates) {
    const struct {
        WD from;
        double shiftDays;
        WD expected;
    } cases[] = {
        {{12, 3}, 10, {13, 6}},  // worked value: 13.857 weeks
        {{0, 0}, -3, {0, -3}},   // back past the start: negative days
        {{10, 3}, -7, {9, 3}},
        {{8, 0}, -1, {7, 6}},
        {{10, 3}, 0.5, {10, 4}}, // 10.5 weeks: 3.5 days round to 4
        {{13, 6}, 0.6, {14, 0}}, // 6.6 days round to 7 and carry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.weeks << "+" << c.from.days << " by " << c.shiftDays);
        qint32 w = -99, d = -99;
        const double from = sample();
        EXPECT_TRUE(ShiftGA(c.from.weeks, c.from.days, w, from, from + c.shiftDays, d));
        EXPECT_EQ(pairOf(w, d), pairOf(c.expected.weeks, c.expected.days));
    }
}

TEST(ShiftGA, EqualDatesKeepEveryWeekDay) {
    for (qint32 days = 0; days <= 6; ++days) {
        qint32 w = -99, d = -99;
        ShiftGA(11, days, w, sample(), sample(), d);
        EXPECT_EQ(pairOf(w, d), pairOf(11, days));
    }
}

TEST(DayNumber, CountsWholeDaysAndTheTimeAsAFraction) {
    EXPECT_EQ(DayNumber(QDate(2024, 3, 1)) - DayNumber(QDate(2024, 2, 28)), 2.0); // leap day between
    EXPECT_EQ(DayNumber(QDate(2023, 3, 1)) - DayNumber(QDate(2023, 2, 28)), 1.0);
    EXPECT_EQ(DayNumber(QDate()), 0.0);
    EXPECT_EQ(DayNumber(QVariant()), 0.0);
    EXPECT_DOUBLE_EQ(DayNumber(QDateTime(QDate(2024, 1, 1), QTime(18, 0))) - DayNumber(QDate(2024, 1, 1)), 0.75);
    EXPECT_EQ(DateFromDayNumber(DayNumber(QDate(2024, 2, 29))), QDate(2024, 2, 29));
}

} // namespace
