// The list's search and sort on last names beyond ASCII: the prefix matches
// in any letter case, and the sorts keep every examination.
#include "mainformfixture.h"

#include "db/query.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <tuple>

namespace ossira5::test {
namespace {

using namespace platform::db;

constexpr int kLastName = 3;

class ListSearchTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        if (HasFatalFailure())
            return;
        int pat = 10;
        for (const char* last : {"MÜLLER", "müller", "Mueller", "Muster", "Straße", "Ölmann"}) {
            ++pat;
            exec("INSERT INTO OsPatient (Pat_ID, LastName) VALUES (:p, :n)", {{"p", pat}, {"n", QString::fromUtf8(last)}});
            exec("INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID) VALUES (:p, :g)", {{"p", pat}, {"g", pat + 100}});
            for (const char* child : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
                exec(QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(child)),
                     {{"p", pat}, {"g", pat + 100}});
        }
        // The search column is found by the item's translated text, so the
        // descriptions differ.
        searchListColumns(false);
        build();
        form->PageControl1->setCurrentIndex(0);
    }
    QStringList names() { return listLastNames(); }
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
        form->Edit1->setText(QString::fromUtf8(c.text));
        QApplication::processEvents();
        QStringList got = names();
        got.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(got, expected);
    }
}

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
        if (*direction)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
    }
}

} // namespace
} // namespace ossira5::test
