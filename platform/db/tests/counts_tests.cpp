// Row counts without scans: a table's count follows its own posts and deletes,
// writes elsewhere are noticed, and "more than n rows" asks for n + 1 at most.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/query.h"

#include <algorithm>
#include <functional>

using namespace dbtest;

namespace {

// Three tables over the same rows: two see everything, one only the Millers. A write through one
// of them thus tests what the others make of a change they did not do themselves. Set-up adds
// three Millers, P1 to P3, and one Smith, P4.
class CountTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        // A stopped base set-up returns here like a normal one, so it has to be asked before the
        // connection is used.
        if (setUpStopped())
            return;
        // Gives the steps a table whose writes must leave the patient counts as they are.
        TableDef other;
        other.name = "Other";
        other.columns = {{"Id", FieldType::AutoInc, 0}, {"Name", FieldType::FixedText, 10}};
        conn->createTable(other);
        all = std::make_unique<Table>(conn.get(), "all", "OsPatient");
        all->open();
        for (const char* code : {"P1", "P2", "P3"})
            addPatient(*all, "Miller", "Anna", {1990, 5, 1}, code);
        addPatient(*all, "Smith", "Beth", {1985, 1, 20}, "P4");
        millers = std::make_unique<Table>(conn.get(), "millers", "OsPatient");
        millers->setFilter("LastName = 'Miller'");
        millers->setFiltered(true);
        millers->open();
        second = std::make_unique<Table>(conn.get(), "second", "OsPatient");
        second->open();
    }
    // Asks the engine directly, past any count a Table keeps, and so serves as the yardstick. An
    // empty condition counts the whole table.
    int countWhere(const QString& where) {
        return conn->engine()
            .select("SELECT COUNT(*) FROM OsPatient" + (where.isEmpty() ? QString() : " WHERE " + where), {})
            .rows[0][0]
            .toInt();
    }
    std::unique_ptr<Table> all, millers, second;
};

