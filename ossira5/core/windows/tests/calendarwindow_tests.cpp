// The date picker, driven headless through its buttons.
#include "core/calendar.h"
#include "core/windows/calendarwindow.h"
#include "core/windows/righttoleft.h"
#include "core/tests/languagetestfiles.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

// The expected text is built from the current locale and the program's own short pattern, so the
// tests hold under whatever regional settings they run with.
QString shortDate(const QDate& d) { return QLocale().toString(d, CurrentShortDateFormat().pattern); }

TEST(CalendarWindowTest, TheLabelShowsTheChosenDateAndWeeksStartOnSunday) {
    TCalendarForm w;
    EXPECT_EQ(w.Calendar1->firstDayOfWeek(), Qt::Sunday);
    // Set before the form is shown, so the label has to be right at first display. The second
    // date, set while the form is visible, has to reach the label as well.
    w.Calendar1->setSelectedDate(QDate(2026, 3, 5));
    w.show();
    EXPECT_EQ(w.Label1->text(), shortDate(QDate(2026, 3, 5)));
    w.Calendar1->setSelectedDate(QDate(2026, 3, 17));
    EXPECT_EQ(w.Label1->text(), shortDate(QDate(2026, 3, 17)));
}

TEST(CalendarWindowTest, BackAndNextMoveTheDateOneMonth) {
    // The two month-end rows cover both lengths of February: 2024 is a leap year and gives the
    // 29th, 2026 gives the 28th.
    const struct {
        QDate from;
        bool next;
        QDate to;
    } cases[] = {
        {QDate(2026, 3, 5), true, QDate(2026, 4, 5)},
        {QDate(2026, 3, 5), false, QDate(2026, 2, 5)},
        {QDate(2024, 1, 31), true, QDate(2024, 2, 29)},  // the last day of a shorter month
        {QDate(2026, 3, 31), false, QDate(2026, 2, 28)},
        {QDate(2025, 12, 15), true, QDate(2026, 1, 15)}, // across the year
        {QDate(2026, 1, 15), false, QDate(2025, 12, 15)},
    };
    TCalendarForm w;
    w.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString() + (c.next ? " next" : " back"));
        w.Calendar1->setSelectedDate(c.from);
        (c.next ? w.NextMonthBtn : w.PrevMonthBtn)->click();
        EXPECT_EQ(w.Calendar1->selectedDate(), c.to);
        // QCalendarWidget keeps the page it shows apart from the selected date, so both are
        // checked after the click.
        EXPECT_EQ(w.Calendar1->monthShown(), c.to.month());
        EXPECT_EQ(w.Calendar1->yearShown(), c.to.year());
        EXPECT_EQ(w.Label1->text(), shortDate(c.to));
    }
}

TEST(CalendarWindowTest, OnlyOkAcceptsTheDate) {
    const struct {
        const char* how;
        bool accepted;
    } cases[] = {{"ok", true}, {"cancel", false}, {"escape", false}, {"close", false}};
    // One form serves all the cases, so a result left over from one display could leak into the
    // next.
    TCalendarForm w;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Each display starts from an OK of the display before.
        w.show();
        w.OkBtn->click();
        // Accepted must be true here, or the check after the second show() would pass without
        // proving that showing the form resets it.
        ASSERT_TRUE(w.Accepted);
        w.show();
        EXPECT_FALSE(w.Accepted);
        w.Calendar1->setSelectedDate(QDate(2026, 7, 1)); // a date chosen, then dropped or taken
        // Copied to a std::string because == on two const char pointers compares addresses, not
        // text.
        const std::string how = c.how;
        if (how == "ok")
            w.OkBtn->click();
        else if (how == "cancel")
            w.CancelBtn->click();
        else if (how == "escape") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&w, &esc);
        } else
            w.close();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Accepted, c.accepted);
    }
}

TEST(CalendarWindowTest, IsTranslatedWhenItIsMade) {
    languagetest::ProgramFolder folder;
    folder.writeLangFile("textids.txt", "400251\n330081\n5194\n41500\n41501\n");
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the c of "ck" is one.
    folder.writeLangFile("deu.txt", "400251=Kalender\n330081=Zur\xc3\xbc" "ck\n5194=Weiter\n41500=OK\n41501=Abbrechen\n");
    LoadLanguageIds();
    ASSERT_TRUE(LoadLanguageLibrary("deu"));
    // Made only after the language is loaded, and never shown: the texts must be in place once the
    // constructor returns.
    TCalendarForm w;
    EXPECT_EQ(w.windowTitle(), "Kalender");
    EXPECT_EQ(w.PrevMonthBtn->text(), QString::fromUtf8("Zur\xc3\xbc" "ck"));
    EXPECT_EQ(w.NextMonthBtn->text(), "Weiter");
    EXPECT_EQ(w.CancelBtn->text(), "Abbrechen");
}

TEST(CalendarWindowTest, UnderAMiddleEastLocaleMirrorsOnceAtTheFirstActivation) {
    SetMiddleEastLocaleForTesting(true);
    {
        TCalendarForm w;
        EXPECT_EQ(w.layoutDirection(), Qt::RightToLeft);
        const int x = w.PrevMonthBtn->x();
        // The same gap measured from the other edge: in a form 300 wide, an 80 wide button at 10
        // goes to 210.
        const int mirrored = w.width() - x - w.PrevMonthBtn->width();
        // A centred button would mirror onto itself, and the test could not see a move.
        ASSERT_NE(x, mirrored);
        // Mirroring twice would bring the button back to x, so the second pass catches a repeat.
        for (int activation = 0; activation < 2; ++activation) {
            QEvent e(QEvent::WindowActivate);
            QApplication::sendEvent(&w, &e);
            EXPECT_EQ(w.PrevMonthBtn->x(), mirrored) << activation;
        }
    }
    ClearMiddleEastLocaleOverride();
}

} // namespace
