// The mother's ages at sampling and at delivery, the two-digit-year window and
// the age-risk mode. Expected ages are the day counts (worked out from the
// calendar, leap days included) divided by the 32-bit year of 365.2425 days
// (365.24249267578125 as a float), computed with an independent script.
#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "calcdb.h"

#include "core/settings.h"
#include "db/table.h"

#include <gtest/gtest.h>

using namespace ossira5;
using namespace platform::db;

namespace {

// A fixed time handed to the update keeps the expected ages independent of the day the tests run.
// Noon supplies the half day expected when there is no sample date.
const QDateTime kNow(QDate(2026, 7, 15), QTime(12, 0));

// Gives each test one patient row and one pregnancy row to overwrite, and keeps the process-wide
// settings, year window and range-error flag from leaking between tests.
class MaternalAgesTest : public test::CalcDb {
protected:
    void SetUp() override {
        CalcDb::SetUp();
        create("OsPatient");
        create("OsPatPreg");
        patient.open();
        preg.open();
        add(patient, {{"LastName", "Test"}});
        add(preg, {{"Pat_ID", 1}, {"PregSerialNum", 1}});
        savedSettings = Settings;
        // The float suffix matters: the expected ages were divided by the widened float. The
        // double 365.2425 would move an age of 36 years by about 7e-7, far beyond the 1e-12
        // tolerance.
        Settings.Units.GregorianYear = 365.2425f;
        savedWindow = TwoDigitYearWindow();
        // A flag left true by earlier code would make UpdateMaternalAges return false even for a
        // complete record.
        FieldRangeError = false;
    }
    // Runs after a failed assertion too, so the trimester settings and the window changed by
    // single tests do not reach the next one.
    void TearDown() override {
        Settings = savedSettings;
        SetTwoDigitYearWindow(savedWindow);
        FieldRangeError = false;
    }
    // Overwrites the same two rows for every case; an empty QVariant stands for a date that was
    // not entered.
    void setRecord(const QVariant& dob, const QVariant& sample, int gaWeeks, const QVariant& edd) {
        patient.edit();
        patient["DOB"].setValue(dob);
        patient.post();
        preg.edit();
        preg["SampleDate"].setValue(sample);
        preg["GAWSample"].setValue(gaWeeks);
        preg["EDD"].setValue(edd);
        // No real age is -1, so a value or a null found afterwards must come from the update and
        // not from the preceding case.
        preg["AgeSampling"].setValue(-1.0);
        preg["AgeDelivery"].setValue(-1.0);
        preg.post();
    }