TEST_P(CountTest, CountsFollowEveryWriteAsACountStatementSeesIt) {
    // The steps build on one another and cannot be reordered freely: P5, appended first, is
    // deleted by the later statement, and P6 is deleted by another dataset than the one that
    // appended it.
    const struct {
        const char* what;
        std::function<void()> write;
    } steps[] = {
        {"an append of the dataset", [&] { addPatient(*all, "Miller", "Cleo", {1991, 1, 1}, "P5"); }},
        {"an append outside a filter", [&] { addPatient(*millers, "Jones", "Dana", {1992, 2, 2}, "P6"); }},
        {"an edit that leaves the filter",
         [&] {
             // P1 is still a Miller here, so the filtered table finds it; after the post it no
             // longer belongs to the filter, and the filtered count drops by one while the full
             // count stays.
             ASSERT_TRUE(millers->locate("PatCode", "P1"));
             millers->edit();
             millers->field("LastName").setValue("Mills");
             millers->post();
         }},
        {"an edit that enters the filter",
         [&] {
             // Goes through the unfiltered table, because P4 is a Smith and the filtered one would
             // not find it.
             ASSERT_TRUE(all->locate("PatCode", "P4"));
             all->edit();
             all->field("LastName").setValue("Miller");
             all->post();
         }},
        {"an edit of another field", [&] {
             ASSERT_TRUE(millers->locate("PatCode", "P2"));
             millers->edit();
             millers->field("FirstName").setValue("Anne");
             millers->post();
         }},
        {"a delete within the filter",
         [&] {
             ASSERT_TRUE(millers->locate("PatCode", "P3"));
             millers->deleteRecord();
         }},
        {"an append of another dataset of the table", [&] { addPatient(*second, "Miller", "Eve", {1993, 3, 3}, "P7"); }},
        {"a delete of another dataset",
         [&] {
             ASSERT_TRUE(second->locate("PatCode", "P6"));
             second->deleteRecord();
         }},
        {"a statement", [&] { exec("DELETE FROM OsPatient WHERE PatCode = 'P5'"); }},
        {"a write of another table", [&] { exec("INSERT INTO Other (Name) VALUES ('x')"); }},
        {"an append rolled back",
         [&] {
             // The append raises the counts and the rollback takes the row back without any
             // delete, so a count that only adds up posts would stay one too high.
             conn->beginTransaction();
             addPatient(*all, "Miller", "Gone", {1994, 4, 4}, "P8");
             conn->rollback();
         }},
        {"a table emptied", [&] { second->emptyTable(); }},
        {"an append to the empty table", [&] { addPatient(*millers, "Miller", "Ida", {1995, 5, 5}, "P9"); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Counted before the write, so that the write has a count to keep up to date.
        (void)all->recordCount();
        (void)millers->recordCount();
        s.write();
        const int n = countWhere({}), m = countWhere("LastName = 'Miller'");
        EXPECT_EQ(all->recordCount(), n);
        EXPECT_EQ(millers->recordCount(), m);
        EXPECT_EQ(second->recordCount(), n);
        // Tries the limits on both sides of the filtered count. Once the table is emptied, m is 0
        // and m - 1 asks for more than -1 rows, which even no rows satisfy.
        for (int k : {0, 1, m - 1, m, m + 1}) {
            EXPECT_EQ(millers->hasMoreThan(k), m > k) << k;
            EXPECT_EQ(all->hasMoreThan(k), n > k) << k;
        }
    }
}

TEST_P(CountTest, MoreThanUnderARangeAndOnAQuery) {
    Table coded(conn.get(), "coded", "OsPatient");
    // A range applies to the leading fields of the order, so the order has to be by PatCode. Both
    // ends belong to it: P2 and P3 make two rows, more than 1 but not more than 2.
    coded.setIndexFieldNames("PatCode");
    coded.open();
    coded.setRange({"P2"}, {"P3"});
    EXPECT_TRUE(coded.hasMoreThan(1));
    EXPECT_FALSE(coded.hasMoreThan(2));
    // No row has this code, so the new range replaces the old one with an empty result.
    coded.setRange({"P9"}, {"P9"});
    EXPECT_FALSE(coded.hasMoreThan(0));

    Query q(conn.get(), "QryMillers");
    q.setSql("SELECT PatCode FROM OsPatient WHERE LastName = :name ORDER BY PatCode");
    q.setParam("name", "Miller");
    q.open();
    EXPECT_TRUE(q.hasMoreThan(2));
    EXPECT_FALSE(q.hasMoreThan(3));
    // The query is closed and opened again to run with the new parameter value.
    q.close();
    q.setParam("name", "Nobody");
    q.open();
    EXPECT_FALSE(q.hasMoreThan(0));
}

TEST_P(CountTest, PositionsFollowMovesJumpsAndWritesInEveryOrder) {
    addPatient(*all, "Adams", "Cora", {1991, 2, 3}, "P0");
    addPatient(*all, "Miller", "Dana", {1992, 4, 5}, "P5");
    // Adds a null to the order values. With P1 and P2 both Anna Miller, the orders by name also
    // hold ties, which only the row key can settle.
    exec("UPDATE OsPatient SET LastName = NULL WHERE PatCode = 'P3'");
    int added = 0;
    // The empty string sets no order fields, so the table's order without any is tested too.
    for (const char* order : {"", "LastName", "PatCode", "LastName;FirstName"}) {
        SCOPED_TRACE(order);
        Table t(conn.get(), "ordered", "OsPatient");
        t.setIndexFieldNames(QString::fromLatin1(order));
        t.open();
        // The rows in order, walked without asking for a position.
        auto walk = [&] {
            std::vector<qint64> keys;
            for (t.first(); !t.eof(); t.next())
                keys.push_back(t.bookmark().key);
            return keys;
        };
        std::vector<qint64> keys = walk();
        // Positions count from 1, hence the + 1 on the index. The lambda holds keys by reference
        // and so sees the list read again after the write.
        auto expectPosition = [&](const char* after) {
            const auto at = std::find(keys.begin(), keys.end(), t.bookmark().key);
            ASSERT_NE(at, keys.end()) << after;
            EXPECT_EQ(t.recNo(), static_cast<int>(at - keys.begin()) + 1) << after;
        };
        t.first();
        expectPosition("first");
        t.next();
        t.next();
        expectPosition("next");
        // From the third row to the fifth, then back to the second, so the position has to be
        // right across gaps in both directions.
        t.gotoBookmark({keys[4], true});
        expectPosition("a jump on");
        t.gotoBookmark({keys[1], true});
        expectPosition("a jump back");
        t.prior();
        expectPosition("prior");
        ASSERT_TRUE(t.locate("PatCode", "P4"));
        expectPosition("locate");
        t.last();
        expectPosition("last");
        t.prior();
        expectPosition("prior from the last");
        // A row added elsewhere before the current one moves it on.
        second->append();
        // Aaron sorts before Adams, and A1 to A4 before the P codes, so in the orders by name or
        // code the rows behind it move on by one. The counter keeps the codes distinct over the
        // four rounds.
        second->field("LastName").setValue("Aaron");
        second->field("PatCode").setValue(QStringLiteral("A%1").arg(++added));
        second->post();
        // The old list lacks the new row, so it is read again before positions are compared.
        keys = walk();
        t.gotoBookmark({keys[3], true});
        expectPosition("after a write elsewhere");
        t.next();
        expectPosition("next after the write");
    }
}

// The TEST_P cases run only through this instantiation, so what they expect has to hold on both
// engines.
INSTANTIATE_ON_BOTH_ENGINES(CountTest);

} // namespace
