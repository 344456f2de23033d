/*
 * Checks small helpers for curves, dates, number texts, marker lookups, questions and masked
 * fields. Most tests run a table of inputs through one function and print the input of a failing
 * row; the checks in these loops do not end the test, so the remaining rows still run. The
 * question test uses scripted dialogs and the masked-field test a database in a temporary folder.
 * The test that changes the default locale puts it back at its end.
 */
#include "core/utils.h"

#include "db/connection.h"
#include "db/table.h"
#include "ui/scripteddialogs.h"

#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

TEST(Curves, EvaluateTheFiveCurves) {
    // The coefficients come first and x last. Here the exponent is 0.5 + 0.1 * 3 = 0.8, and Exp3
    // adds its third coefficient, 2, to the result.
    EXPECT_DOUBLE_EQ(EvalExp2(0.5, 0.1, 3), std::exp(0.8));
    EXPECT_DOUBLE_EQ(EvalExp3(0.5, 0.1, 2, 3), std::exp(0.8) + 2);
    EXPECT_DOUBLE_EQ(EvalLin2(1.5, -0.5, 4), -0.5);
    // The logarithm is the natural one: 1 + 2 * ln(e) = 3.
    EXPECT_DOUBLE_EQ(EvalLog2(1, 2, std::exp(1.0)), 3);
    // 1 + 2 * 2 + 3 * 2 * 2 = 17.
    EXPECT_DOUBLE_EQ(EvalPar3(1, 2, 3, 2), 17);
    // The logarithm exists for positive x only.
    EXPECT_EQ(EvalLog2(1, 2, 0), 0);
    // Outside its range the curve gives 0, where std::log would give minus infinity or NaN.
    EXPECT_EQ(EvalLog2(1, 2, -3), 0);
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    struct Case {
        int year, month, days;
    };
    // 1900 is no leap year but 2000 is, being divisible by 400. A month outside 1 to 12 has 0
    // days; it does not roll over into another year.
    const Case cases[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28}, {2024, 13, 0},
                          {2024, 0, 0},  {2024, 4, 30}, {2024, 12, 31}, {2024, 7, 31}, {2024, 11, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(DaysOfMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_TRUE(IsLeapYear(2400));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_EQ(MinOf(-3, 2), -3);
    EXPECT_EQ(MaxOf(-3, 2), 2);
}

// A typed day is completed to its latest occurrence up to today, looking back one month at most.
// The day is kept as typed, while month and year are added without leading zeros whatever the
// pattern says, so "04" under d/M/yy becomes "04/3/2026". Text that cannot be completed comes back
// unchanged.
TEST(Calendar, CompleteDayEntry) {
    const ShortDateFormat dayFirst{"dd.MM.yyyy", '.'};
    const ShortDateFormat slashes{"d/M/yy", '/'};
    const ShortDateFormat monthFirst{"MM/dd/yyyy", '/'};
    const QDate march5(2026, 3, 5);
    struct Case {
        const char* text;
        const ShortDateFormat* format;
        QDate today;
        const char* expected;
    };
    // On 5 March 2026, 05 is today and stays in March, while 10 is still to come and goes to
    // February. In January the step back also changes the year. On 10 April, 31 stays as typed
    // although March has 31 days: the day must exist in the current month as well. A format that
    // starts with the month is not completed.
    const Case cases[] = {
        {"04", &dayFirst, march5, "04.3.2026"},
        {"05", &dayFirst, march5, "05.3.2026"},
        {"10", &dayFirst, march5, "10.2.2026"},  // after today: the previous month
        {"10", &dayFirst, QDate(2026, 1, 5), "10.12.2025"},
        {"31", &dayFirst, QDate(2026, 1, 5), "31.12.2025"},
        {"32", &dayFirst, march5, "32"},
        {"00", &dayFirst, march5, "00"},
        {"30", &dayFirst, march5, "30"},         // 30 February does not exist
        {"29", &dayFirst, QDate(2024, 3, 5), "29.2.2024"},
        {"31", &dayFirst, QDate(2026, 5, 5), "31"}, // 31 April does not exist
        {"31", &dayFirst, QDate(2026, 4, 10), "31"}, // April has 30 days
        {"4.", &dayFirst, march5, "4.3.2026"},   // a one-digit day with its separator
        {"7.", &dayFirst, march5, "7.2.2026"},
        {"0.", &dayFirst, march5, "0."},
        {"4/", &dayFirst, march5, "4/"},         // not the separator of the format
        {"04", &slashes, march5, "04/3/2026"},
        {"4/", &slashes, march5, "4/3/2026"},
        {"04", &monthFirst, march5, "04"},
        {"4", &dayFirst, march5, "4"},
        {"004", &dayFirst, march5, "004"},
        {"ab", &dayFirst, march5, "ab"},
        {"+5", &dayFirst, march5, "+5"},
        {" 5", &dayFirst, march5, " 5"},
        {"", &dayFirst, march5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteDayEntry(c.text, *c.format, c.today), c.expected)
            << c.text << " with " << c.format->pattern.toStdString();
}

TEST(Calendar, DateSeparatorOfAPattern) {
    EXPECT_EQ(DateSeparatorOf("dd.MM.yyyy"), '.');
    EXPECT_EQ(DateSeparatorOf("M/d/yy"), '/');
    EXPECT_EQ(DateSeparatorOf("yyyy-MM-dd"), '-');
    // Without any separator in the pattern the result is a slash.
    EXPECT_EQ(DateSeparatorOf("ddMMyyyy"), '/');
}

TEST(NumberText, FloatTexts) {
    struct Case {
        const char* text;
        char separator;
        bool ok;
        double value;
    };
    // The whole text must be a number with the given separator: grouping, hex, inf and nan are
    // refused, and 1e999 fails because it overflows a double. Blanks on either side are accepted.
    const Case cases[] = {
        {"1.5", '.', true, 1.5},     {"1,5", ',', true, 1.5},  {"1,5", '.', false, 0},
        {"-2.25", '.', true, -2.25}, {"+3", '.', true, 3},     {" 4.5 ", '.', true, 4.5},
        {".5", '.', true, 0.5},      {"5.", '.', true, 5},     {"1e3", '.', true, 1000},
        {"1.5E-2", '.', true, 0.015}, {"1e", '.', false, 0},   {"e3", '.', false, 0},
        {"", '.', false, 0},         {".", '.', false, 0},     {"-", '.', false, 0},
        {"1.2.3", '.', false, 0},    {"1,234.5", '.', false, 0}, {"abc", '.', false, 0},
        {"1.5x", '.', false, 0},     {"inf", '.', false, 0},   {"nan", '.', false, 0},
        {"0x10", '.', false, 0},     {"1e999", '.', false, 0},
    };
    for (const auto& c : cases) {
        const auto v = ParseFloatText(c.text, QChar(c.separator));
        EXPECT_EQ(v.has_value(), c.ok) << c.text << " with " << c.separator;
        // Guards the dereference when a text that should parse did not; the check above has
        // reported it already.
        if (v && c.ok) {
            EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
        }
        EXPECT_EQ(IsFloatText(c.text, QChar(c.separator)), c.ok) << c.text;
    }
}

TEST(NumberText, IntTexts) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Unlike the float texts, only leading blanks are accepted. The smallest int is written as
    // -2147483647 - 1 because 2147483648 itself does not fit an int.
    const Case cases[] = {
        {"12", true, 12},   {"-5", true, -5},   {"+7", true, 7},   {"  3", true, 3},
        {"3 ", false, 0},   {"", false, 0},     {"-", false, 0},   {"1.0", false, 0},
        {"2147483647", true, 2147483647},       {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},               {"99999999999999999999", false, 0},
        {"0x10", false, 0}, {"1e3", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsIntText(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ParseIntText(c.text).value_or(0), c.value) << c.text;
        }
    }
}

TEST(NumberText, TextToFloatAnySeparatorTriesPointThenComma) {
    // A default-constructed QLocale copies the default of this moment, so the last check can tell
    // whether trying both separators changed it.
    const QLocale before;
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // "1.234,5" fails both ways: the comma is wrong when the point separates, and the point when
    // the comma does.
    const Case cases[] = {{"1,5", true, 1.5}, {"1.5", true, 1.5}, {"-0,25", true, -0.25},
                          {"abc", false, 0},  {"", false, 0},     {"1.234,5", false, 0}};
    for (const auto& c : cases) {
        const FloatText r = TextToFloatAnySeparator(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        // Also checked for refused texts, whose value must be 0.
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
    }
    EXPECT_EQ(QLocale().decimalPoint(), before.decimalPoint());
}

TEST(NumberText, TheCurrentSeparatorIsTheDefaultLocales) {
    const QLocale saved;
    // The default locale is process-wide, so it is restored at the end; later tests would
    // otherwise parse with another separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CurrentDecimalSeparator(), ',');
    EXPECT_TRUE(IsFloatText("1,5"));
    EXPECT_FALSE(IsFloatText("1.5"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(IsFloatText("1.5"));
    QLocale::setDefault(saved);
}

// Every number is different, so a lookup that mixes up two markers, or a median list with a weight
// regression list, shows in the result.
struct FakeSettings {
    int MedianListAFP = 11, MedianListHCG = 12, MedianListuE3 = 13, MedianListPAPP = 14, MedianListFB1st = 15,
        MedianListFB2nd = 16, MedianListInh = 17;
    int WeightRegrListAFP = 21, WeightRegrListHCG = 22, WeightRegrListuE3 = 23, WeightRegrListPAPP = 24,
        WeightRegrListFB1st = 25, WeightRegrListFB2nd = 26, WeightRegrListInh = 27;
};

TEST(Markers, ShortNamesAndActiveLists) {
    struct Case {
        int marker;
        const char* name;
        const char* nameWithoutTrimester;
        int median, medianOrOne, weight;
    };
    // Markers 1 to 7 exist. Any other number tried gives an empty name and list 0, except that
    // ActMedianListOrOne gives 1. Without the trimester, markers 5 and 6 share the name FB.
    const Case cases[] = {
        {1, "AFP", "AFP", 11, 11, 21},      {2, "HCG", "HCG", 12, 12, 22},
        {3, "UE3", "UE3", 13, 13, 23},      {4, "PAPP", "PAPP", 14, 14, 24},
        {5, "FB1st", "FB", 15, 15, 25},     {6, "FB2nd", "FB", 16, 16, 26},
        {7, "Inh", "Inh", 17, 17, 27},      {0, "", "", 0, 1, 0},
        {8, "", "", 0, 1, 0},               {9, "", "", 0, 1, 0},
        {-1, "", "", 0, 1, 0},
    };
    const FakeSettings s;
    for (const auto& c : cases) {
        EXPECT_EQ(MarkerShortName(c.marker, true), c.name) << c.marker;
        EXPECT_EQ(MarkerShortName(c.marker, false), c.nameWithoutTrimester) << c.marker;
        EXPECT_EQ(ActMedianListOf(s, c.marker), c.median) << c.marker;
        EXPECT_EQ(ActMedianListOrOne(s, c.marker), c.medianOrOne) << c.marker;
        EXPECT_EQ(ActWeightRegrListOf(s, c.marker), c.weight) << c.marker;
    }
}

TEST(Question, GoesThroughTheDialogServiceWithTheCallersCaptions) {
    platform::ui::ScriptedDialogs dialogs;
    // The answer is queued before the question is asked, as ShowQuestion returns it at once.
    dialogs.reply(Button::No);
    const Button b = ShowQuestion("Delete the user?", "question", DialogType::Confirmation, {"yes", "no"},
                                  Buttons(Button::Yes) | Button::No);
    EXPECT_EQ(b, Button::No);
    // Fatal on purpose of the next line: with no dialog recorded, reading the first one would be
    // out of range.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& r = dialogs.shown()[0];
    EXPECT_EQ(r.text, "Delete the user?");
    EXPECT_EQ(r.caption, "question");
    EXPECT_EQ(r.type, DialogType::Confirmation);
    EXPECT_EQ(r.buttons, Buttons(Button::Yes) | Button::No);
    EXPECT_EQ(r.buttonCaptions, QStringList({"yes", "no"}));
    EXPECT_TRUE(dialogs.problems().isEmpty());
}

TEST(MaskedField, AnEmptyMaskedDateClearsItsField) {
    // Declared first and so destroyed last, after the table and the connection that use the
    // folder.
    QTemporaryDir dir;
    platform::db::Connection c("masked");
    c.setConnectPath(dir.path());
    c.connect();
    platform::db::TableDef def;
    def.name = "OsPatient";
    def.columns = {{"Pat_ID", platform::db::FieldType::AutoInc, 0}, {"DOB", platform::db::FieldType::Date, 0}};
    c.createTable(def);
    platform::db::Table t(&c, "TblPatient", "OsPatient");
    t.open();
    t.append();
    t["DOB"].setValue(QDate(1990, 5, 1));
    // Stores the date, so that the cancel further down has a value to return to.
    t.post();

    // What the mask shows with nothing typed: blanks for the digits, with the points still there.
    const QString blank = "  .  .    ";
    t.edit();
    ClearEmptyMaskedField(&t["DOB"], "01.05.1990", blank);
    EXPECT_EQ(t["DOB"].asDate(), QDate(1990, 5, 1));
    ClearEmptyMaskedField(&t["DOB"], blank, blank);
    EXPECT_TRUE(t["DOB"].isNull());
    // Undoes the clearing, so the record holds 1 May 1990 again and the next check can see that it
    // stays.
    t.cancel();
    // Outside an edit the field cannot be cleared: it stays, and nothing escapes.
    EXPECT_NO_THROW(ClearEmptyMaskedField(&t["DOB"], blank, blank));
    EXPECT_EQ(t["DOB"].asDate(), QDate(1990, 5, 1));
    EXPECT_NO_THROW(ClearEmptyMaskedField(nullptr, blank, blank));
}

} // namespace
