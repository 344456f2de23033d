// Dates typed as text, and the two-digit-year window.
#include "ui/datetext.h"

#include "db/field.h"
#include "ui/fieldtext.h"
#include "ui/tests/datetyping.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

TEST(DateFromTypedText, ReadsTheFormatsOrderWithAnySeparatorAndRefusesTheRest) {
    const struct {
        const char* text;
        const char* format;
        QDate expected; // invalid: refused
    } cases[] = {
        {"14.03.1988", "dd.MM.yyyy", QDate(1988, 3, 14)},
        {"14/3/1988", "dd.MM.yyyy", QDate(1988, 3, 14)},
        {"14-03-88", "dd.MM.yyyy", QDate(1988, 3, 14)},
        {" 1.2.2030 ", "dd.MM.yyyy", QDate(2030, 2, 1)},
        {"14031988", "dd.MM.yyyy", QDate(1988, 3, 14)},
        {"140388", "dd.MM.yyyy", QDate(1988, 3, 14)},
        {"03/14/1988", "MM/dd/yyyy", QDate(1988, 3, 14)},
        {"1988-03-14", "yyyy-MM-dd", QDate(1988, 3, 14)},
        {"14.03.65", "dd.MM.yy", QDate(2065, 3, 14)},
        {"14.03.66", "dd.MM.yy", QDate(1966, 3, 14)},
        {"15.06.24", "dd.MM.yy", QDate(2024, 6, 15)}, // not 1924, whatever the format's year width
        {"6/15/24", "M/d/yy", QDate(2024, 6, 15)},
        {"2024-06-15", "dd.MM.yyyy", QDate(2024, 6, 15)}, // a first part of four digits is a year
        {"2024-06-15", "M/d/yy", QDate(2024, 6, 15)},
        {"29.02.2028", "dd.MM.yyyy", QDate(2028, 2, 29)},
        {"29.02.2027", "dd.MM.yyyy", {}},
        {"31.09.2026", "dd.MM.yyyy", {}},
        {"14.03.198", "dd.MM.yyyy", {}},  // three-digit year
        {"14.03.0050", "dd.MM.yyyy", {}}, // before the first date held
        {"31.02.1988", "dd.MM.yyyy", {}},
        {"14.13.1988", "dd.MM.yyyy", {}},
        {"14.03", "dd.MM.yyyy", {}},
        {"14.03.1988.1", "dd.MM.yyyy", {}},
        {"14 März 1988", "dd.MM.yyyy", {}},
        {"1403198", "dd.MM.yyyy", {}},
        {"", "dd.MM.yyyy", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dateFromTypedText(QString::fromUtf8(c.text), c.format, 60, 2026), c.expected);
    }
}

// The workstation's date order is the client's date format once the program
// has set one (written with m for months, the four-digit year kept), under
// any locale; without one, or with one that writes no day, month and year in
// digits, it is the locale's short format with a four-digit year.
TEST(WorkstationDateFormat, TheClientsFormatUnderAnyLocaleElseTheLocales) {
    const struct {
        const char* client;
        const char* c;
        const char* de;
        const char* us;
    } cases[] = {
        {"", "dd.MM.yyyy", "dd.MM.yyyy", "M/d/yyyy"},
        {"dd.MM.yyyy", "dd.MM.yyyy", "dd.MM.yyyy", "dd.MM.yyyy"},
        {"MM/dd/yyyy", "MM/dd/yyyy", "MM/dd/yyyy", "MM/dd/yyyy"},
        {"dd/mm/yyyy", "dd/MM/yyyy", "dd/MM/yyyy", "dd/MM/yyyy"},
        {"yyyy-MM-dd", "yyyy-MM-dd", "yyyy-MM-dd", "yyyy-MM-dd"},
        {"dd.MM.yy", "dd.MM.yyyy", "dd.MM.yyyy", "dd.MM.yyyy"},
        {"d MMMM yyyy", "dd.MM.yyyy", "dd.MM.yyyy", "M/d/yyyy"}, // a month by name is not typed
    };
    const auto locales = uitest::workstationLocales();
    for (const auto& c : cases) {
        platform::db::setClientDateFormat(QLatin1String(c.client));
        const char* expected[] = {c.c, c.de, c.us};
        for (size_t i = 0; i < locales.size(); ++i) {
            uitest::DefaultLocale workstation(locales[i].locale);
            EXPECT_EQ(workstationDateFormat(), QLatin1String(expected[i])) << c.client << " " << locales[i].name;
            EXPECT_EQ(qtDateFormat({}), workstationDateFormat()) << "a field without a display format of its own";
        }
    }
    platform::db::setClientDateFormat({});
}

TEST(TwoDigitYears, TheWindowBeginsItsYearsBackAndIsSharedByTheProcess) {
    EXPECT_EQ(expandTwoDigitYear(66, 60, 2026), 1966);
    EXPECT_EQ(expandTwoDigitYear(65, 60, 2026), 2065);
    EXPECT_EQ(expandTwoDigitYear(0, 60, 2026), 2000);
    const int saved = twoDigitYearWindow();
    setTwoDigitYearWindow(0); // none set: typed dates still use the window of 60
    const int year = QDate::currentDate().year();
    const QString yyFirst = QStringLiteral("%1").arg((year - 60) % 100, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(dateFromTypedText("01.01." + yyFirst, "dd.MM.yyyy").year(), year - 60);
    setTwoDigitYearWindow(10);
    EXPECT_EQ(dateFromTypedText("01.01." + yyFirst, "dd.MM.yyyy").year(), year - 60 + 100);
    setTwoDigitYearWindow(saved);
}

} // namespace
