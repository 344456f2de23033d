// The list's search and sort on last names beyond ASCII: the prefix matches
// in any letter case, and the sorts keep every examination.
#include "mainformfixture.h"

#include "db/engine.h"
#include "db/query.h"

#include <QFile>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <tuple>
#include <utility>

namespace ossira5::test {
namespace {

using namespace platform::db;

// Position of the last name in ComboBox1. The index test below uses the bare numbers 1, 2 and 4
// for sample code, patient code and first name.
constexpr int kLastName = 3;

class ListSearchTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        // MÜLLER and müller differ only in case, while Mueller and Muster show that ü is not taken
        // for a plain u. Straße grows by a letter when upper-cased, and Ölmann begins with a
        // letter beyond ASCII.
        for (const char* last : {"MÜLLER", "müller", "Mueller", "Muster", "Straße", "Ölmann"})
            addExamination(QString::fromUtf8(last));
        // The search column is found by the item's translated text, so the
        // descriptions differ.
        searchListColumns(false);
        build();
        form->PageControl1->setCurrentIndex(0);
    }
    QStringList names() { return listLastNames(); }
    // Returns the names in code point order, not in the list's order, so an expected list must be
    // sorted the same way before it is compared.
    QStringList searched(int position, const QString& text) {
        form->ComboBox1->setCurrentIndex(position);
        form->Edit1->clear();
        form->Edit1->setText(text);
        QApplication::processEvents();
        QStringList got = names();
        got.sort();
        return got;
    }
    // Also works once the window is built: the wildcard test adds its rows then, and the next
    // search finds them.
    void addExamination(const QString& last) {
        ++lastPat;
        exec("INSERT INTO OsPatient (Pat_ID, LastName) VALUES (:p, :n)", {{"p", lastPat}, {"n", last}});
        exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID) VALUES (:p, :g)", {{"p", lastPat}, {"g", lastPat + 100}});
        for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
            exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                 {{"p", lastPat}, {"g", lastPat + 100}});
    }
    // Raised before use, so the first examination added is patient 11 with pregnancy 111.
    int lastPat = 10;
};

TEST_F(ListSearchTest, PrefixBeyondAsciiMatchesInAnyCase) {
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"mü", {"MÜLLER", "müller"}},
        {"MÜL", {"MÜLLER", "müller"}},
        {"mu", {"Mueller", "Muster"}},
        {"ö", {"Ölmann"}},
        {"strass", {"Straße"}}, // ß upper-cases to SS on both sides
        {"straß", {"Straße"}},
        {"müx", {}},
    };
    form->ComboBox1->setCurrentIndex(kLastName);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No clearing is needed here, since each text differs from the one before and so reports a
        // change.
        form->Edit1->setText(QString::fromUtf8(c.text));
        QApplication::processEvents();
        QStringList got = names();
        got.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(got, expected);
    }
}

// Were the underscore a wildcard, "a_" would also find Axb, Ab and Adler; were the percent sign
// one, "a%" would find every name that begins with an A.
TEST_F(ListSearchTest, WildcardCharactersInThePrefixMatchOnlyThemselves) {
    for (const char* last : {"A_b", "A%c", "Axb", "A\\d", "Ab"})
        addExamination(QString::fromUtf8(last));
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"a_", {"A_b"}},
        {"a%", {"A%c"}},
        {"a\\", {"A\\d"}},
        {"a", {"A%c", "A\\d", "A_b", "Ab", "Adler", "Axb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(searched(kLastName, QString::fromUtf8(c.text)), expected);
    }
}

// The statement the search writes out reads the matching rows through the
// index of the upper-cased column, a prefix that matches nothing included.
TEST_F(ListSearchTest, EachTextColumnIsSearchedThroughItsUpperCasedIndex) {
    const struct {
        int position;
        const char* index;
    } cases[] = {{1, "OsPatPreg$UPSAMPLECODE"},
                 {2, "OsPatient$UPPATIENTCODE"},
                 {kLastName, "OsPatient$UPLASTNAME"},
                 {4, "OsPatient$UPFIRSTNAME"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(searched(c.position, QStringLiteral("xq")), QStringList());
        QFile written(dm->patListSqlPath());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        Query plan(&dm->OssiraConnection, "plan");
        plan.setSql("EXPLAIN QUERY PLAN " + QString::fromUtf8(written.readAll()));
        // The bounds enclose the upper-cased prefix: from "XQ" up to but not including "XR", its
        // last letter raised by one. pText carries the same prefix as a pattern.
        plan.setParam("pFrom", "XQ");
        plan.setParam("pTo", "XR");
        plan.setParam("pText", "XQ%");
        plan.open();
        QStringList steps;
        // The last column of EXPLAIN QUERY PLAN holds the readable text of the step.
        for (plan.first(); !plan.eof(); plan.next())
            steps << plan.fields().back()->asString();
        // SQLite writes <expr> for an indexed expression. Both bounds must appear, as a scan
        // through the whole index would name the index without them.
        EXPECT_TRUE(steps.join('\n').contains(QStringLiteral("USING INDEX %1 (<expr>>? AND <expr><?)").arg(c.index)))
            << steps.join('\n').toStdString();
    }
}

TEST_F(ListSearchTest, ADatabaseWithoutTheSearchIndexesGetsThemAtOpen) {
    Engine& e = dm->OssiraConnection.engine();
    e.dropIndex("OsPatient", "UPLASTNAME");
    e.dropIndex("OsPatPreg", "UPSAMPLECODE");
    // The window goes before the data module whose list it shows. The engine behind e goes with
    // that module, so it is fetched anew after build().
    form.reset();
    dm.reset();
    build();
    Engine& reopened = dm->OssiraConnection.engine();
    for (const auto& [table, index] : {std::pair("OsPatient", "UPLASTNAME"), std::pair("OsPatPreg", "UPSAMPLECODE")}) {
        SCOPED_TRACE(index);
        const IndexDef* added = reopened.tableDef(table).index(index);
        ASSERT_NE(added, nullptr);
        EXPECT_TRUE(added->upperCase);
    }
    EXPECT_EQ(searched(kLastName, QStringLiteral("mü")), QStringList({"MÜLLER", "müller"}));
}

// Expects plain code point order with no language rules: Mueller and Muster come before MÜLLER,
// müller follows Straße, and Ölmann is last.
TEST_F(ListSearchTest, SortByLastNameListsEveryExaminationInOrder) {
    dm->RefreshPatientList(QStringLiteral("(None)"), {}, {}, {});
    QStringList all = names();
    ASSERT_EQ(all.size(), 8); // the fixture's two patients and the six above
    all.sort();
    for (const char* direction : {"", "DESC"}) {
        SCOPED_TRACE(direction);
        dm->RefreshPatientList(QStringLiteral("ORDER BY OsPatient.LastName %1").arg(QLatin1String(direction)),
                               QStringLiteral("OsPatient"), {}, {});
        QStringList expected = all;
        // An empty direction leaves the ascending order; "DESC" expects exactly its reverse.
        if (*direction)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
    }
}

} // namespace
} // namespace ossira5::test