    Table patient{&conn, QStringLiteral("TblPatient"), QStringLiteral("OsPatient")};
    Table preg{&conn, QStringLiteral("TblPatPreg"), QStringLiteral("OsPatPreg")};
    TConfig savedSettings;
    qint32 savedWindow = 0;
};

TEST_F(MaternalAgesTest, AgesAtSamplingAndDeliveryAcrossLeapDays) {
    // The EDD adds its distance from sampling to the age: 196 / 365.2425 = 0.5366 years in the "at
    // delivery" case. From 1 February to 1 August 2024 it is 182 days, one more than in a common
    // year.
    const struct {
        const char* what;
        QDate dob, sample;
        int gaWeeks;
        QVariant edd;
        double ageSampling, ageDelivery;
    } cases[] = {
        // Born on a leap day: 13148, 13149 and 13150 days later.
        {"leap-day birth, day before", {2000, 2, 29}, {2036, 2, 28}, 0, QVariant(), 35.99800204975391, 35.99800204975391},
        {"leap-day birth, leap day", {2000, 2, 29}, {2036, 2, 29}, 0, QVariant(), 36.0007399568158, 36.0007399568158},
        {"leap-day birth, 1 March", {2000, 2, 29}, {2036, 3, 1}, 0, QVariant(), 36.00347786387769, 36.00347786387769},
        // Sampling on a leap day, one day short of 34 years (12418 days).
        {"sampling on a leap day", {1990, 3, 1}, {2024, 2, 29}, 0, QVariant(), 33.99932989457287, 33.99932989457287},
        // GA 12 weeks: the EDD 196 days after sampling gives the age at delivery.
        {"at delivery", {1990, 6, 15}, {2026, 1, 10}, 12, QDate(2026, 7, 25), 35.57362645516067, 36.11025623929147},
        // An EDD after a leap day.
        {"delivery after a leap day", {1965, 4, 2}, {2024, 2, 1}, 14, QDate(2024, 8, 1), 58.83488485299374,
         59.33318393825806},
        // GA weeks 0: the age at delivery is the age at sampling even with an EDD.
        {"no GA weeks", {1990, 6, 15}, {2026, 1, 10}, 0, QDate(2026, 7, 25), 35.57362645516067, 35.57362645516067},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setRecord(c.dob, c.sample, c.gaWeeks, c.edd);
        EXPECT_TRUE(UpdateMaternalAges(patient, preg, kNow));
        EXPECT_NEAR(preg["AgeSampling"].asFloat(), c.ageSampling, 1e-12);
        EXPECT_NEAR(preg["AgeDelivery"].asFloat(), c.ageDelivery, 1e-12);
        // The ages are checked first; posting then closes the record before setRecord edits it for
        // the next case.
        preg.post();
    }
}

// The age at delivery equals the age now although GA weeks and an EDD are given: 14016.5 /
// 365.2425 = 38.3759 for both. Dropping the time of day would give 38.3745.
TEST_F(MaternalAgesTest, WithoutASampleDateTheAgeIsTakenNowWithTheTimeOfDay) {
    // 14016 days and half a day from 29 February 1988 to noon of 15 July 2026.
    setRecord(QDate(1988, 2, 29), QVariant(), 12, QDate(2026, 12, 1));
    EXPECT_TRUE(UpdateMaternalAges(patient, preg, kNow));
    EXPECT_NEAR(preg["AgeSampling"].asFloat(), 38.37587433300697, 1e-12);
    EXPECT_NEAR(preg["AgeDelivery"].asFloat(), 38.37587433300697, 1e-12);
}

// With GA weeks 0 the sampling age is copied, but with 12 weeks and no EDD the field becomes null.
// The result is still true, so callers cannot infer from it that both ages are present.
TEST_F(MaternalAgesTest, AnUnknownDueDateLeavesTheAgeAtDeliveryEmpty) {
    setRecord(QDate(1990, 6, 15), QDate(2026, 1, 10), 12, QVariant());
    EXPECT_TRUE(UpdateMaternalAges(patient, preg, kNow));
    EXPECT_NEAR(preg["AgeSampling"].asFloat(), 35.57362645516067, 1e-12);
    EXPECT_TRUE(preg["AgeDelivery"].isNull());
}

// Only calendar years are compared: 1 January 2056 is less than 30 full years after July 2026, yet
// it moves back a century, while the day before it stays.
TEST_F(MaternalAgesTest, ABirthYearACenturyLateIsMovedBack) {
    const struct {
        QDate dob, stored;
    } cases[] = {
        {{2065, 5, 3}, {1965, 5, 3}},  // 2065 >= 2026 + 30
        {{2056, 1, 1}, {1956, 1, 1}},  // exactly 30 years ahead
        {{2055, 12, 31}, {2055, 12, 31}}, // 29 years ahead: kept
        {{2050, 5, 3}, {2050, 5, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dob.toString().toStdString());
        setRecord(c.dob, QDate(2026, 1, 10), 0, QVariant());
        UpdateMaternalAges(patient, preg, kNow);
        // The patient may or may not still be in edit mode after the update, so post only when
        // needed. The refresh then makes the check read the stored row instead of the edited
        // values.
        if (patient.state() != DataSetState::Browse)
            patient.post();
        patient.refresh();
        EXPECT_EQ(patient["DOB"].asDate(), c.stored);
        preg.post();
    }
}

// Both fields must turn from -1 to null, so that no age of an earlier date of birth remains in the
// record.
TEST_F(MaternalAgesTest, NoDateOfBirthClearsTheAgesAndGivesNoAgeRisk) {
    setRecord(QVariant(), QDate(2026, 1, 10), 12, QDate(2026, 7, 25));
    EXPECT_FALSE(UpdateMaternalAges(patient, preg, kNow));
    EXPECT_TRUE(preg["AgeSampling"].isNull());
    EXPECT_TRUE(preg["AgeDelivery"].isNull());
}

// False does not imply empty ages: here the age at sampling is calculated and written as usual,
// and only the result reports the flag.
TEST_F(MaternalAgesTest, ARangeErrorOfTheWindowGivesFalseAfterTheAgesAreSet) {
    setRecord(QDate(1990, 6, 15), QDate(2026, 1, 10), 0, QVariant());
    FieldRangeError = true;
    EXPECT_FALSE(UpdateMaternalAges(patient, preg, kNow));
    EXPECT_NEAR(preg["AgeSampling"].asFloat(), 35.57362645516067, 1e-12);
}

TEST_F(MaternalAgesTest, TheUpdateSetsTheTwoDigitYearWindow) {
    // Starting from 0 shows that the 60 is set by the update itself.
    SetTwoDigitYearWindow(0);
    setRecord(QDate(1990, 6, 15), QDate(2026, 1, 10), 0, QVariant());
    UpdateMaternalAges(patient, preg, kNow);
    EXPECT_EQ(TwoDigitYearWindow(), 60);
}

// The window spans 100 years, from currentYear - 60 to currentYear + 39. For 2026 that is 1966 to
// 2065, so 66 and 65 land a century apart; for 2040 the same break lies between 80 and 79.
TEST(TwoDigitYears, TheWindowBeginsSixtyYearsBack) {
    const struct {
        int yy, currentYear, expected;
    } cases[] = {
        {66, 2026, 1966}, {65, 2026, 2065}, {0, 2026, 2000}, {99, 2026, 1999},
        {40, 2040, 2040}, {80, 2040, 1980}, {79, 2040, 2079},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTwoDigitYear(c.yy, 60, c.currentYear), c.expected) << c.yy << " in " << c.currentYear;
}

TEST(TwoDigitYears, DatesReadFromTextUseTheWindow) {
    const qint32 saved = TwoDigitYearWindow();
    // DateFromText takes no current date, so the expected years are derived from the real clock.
    const int year = QDate::currentDate().year();
    const int first = year - 60; // the first year of the window
    // The remainder needs its leading zero: a first year of 2005 must become "05" to fit the yy
    // pattern.
    const QString yyFirst = QStringLiteral("%1").arg(first % 100, 2, 10, QLatin1Char('0'));
    const QString yyLast = QStringLiteral("%1").arg((first + 99) % 100, 2, 10, QLatin1Char('0'));
    SetTwoDigitYearWindow(60);
    EXPECT_EQ(DateFromText("03.05." + yyFirst, "dd.MM.yy"), QDate(first, 5, 3));
    EXPECT_EQ(DateFromText("03.05." + yyLast, "dd.MM.yy"), QDate(first + 99, 5, 3));
    EXPECT_EQ(DateFromText("03.05.2065", "dd.MM.yyyy"), QDate(2065, 5, 3)); // four digits are taken as they are
    // An impossible day is rejected, not rolled over into March.
    EXPECT_FALSE(DateFromText("31.02.65", "dd.MM.yy").isValid());
    SetTwoDigitYearWindow(saved);
}

// StartSecondTrim itself already counts as second trimester: 97 days follow the first setting, 98
// the second, and 0 days the first. Swapping the two flags halfway shows that each trimester reads
// its own.
TEST(DeliveryRisk, FollowsTheSettingOfTheRecordsTrimester) {
    const TConfig saved = Settings;
    Settings.StartSecondTrim = 98;
    Settings.DeliveryRisk1st = true;
    Settings.DeliveryRisk2nd = false;
    EXPECT_EQ(DeliveryRiskFor(97), 1);
    EXPECT_EQ(DeliveryRiskFor(98), 0);
    EXPECT_EQ(DeliveryRiskFor(0), 1);
    Settings.DeliveryRisk1st = false;
    Settings.DeliveryRisk2nd = true;
    EXPECT_EQ(DeliveryRiskFor(97), 0);
    EXPECT_EQ(DeliveryRiskFor(120), 1);
    Settings = saved;
}

TEST_F(MaternalAgesTest, TheAgeRiskModeBelongsToTheRecordBeingCalculated) {
    Settings.StartSecondTrim = 98;
    Settings.DeliveryRisk1st = true;
    Settings.DeliveryRisk2nd = false;
    // Starting at 0 proves that the first call writes the global; the second call must then reset
    // it to 0 as well as return 0.
    RiskAtDelivery = 0;
    preg.edit();
    preg["GASample"].setValue(84);
    EXPECT_EQ(SetRiskAtDeliveryFromRecord(preg), 1);
    EXPECT_EQ(RiskAtDelivery, 1);
    preg["GASample"].setValue(110);
    EXPECT_EQ(SetRiskAtDeliveryFromRecord(preg), 0);
    EXPECT_EQ(RiskAtDelivery, 0);
    // Both GA values were read from the open edit without a post, and cancelling discards them.
    preg.cancel();
}

} // namespace
