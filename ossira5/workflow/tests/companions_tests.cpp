// The starts of the companion, the reminder and the median window,
// and the activation steps of the main window.
#include "hooksfixture.h"

#include "rules/editlock.h"
#include "core/settings.h"
#include "workflow/companions.h"

#include <QTabWidget>

namespace ossira5::test {
namespace {

// The current day is an argument, so the results do not depend on the day the test runs. The year
// counts before the month: February 2025 against January 2026 is a change although 2 is larger
// than 1. An invalid date stands for never and counts as changed, while a date in a later month
// than today does not.
TEST(CompanionDates, MonthChangedSinceComparesCalendarMonths) {
    const struct {
        QDate date, today;
        bool changed;
    } cases[] = {
        {{2025, 12, 31}, {2026, 1, 1}, true},  // a later year
        {{2026, 1, 1}, {2026, 1, 31}, false},  // the same month
        {{2026, 1, 31}, {2026, 2, 1}, true},
        {{2025, 2, 10}, {2026, 1, 5}, true},   // a later year with a smaller month number
        {{2027, 1, 10}, {2026, 12, 5}, false}, // a date after today
        {QDate(), {2026, 3, 1}, true},         // never
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonthChangedSince(c.date, c.today), c.changed)
            << c.date.toString(Qt::ISODate).toStdString() << " " << c.today.toString(Qt::ISODate).toStdString();
}

// Expects a start day whenever the distance in days is a whole multiple of the interval, in either
// direction: 0, 7, 14 and -7 match an interval of 7, but 3 and -1 do not. An interval of 0 is
// never reached, not even on the same day.
TEST(CompanionDates, DaysElapsedReachedOnMultiplesOfTheInterval) {
    const QDate monday(2026, 12, 14);
    const struct {
        int days;
        int after;
        bool reached;
    } cases[] = {{7, 0, true}, {7, 7, true}, {7, 14, true}, {7, 3, false}, {7, -7, true},
                 {7, -1, false}, {1, 5, true}, {0, 0, false}, {0, 7, false}};
    for (const auto& c : cases)
        EXPECT_EQ(DaysElapsedReached(c.days, monday, monday.addDays(c.after)), c.reached) << c.days << " " << c.after;
}

// Saturday the 19th still belongs to the week of Monday the 14th, while Sunday the 20th already
// gives the 21st. The result can therefore lie one day after today.
TEST(CompanionDates, TheReminderWeekBeginsOnMondayAndASundayLooksAhead) {
    const struct {
        QDate today, monday;
    } cases[] = {{{2026, 12, 14}, {2026, 12, 14}},  // Monday
                 {{2026, 12, 19}, {2026, 12, 14}},  // Saturday
                 {{2026, 12, 20}, {2026, 12, 21}},  // Sunday: the next day
                 {{2026, 12, 16}, {2026, 12, 14}}}; // Wednesday
    for (const auto& c : cases)
        EXPECT_EQ(MondayOfReminderWeek(c.today), c.monday) << c.today.toString(Qt::ISODate).toStdString();
}

// A fraction of a day is dropped, so 45658.75 is the same date as 45658. Zero and the invalid date
// map to each other, which lets a stored 0 mean that there is no date yet.
TEST(CompanionDates, DateSettingsCountDaysFrom18991230) {
    EXPECT_EQ(DateFromConfigDay(45658), QDate(2025, 1, 1));
    EXPECT_EQ(DateFromConfigDay(45658.75), QDate(2025, 1, 1));
    EXPECT_EQ(ConfigDayFromDate(QDate(2025, 1, 1)), 45658);
    EXPECT_FALSE(DateFromConfigDay(0).isValid());
    EXPECT_EQ(ConfigDayFromDate(QDate()), 0);
}

class CompanionTest : public HooksTest {
protected:
    // The column name is put into the statement because SQL cannot bind an identifier; the values
    // are bound. An UPDATE does not add a row, so the entry must already exist.
    void setConfig(const char* section, const char* entry, const char* column, const QVariant& value) {
        exec(QStringLiteral("UPDATE OsConfig SET %1 = :v WHERE Section = :s AND Entry = :e").arg(QLatin1String(column)),
             {{"v", value}, {"s", section}, {"e", entry}});
        // The statement bypasses the open table, which has to be read again before the form's
        // checks see the new value.
        dm->TblConfig.refresh();
    }
};

TEST_F(CompanionTest, TheCompanionStartsInAMonthWithoutExport) {
    recordingProgram("Harvel");
    config("Startup", "Harvel", {{"IntValue", 1}});
    build();
    const QDate today = QDate::currentDate();
    // A null last export means never exported. The second and third cases use it too, so only the
    // switch, or the lack of both medians and a marker row, can hold the start back there.
    const struct {
        const char* name;
        QVariant lastExport;
        int harvel;
        bool medians;
        bool markerRow;
        bool starts;
    } cases[] = {
        {"this month", ConfigDayFromDate(today), 1, true, true, false},
        {"switched off", QVariant(), 0, true, true, false},
        {"no medians, no marker row", QVariant(), 1, false, false, false},
        {"never exported", QVariant(), 1, true, true, true},
        {"last month", ConfigDayFromDate(today.addMonths(-1)), 1, true, true, true},
        {"no medians but a marker row", ConfigDayFromDate(today.addYears(-1)), 1, false, true, true},
    };
    // Counts starts over all cases because the log keeps growing: the n-th start is expected at
    // index n - 1.
    int started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setConfig("Startup", "LastExportDate", "FloatValue", c.lastExport);
        setConfig("Startup", "Harvel", "IntValue", c.harvel);
        setConfig("Startup", "MediansAvailable", "BoolValue", c.medians);
        // The guarded INSERT keeps a single marker row for the record when several cases in a row
        // ask for one.
        if (c.markerRow)
            exec("INSERT INTO OsPatMark (Pat_ID, PatPreg_ID) SELECT 2, 102 WHERE NOT EXISTS "
                 "(SELECT 1 FROM OsPatMark WHERE PatPreg_ID = 102)");
        else
            exec("DELETE FROM OsPatMark WHERE PatPreg_ID = 102");
        dm->TblPatMark.refresh();
        // Makes the patient whose marker row was just set up the current record before the check.
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 2));
        form->checkForHarvel();
        if (c.starts) {
            ++started;
            EXPECT_EQ(waitForLines("runs.log", started).value(started - 1), "Harvel 0");
        }
    }
    EXPECT_EQ(runs().size(), started); // none of the others started it meanwhile
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(CompanionTest, AMissingCompanionSkipsTheStartSilentlyAndAMissingRowIsReported) {
    build();
    form->checkForHarvel(); // no program: not even the rows are looked at
    EXPECT_TRUE(dialogs->shown().empty());
    recordingProgram("Harvel");
    // With the program now in place the check gets as far as its settings row, and the missing row
    // gives exactly one message.
    exec("DELETE FROM OsConfig WHERE Section = 'Startup' AND Entry = 'Harvel'");
    dm->TblConfig.refresh();
    form->checkForHarvel();
    EXPECT_EQ(dialogs->texts(), QStringList{"locate failed in checkForHarvel"});
}

