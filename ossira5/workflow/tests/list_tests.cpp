// The list tab of the main window driven headless: search, sort by a title
// click and selection by sample date.
#include "mainformfixture.h"

#include "db/query.h"
#include "ui/dbgrid.h"
#include "ui/typeddateedit.h"
#include "ui/datetext.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <utility>

namespace ossira5::test {
namespace {

using namespace platform::db;

// Positions in ComboBox1, counted from 0 and handed to setCurrentIndex as they are, so their order
// must follow the items of the combo box.
enum { kSampleDate = 0, kSampleCode, kPatientCode, kLastName, kFirstName, kDOB };

// Adds two examinations to the base fixture's Adler and Brandt, so that each of the two sample
// dates is shared: 1 March 2024 by Adler and o'neil, 2 March by ADAMS and Brandt. The spellings
// bring in a quote, a small initial and a name all in capitals.
class ListTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before the database is used.
        if (HasFatalFailure())
            return;
        const struct {
            int pat;
            const char* last;
            QDate sample;
        } more[] = {{3, "o'neil", QDate(2024, 3, 1)}, {4, "ADAMS", QDate(2024, 3, 2)}};
        for (const auto& p : more) {
            exec("INSERT INTO OsPatient (Pat_ID, LastName) VALUES (:p, :n)", {{"p", p.pat}, {"n", p.last}});
            exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, SampleDate) VALUES (:p, :g, :s)",
                 {{"p", p.pat}, {"g", p.pat + 100}, {"s", p.sample}});
            for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
                exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                     {{"p", p.pat}, {"g", p.pat + 100}});
        }
        searchListColumns(true);
        build();
        form->PageControl1->setCurrentIndex(0);
    }
    QStringList names() { return listLastNames(); }
    // For comparisons where the list's own order does not matter. The sort is case-sensitive,
    // capitals before small letters, so expected lists must be written that way: "ADAMS", "Adler",
    // "Brandt", "o'neil".
    QStringList sortedNames() {
        QStringList n = names();
        n.sort();
        return n;
    }
    void search(int position, const QString& text) {
        form->ComboBox1->setCurrentIndex(position);
        // QLineEdit reports a change only when the text differs. Clearing first makes a repeated
        // text count as new, for instance when only the column has changed. An empty text in an
        // edit that is already empty still reports nothing.
        form->Edit1->clear();
        form->Edit1->setText(text);
        QApplication::processEvents();
    }
    // Finds the column by its field name in any letter case and sends a real mouse click to its
    // title. The ASSERT leaves only this helper, so after an unknown name the test itself goes on.
    void clickTitle(const QString& fieldName) {
        const auto& columns = form->DBGrid1->datasetModel().columns();
        int section = -1;
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
                section = static_cast<int>(i);
        ASSERT_GE(section, 0) << "no grid column " << fieldName.toStdString();
        QHeaderView* header = form->DBGrid1->horizontalHeader();
        // sectionViewportPosition allows for a scrolled header; five pixels in from the corner
        // lands inside the title.
        uitest::mouseClick(header->viewport(), QPoint(header->sectionViewportPosition(section) + 5, 5));
        QApplication::processEvents();
    }
    // The column whose title shows the sort arrow, and the arrow's direction
    // (no column while none shows one).
    std::pair<QString, Qt::SortOrder> arrow() {
        QHeaderView* header = form->DBGrid1->horizontalHeader();
        const int section = header->sortIndicatorSection();
        const auto& columns = form->DBGrid1->datasetModel().columns();
        // The indicator can be hidden or name a section beyond the grid's columns; both give an
        // empty name, which matches no expected column.
        if (!header->isSortIndicatorShown() || section < 0 || section >= static_cast<int>(columns.size()))
            return {QString(), Qt::AscendingOrder};
        return {columns[section].fieldName, header->sortIndicatorOrder()};
    }
    // A date as the workstation writes it (the date format of the settings).
    static QString shortDate(QDate d) { return QLocale::c().toString(d, platform::ui::workstationDateFormat()); }
};

// Goes through focus and single key events, where search() sets the whole text at once.
TEST_F(ListTest, TypingInTheSearchEditFiltersByPrefixInAnyCase) {
    form->ComboBox1->setCurrentIndex(kLastName);
    form->Edit1->setFocus();
    uitest::keyClicks(form->Edit1, "ad");
    EXPECT_EQ(sortedNames(), QStringList({"ADAMS", "Adler"}));
}

