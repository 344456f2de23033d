// The gestational-age dialog's checks and conversions on plain values.
#include "calc/gadialog_checks.h"

#include <gtest/gtest.h>

using namespace ossira5;

namespace {

// The text without the mark of a text the loaded language lacks (the tests
// run without language files).
QString unmarked(QString text) { return text.startsWith(QLatin1String("##")) ? text.mid(2) : text; }

// Six is the last value both readers take: "7" is a valid week count but no longer a week day.
// Blanks around the number are ignored, while a sign, a trailing letter, a decimal part or empty
// text gives no value rather than 0.
TEST(GADialogChecks, WeeksAndDaysReadOnlyWholeNumbersInTheirRange) {
    struct Case {
        const char* text;
        std::optional<qint32> weeks, day;
    };
    const Case cases[] = {
        {"14", 14, std::nullopt}, {" 6 ", 6, 6},          {"0", 0, 0},
        {"7", 7, std::nullopt},   {"-1", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"1x", std::nullopt, std::nullopt}, {"2.5", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeeksFromText(QString::fromLatin1(c.text)), c.weeks) << c.text;
        EXPECT_EQ(DayFromText(QString::fromLatin1(c.text)), c.day) << c.text;
    }
}

// Empty text gives no value instead of 0, so a blank field cannot pass for a measured zero. The
// figures used are exact in binary, which is why plain equality is enough here.
TEST(GADialogChecks, MeasurementsReadEitherDecimalSeparator) {
    EXPECT_EQ(MeasurementFromText("45.5"), 45.5);
    EXPECT_EQ(MeasurementFromText("45,5"), 45.5);
    EXPECT_EQ(MeasurementFromText(" 84 "), 84.0);
    EXPECT_EQ(MeasurementFromText("4a"), std::nullopt);
    EXPECT_EQ(MeasurementFromText(""), std::nullopt);
}

TEST(GADialogChecks, MeasurementExitAcceptsEmptyAndTheInclusiveRange) {
    struct Case {
        const char* text;
        double low, high;
        TMeasurementCheck expected;
    };
    // Both limits belong to the range: 38 and 84 pass, 37.9 and 85 do not. A low limit above the
    // high one (1, 0) switches the range test off, but the text must still read as a number, so
    // "x" fails where "500" passes.
    const Case cases[] = {
        {"", kCRLRobinsonLow, kCRLRobinsonHigh, TMeasurementCheck::Accepted},
        {"38", kCRLRobinsonLow, kCRLRobinsonHigh, TMeasurementCheck::Accepted},
        {"84", kCRLRobinsonLow, kCRLRobinsonHigh, TMeasurementCheck::Accepted},
        {"85", kCRLRobinsonLow, kCRLRobinsonHigh, TMeasurementCheck::OutOfRange},
        {"37.9", kCRLRobinsonLow, kCRLRobinsonHigh, TMeasurementCheck::OutOfRange},
        {"25", kBPDHadlockLow, kBPDHadlockHigh, TMeasurementCheck::OutOfRange},
        {"abc", kBPDHadlockLow, kBPDHadlockHigh, TMeasurementCheck::NotANumber},
        {"500", 1, 0, TMeasurementCheck::Accepted}, // no range
        {"x", 1, 0, TMeasurementCheck::NotANumber},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMeasurementText(QString::fromLatin1(c.text), c.low, c.high), c.expected) << c.text;
}

// The low limit is rounded up to a whole week and the high limit down: 100 / 7 = 14.3 gives 15,
// and 125 / 7 = 17.9 gives 17. A window lying within one week, such as 60 to 62 days, therefore
// ends with low above high.
TEST(GADialogChecks, TheAcceptedWeeksAreTheWholeWeeksInsideTheWindow) {
    struct Case {
        qint32 minDays, maxDays, low, high;
    };
    const Case cases[] = {
        {98, 160, 14, 22}, // the default window: 14 to 22 weeks pass
        {100, 160, 15, 22}, // 14 weeks (98 days) lie below 100 days
        {98, 125, 14, 17},  // 18 weeks (126 days) lie above 125 days
        {56, 62, 8, 8},
        {60, 62, 9, 8},     // no whole week inside: empty
    };
    for (const Case& c : cases) {
        const TWeeksRange r = AcceptedGAWeeks(c.minDays, c.maxDays);
        EXPECT_EQ(r.low, c.low) << c.minDays << ".." << c.maxDays;
        EXPECT_EQ(r.high, c.high) << c.minDays << ".." << c.maxDays;
    }
}

// The same window reads differently in the two messages. For 100 to 125 days the weeks text shows
// the rounded 15-17, whereas the days text splits the limits exactly: 100 = 14 * 7 + 2 and 125 =
// 17 * 7 + 6.
TEST(GADialogChecks, OutOfRangeMessagesShowTheTestedRange) {
    EXPECT_EQ(unmarked(GAWeeksOutOfRangeMessage(100, 125)), "Gestation age out of range: Allowed range: 15-17.");
    EXPECT_EQ(unmarked(GADaysOutOfRangeMessage(98, 160)),
              "Gestation age out of range: Allowed range: 14+0 to 22+6 (weeks + days).");
    EXPECT_EQ(unmarked(GADaysOutOfRangeMessage(100, 125)),
              "Gestation age out of range: Allowed range: 14+2 to 17+6 (weeks + days).");
    EXPECT_EQ(unmarked(ValueRangeMessage("CRL Robinson", 38, 84)), "CRL Robinson (mm): Value must be between 38 and 84");
}

// Rounding halves upwards would turn 28.5 into 29; only the pair 28.5 and 29.5 together tells the
// two rules apart.
TEST(GADialogChecks, CycleLengthRoundsHalvesToEven) {
    EXPECT_EQ(CycleLengthFromValue(28.0), 28);
    EXPECT_EQ(CycleLengthFromValue(28.5), 28);
    EXPECT_EQ(CycleLengthFromValue(29.5), 30);
}

} // namespace