TEST_F(CompanionTest, TheReminderOfTheCustomerVariantStartsOnMultiplesOfItsInterval) {
    recordingProgram("reminder");
    config("OssiraF", "ReminderRestart", {{"IntValue", 7}});
    config("OssiraF", "LastReminderStart", {{"FloatValue", 0.0}});
    build();
    Settings.Language.Specialversion = 424;
    const QDate today = QDate::currentDate();
    // Reads the stored value by SQL, so the checks below see what reached the database and not
    // what an open table holds.
    const auto lastStart = [&] {
        return scalar("SELECT FloatValue FROM OsConfig WHERE Section = 'OssiraF' AND Entry = 'LastReminderStart'")
            .toDouble();
    };
    int started = 0;
    // Never started: the week's Monday is stored, and today is a start day when it is that Monday.
    form->checkForReminder();
    // The first check depends on the weekday of the run. On Wednesday 16 December 2026 the stored
    // date becomes the 14th, two days back, and nothing starts; on the 14th itself the distance is
    // 0 and the reminder starts.
    const bool mondayToday = MondayOfReminderWeek(today) == today;
    if (mondayToday) {
        started = 1;
        EXPECT_EQ(waitForLines("runs.log", started).value(0), "reminder 7");
    }
    EXPECT_EQ(lastStart(), ConfigDayFromDate(MondayOfReminderWeek(today)));

    // Three days are no multiple of 7, so the stored date must stay as it is.
    setConfig("OssiraF", "LastReminderStart", "FloatValue", ConfigDayFromDate(today.addDays(-3)));
    form->checkForReminder();
    EXPECT_EQ(lastStart(), ConfigDayFromDate(today.addDays(-3)));

    // Fourteen days are two full intervals: the reminder starts and today replaces the stored
    // date, from which the next interval counts.
    setConfig("OssiraF", "LastReminderStart", "FloatValue", ConfigDayFromDate(today.addDays(-14)));
    form->checkForReminder();
    ++started;
    EXPECT_EQ(waitForLines("runs.log", started).value(started - 1), "reminder 7");
    EXPECT_EQ(lastStart(), ConfigDayFromDate(today));
    // The total also proves that the three-day check started nothing.
    EXPECT_EQ(runs().size(), started);

    exec("DELETE FROM OsConfig WHERE Section = 'OssiraF' AND Entry = 'ReminderRestart'");
    dm->TblConfig.refresh();
    form->checkForReminder();
    EXPECT_EQ(dialogs->texts(), QStringList{"locate failed in checkForReminder: No ReminderRestart"});
}

TEST_F(CompanionTest, WithoutMediansTheMedianWindowOpensOnceARun) {
    build();
    exec("UPDATE OsConfig SET BoolValue = FALSE WHERE Section = 'Startup' AND Entry = 'MediansAvailable'");
    dm->TblConfig.refresh();
    int opened = 0;
    // Cleared so that the check below counts as the first of the run, whatever build() has done.
    form->MedianWindowShown = false;
    // A counter takes the place of the real window.
    form->OpenMedianWindow = [&] { ++opened; };
    dm->TblPatient.last();
    const int last = dm->TblPatient["Pat_ID"].asInteger();
    // Leaves the last patient on purpose, so that the move back to it can be seen.
    dm->TblPatient.first();
    form->CheckAvailableMedians();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dm->TblPatient["Pat_ID"].asInteger(), last); // the window's end moves to the last patient
    // Closing the window activates the main window again: it does not open again.
    form->CheckAvailableMedians();
    form->FormActivate();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(CompanionTest, AnEmptyDatabaseOpensANewRecordAtTheFirstActivation) {
    // Dependent tables are emptied before OsPatient, and all of them before build(), whose
    // activation has to find no patient.
    for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc", "OsPatPreg", "OsPatient"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    build();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatPreg").toInt(), 1);
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    EXPECT_FALSE(PrintInProgress);
}

} // namespace
} // namespace ossira5::test