TEST_F(ListTest, SearchTable) {
    const QStringList all{"ADAMS", "Adler", "Brandt", "o'neil"};
    const struct {
        int position;
        QString text;
        QStringList expected;
    } cases[] = {
        {kLastName, "", all},
        {kLastName, "AD", {"ADAMS", "Adler"}},
        {kLastName, "O'", {"o'neil"}},
        {kLastName, "'", {}},                     // a quote is a character like any other
        {kLastName, "x' OR '1'='1", {}},          // and never part of the statement
        {kLastName, "%", {}},                     // wildcards are characters too
        {kLastName, "zz", {}},
        {kFirstName, "ev", {"Adler", "Brandt"}},
        {kSampleCode, "s-2", {"Brandt"}},
        {kSampleDate, shortDate(QDate(2024, 3, 1)), {"Adler", "o'neil"}},
        {kSampleDate, "1.", all},                 // a partial date does not filter
        {kSampleDate, shortDate(QDate(2020, 1, 1)), {}},
        {kDOB, shortDate(QDate(1990, 3, 15)), {"Adler"}},
        {kDOB, "Ad", all},
    };
    // The cases share one window, so each also shows that nothing of the previous filter is left:
    // after "zz" has emptied the list, "ev" on the first name must find Adler and Brandt again.
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 '%2'").arg(c.position).arg(c.text).toStdString());
        search(c.position, c.text);
        EXPECT_EQ(sortedNames(), c.expected);
        // Quotes, wildcards and half-typed dates must not bring up a message either.
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    }
}

// A sample date searched as the workstation writes dates, its year with two
// digits ("01.03.24", "3/1/24"): a date of the program's window (2024), not
// of 1924 as the locale's short format would read it.
TEST_F(ListTest, ADateSearchedWithATwoDigitYearIsInTheProgramsWindowInEveryLocale) {
    for (const auto& [name, locale] : uitest::workstationLocales()) {
        SCOPED_TRACE(name);
        uitest::DefaultLocale workstation(locale);
        QString text = uitest::typedAs(QDate(2024, 3, 1), platform::ui::workstationDateFormat());
        // "01.03.2024" becomes "01.03.24"; a format that already writes two digits contains no
        // "2024" and stays as it is.
        text.replace(QLatin1String("2024"), QLatin1String("24"));
        search(kSampleDate, text);
        EXPECT_EQ(sortedNames(), QStringList({"Adler", "o'neil"})) << text.toStdString();
        EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    }
}

// One direction serves all columns and each click flips it: descending, ascending and descending
// on LastName, then ascending on SampleDate, although that title had not been clicked before.
TEST_F(ListTest, TitleClicksToggleOneSharedDirectionAndDropTheSearch) {
    search(kLastName, "ad");
    // Makes sure that the filter is really on; otherwise the four rows after the click would not
    // show that it was dropped.
    ASSERT_EQ(names().size(), 2);
    clickTitle("LastName");
    EXPECT_EQ(names(), QStringList({"o'neil", "Brandt", "Adler", "ADAMS"})); // descending, filter dropped
    EXPECT_EQ(arrow(), std::pair(QStringLiteral("LastName"), Qt::DescendingOrder));
    clickTitle("LastName");
    EXPECT_EQ(names(), QStringList({"ADAMS", "Adler", "Brandt", "o'neil"}));
    EXPECT_EQ(arrow(), std::pair(QStringLiteral("LastName"), Qt::AscendingOrder));
    clickTitle("LastName");
    EXPECT_EQ(arrow(), std::pair(QStringLiteral("LastName"), Qt::DescendingOrder));
    clickTitle("SampleDate"); // the direction is shared: now ascending
    EXPECT_EQ(arrow(), std::pair(QStringLiteral("SampleDate"), Qt::AscendingOrder));
    const QStringList bySample = names();
    ASSERT_EQ(bySample.size(), 4);
    // The sort column, then the examination key for rows of one date.
    EXPECT_TRUE(dm->QryPatList.sql().contains("ORDER BY OsPatPreg.SampleDate, OsPatPreg.PatPreg_ID"));
    EXPECT_FALSE(dm->QryPatList.sql().contains("DESC"));
    // Two rows share the earliest date, so either name is accepted in front; the order between
    // them is checked in the statement above.
    EXPECT_TRUE(QStringList({"Adler", "o'neil"}).contains(bySample.front()));
}

TEST_F(ListTest, SelectMarksTheRowsOfThePickedSampleDate) {
    const struct {
        QDate picked;
        QStringList expected;
    } cases[] = {{QDate(2024, 3, 1), {"Adler", "o'neil"}},
                 {QDate(2024, 3, 2), {"ADAMS", "Brandt"}},
                 {QDate(2023, 6, 1), {}},
                 {QDate(2025, 1, 1), {}}};
    // Each pick has to replace the marks of the one before: Adler and o'neil must be gone when 2
    // March is picked. The last two dates lie before and after every sample, so a nearest date or
    // an open range would show up as a wrong selection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.toString(Qt::ISODate).toStdString());
        form->DateTimePicker1->setDate(c.picked);
        form->Button1->click();
        QStringList selected;
        for (const Bookmark& b : form->DBGrid1->selectedBookmarks()) {
            // A bookmark only marks a place; the list query has to be moved there before the name
            // can be read.
            dm->QryPatList.gotoBookmark(b);
            selected << dm->QryPatList["LastName"].asString();
        }
        selected.sort();
        EXPECT_EQ(selected, c.expected);
    }
    // Takes the marks away but leaves the rows: all four are still listed.
    form->Button2->click();
    EXPECT_TRUE(form->DBGrid1->selectedBookmarks().empty());
    EXPECT_EQ(names().size(), 4);
}

} // namespace
} // namespace ossira5::test
