// A query reads its rows page by page as the cursor goes: walks, counts,
// locates and bookmarks over several pages, and what the database may do
// while a query is read only in part.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/pgengine.h"
#include "db/query.h"
#include "db/rowstream.h"

using namespace dbtest;

namespace {

constexpr int kRows = 1000; // some pages of a query

class QueryStreamTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        TableDef d;
        d.name = "Items";
        d.columns = {{"Id", FieldType::Integer, 0}, {"Name", FieldType::FixedText, 12}};
        conn->createTable(d);
        Query fill(conn.get(), "QryFill");
        fill.setSql("INSERT INTO Items (Id, Name) VALUES (:id, :name)");
        conn->inTransaction([&] {
            for (int i = 1; i <= kRows; ++i) {
                fill.setParam("id", i);
                fill.setParam("name", QStringLiteral("N%1").arg(i, 4, 10, QLatin1Char('0')));
                fill.execSql();
            }
        });
        q.setSql("SELECT Id, Name, Id * 2 AS Twice FROM Items ORDER BY Id");
    }
    // The ids from the current row to the end.
    QList<int> rest() {
        QList<int> ids;
        for (; !q.eof(); q.next())
            ids << q["Id"].asInteger();
        return ids;
    }
    static QList<int> range(int from, int to) {
        QList<int> ids;
        for (int i = from; i <= to; ++i)
            ids << i;
        return ids;
    }
    Query q{nullptr, "QryItems"};
};

TEST_P(QueryStreamTest, NavigationCountAndBookmarksSpanEveryPage) {
    q.setConnection(conn.get());
    q.open();
    EXPECT_FALSE(q.recordCountKnown());
    EXPECT_EQ(q["Id"].asInteger(), 1);
    EXPECT_EQ(q["Twice"].value().metaType().id(), QMetaType::Int); // typed from the rows read first
    for (int i = 1; i < 600; ++i)
        q.next();
    EXPECT_EQ(q["Id"].asInteger(), 600);
    EXPECT_EQ(q.recNo(), 600);
    const Bookmark at600 = q.bookmark();
    q.prior();
    EXPECT_EQ(q["Id"].asInteger(), 599);
    EXPECT_EQ(rest(), range(599, kRows));
    EXPECT_TRUE(q.eof());
    q.gotoBookmark(at600);
    EXPECT_EQ(q["Name"].asString(), "N0600");
    EXPECT_EQ(q.recordCount(), kRows);
    EXPECT_TRUE(q.recordCountKnown());
    q.first();
    q.last();
    EXPECT_EQ(q["Id"].asInteger(), kRows);
    EXPECT_EQ(q.recNo(), kRows);
    // Reopened, the last row is found without walking.
    q.close();
    q.open();
    q.last();
    EXPECT_EQ(q["Id"].asInteger(), kRows);
    q.first();
    EXPECT_EQ(rest(), range(1, kRows));
}

// A stream gives every row once, in order, whatever it is asked for around
// its first page; one read to its end while another is open leaves the
// other readable.
TEST_P(QueryStreamTest, AStreamGivesEveryRowOnceWhateverStepsItIsReadIn) {
    const struct {
        int rows, skip, step;
    } cases[] = {{0, 0, 256},   {1, 0, 256},   {255, 0, 256}, {256, 0, 256}, {257, 0, 256},
                 {600, 0, 100}, {600, 250, 10}, {600, 300, 1000}, {256, 256, 5}, {10, 20, 3}};
    const QString sql = QStringLiteral("SELECT Id FROM Items WHERE Id <= ? ORDER BY Id");
    const auto readRest = [](RowStream& s, int step) {
        QList<int> ids;
        std::vector<QVariantList> rows;
        for (int calls = 0; calls < 1000 && s.fetch(step, rows); ++calls) {
        }
        for (const auto& r : rows)
            ids << r.at(0).toInt();
        return ids;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.skip << " skipped, read " << c.step << " at a time");
        auto s = conn->engine().selectStream(sql, {c.rows});
        EXPECT_EQ(s->columns(), QStringList{"Id"});
        const int skipped = std::min(c.skip, c.rows);
        EXPECT_EQ(s->skip(c.skip), skipped);
        EXPECT_EQ(readRest(*s, c.step), range(skipped + 1, c.rows));
    }
    auto longer = conn->engine().selectStream(sql, {kRows});
    std::vector<QVariantList> first;
    longer->fetch(10, first);
    auto shorter = conn->engine().selectStream(sql, {5});
    EXPECT_EQ(readRest(*shorter, 256), range(1, 5));
    shorter.reset();
    EXPECT_EQ(readRest(*longer, 300), range(11, kRows));
    q.setConnection(conn.get()); // and the connection goes on after them
    q.open();
    EXPECT_EQ(q.recordCount(), kRows);
}

// A read of numbers gives each cell as fetch gives it: the integers and
// floating point values as doubles, every other cell (no value, a text) in
// its place among the others; in pages of any size, and read on after the
// engine put the statement aside for a change of the schema.
TEST_P(QueryStreamTest, NumbersComeAsFetchGivesTheirCellsWhateverStepsTheyAreReadIn) {
    const QString sql = QStringLiteral(
        "SELECT Id, Name, Id * 0.25 AS Quarter, CASE WHEN Id % 7 = 0 THEN NULL ELSE -Id END AS Sparse "
        "FROM Items WHERE Id <= ? ORDER BY Id");
    const std::vector<int> columns{3, 0, 2, 1}; // in any order
    std::vector<QVariantList> expected;
    {
        auto all = conn->engine().selectStream(sql, {kRows});
        while (all->fetch(333, expected)) {
        }
    }
    ASSERT_EQ(expected.size(), size_t(kRows));
    const struct {
        int rows, step;
        bool schemaChanged; // after the first step
    } cases[] = {{0, 100, false}, {1, 100, false}, {256, 256, false}, {257, 256, false},
                 {600, 7, false},  {kRows, 4096, false}, {600, 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows read " << c.step << " at a time"
                                        << (c.schemaChanged ? ", the schema changed" : ""));
        auto s = conn->engine().selectStream(sql, {c.rows});
        std::vector<double> numbers;
        RowStream::OtherCells others;
        for (int calls = 0; calls < 1000; ++calls) {
            const bool more = s->fetchNumbers(c.step, columns, numbers, others);
            if (calls == 0 && c.schemaChanged) {
                exec("CREATE TABLE Scratch (A INTEGER)");
                exec("DROP TABLE Scratch");
            }
            if (!more)
                break;
        }
        ASSERT_EQ(numbers.size(), size_t(c.rows) * columns.size());
        size_t other = 0;
        for (size_t at = 0; at < numbers.size(); ++at) {
            const QVariant& cell = expected[at / columns.size()][columns[at % columns.size()]];
            const bool number = cell.metaType().id() == QMetaType::LongLong || cell.metaType().id() == QMetaType::Int ||
                                cell.metaType().id() == QMetaType::Double;
            if (number) {
                ASSERT_EQ(numbers[at], cell.toDouble()) << "cell " << at;
                continue;
            }
            ASSERT_LT(other, others.size());
            EXPECT_EQ(others[other].first, at);
            EXPECT_EQ(others[other].second, cell) << "cell " << at;
            EXPECT_EQ(numbers[at], 0.0);
            ++other;
        }
        EXPECT_EQ(other, others.size());
    }
}

TEST_P(QueryStreamTest, LocateLookupAndFilterReadOnAsFarAsNeeded) {
    q.setConnection(conn.get());
    q.open();
    const struct {
        int id;
        bool found;
    } cases[] = {{3, true}, {700, true}, {kRows, true}, {kRows + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(q.lookup("Id", {c.id}, "Name").toString(),
                  c.found ? QStringLiteral("N%1").arg(c.id, 4, 10, QLatin1Char('0')) : QString());
        q.close(); // each case from a query read only in part
        q.open();
        EXPECT_EQ(q.locate("Name", QStringLiteral("N%1").arg(c.id, 4, 10, QLatin1Char('0'))), c.found);
        if (c.found) {
            EXPECT_EQ(q["Id"].asInteger(), c.id);
        }
        q.close();
        q.open();
    }
    q.setFilter("Id > 990");
    q.setFiltered(true);
    EXPECT_EQ(q.recordCount(), 10);
    q.first();
    EXPECT_EQ(rest(), range(991, kRows));
}

TEST_P(QueryStreamTest, ADatabaseChangedWhileAQueryIsReadInPartKeepsTheRowsInOrder) {
    q.setConnection(conn.get());
    auto other = newConnection();
    other->connect();
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"rows written on the same connection", [&] { exec("UPDATE Items SET Name = 'changed' WHERE Id > 900"); }},
        {"rows written on another connection",
         [&] {
             Query x(other.get(), "QryOther");
             x.setSql("INSERT INTO Items (Id, Name) VALUES (5000, 'other')");
             x.execSql();
         }},
        {"a table made and dropped", [&] { exec("CREATE TABLE Scratch (A INTEGER)"); exec("DROP TABLE Scratch"); }},
        {"a transaction rolled back",
         [&] {
             conn->beginTransaction();
             exec("DELETE FROM Items WHERE Id < 100");
             conn->rollback();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        q.close();
        q.open();
        for (int i = 1; i < 300; ++i)
            q.next();
        ASSERT_EQ(q["Id"].asInteger(), 300);
        c.change();
        q.next();
        QList<int> ids = rest();
        ids.removeAll(5000); // whether a row written meanwhile shows is open
        EXPECT_EQ(ids, range(301, kRows));
    }
}

TEST_P(QueryStreamTest, ATableDroppedUnderAQueryReadInPartIsAnErrorOfTheRead) {
    q.setConnection(conn.get());
    q.open();
    for (int i = 1; i < 300; ++i)
        q.next();
    exec("DROP TABLE Items");
    try {
        rest();
        if (!onServer()) // the server engine has every row already
            ADD_FAILURE() << "reading on after the table was dropped did not fail";
    } catch (const DbError& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("QryItems")) << e.what();
    }
    q.close();
}

// Every row of the query from the current one on, all columns.
QList<QVariantList> rowsOf(Query& q) {
    QList<QVariantList> out;
    for (; !q.eof(); q.next()) {
        QVariantList r;
        for (const auto& f : q.fields())
            r << f->value();
        out << r;
    }
    return out;
}

TEST_P(QueryStreamTest, AForwardOnlyQueryGivesTheRowsOfABufferedOne) {
    q.setConnection(conn.get());
    q.open();
    const QList<QVariantList> buffered = rowsOf(q);
    q.close();
    q.setForwardOnly(true);
    q.open();
    EXPECT_EQ(q.recordCount(), kRows); // counted, not read
    EXPECT_TRUE(q.hasMoreThan(kRows - 1));
    EXPECT_FALSE(q.hasMoreThan(kRows));
    const QList<QVariantList> forward = rowsOf(q);
    ASSERT_EQ(forward.size(), kRows);
    EXPECT_EQ(forward, buffered);
    // First runs the statement again; moving back is refused.
    q.first();
    EXPECT_EQ(q["Id"].asInteger(), 1);
    q.next();
    try {
        q.prior();
        ADD_FAILURE() << "a forward-only query moved back";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrBadState);
    }
    EXPECT_TRUE(q.locate("Name", "N0700"));
    EXPECT_EQ(q["Id"].asInteger(), 700);
    q.last();
    EXPECT_EQ(q["Id"].asInteger(), kRows);
    EXPECT_EQ(q.lookup("Id", {5}, "Name").toString(), "N0005");
    EXPECT_THROW(q.setForwardOnly(false), DbError); // not while open
    q.close();
}

// A forward-only query read to its end gives the rows of a buffered one, in
// order, each once, and on a server in fewer, larger pages; what it refuses
// it refuses as any forward-only query.
TEST_P(QueryStreamTest, AQueryReadToItsEndGivesTheRowsOfABufferedOneInFewerExchanges) {
    q.setConnection(conn.get());
    q.open();
    const QList<QVariantList> buffered = rowsOf(q);
    q.close();
    auto* server = dynamic_cast<PgEngine*>(&conn->engine());
    const auto readForwardOnly = [&](bool toTheEnd, quint64* trips) {
        Query f(conn.get(), "QryForward");
        f.setForwardOnly(true);
        f.setReadToTheEnd(toTheEnd);
        f.setSql(q.sql());
        const quint64 before = server ? server->roundTrips() : 0;
        f.open();
        const QList<QVariantList> rows = rowsOf(f);
        *trips = server ? server->roundTrips() - before : 0;
        EXPECT_THROW(f.setReadToTheEnd(false), DbError); // not while open
        f.first(); // runs the statement again
        EXPECT_EQ(f["Id"].asInteger(), 1);
        f.next();
        EXPECT_THROW(f.prior(), DbError);
        return rows;
    };
    quint64 pageTrips = 0, endTrips = 0;
    const QList<QVariantList> byPages = readForwardOnly(false, &pageTrips);
    const QList<QVariantList> toTheEnd = readForwardOnly(true, &endTrips);
    ASSERT_EQ(toTheEnd.size(), kRows);
    EXPECT_EQ(toTheEnd, buffered);
    EXPECT_EQ(byPages, buffered);
    if (server) {
        EXPECT_LT(endTrips, pageTrips);
    }
}

TEST_P(QueryStreamTest, ABufferedQueryMovesBackAndAheadOverManyRows) {
    // Many pages of rows: bookmarks, last, prior and locate across them.
    constexpr int kMany = 10000;
    conn->inTransaction([&] {
        Query fill(conn.get(), "QryFill");
        fill.setSql("INSERT INTO Items (Id, Name) VALUES (:id, :name)");
        for (int i = kRows + 1; i <= kMany; ++i) {
            fill.setParam("id", i);
            fill.setParam("name", QStringLiteral("N%1").arg(i, 4, 10, QLatin1Char('0')));
            fill.execSql();
        }
    });
    q.setConnection(conn.get());
    q.open();
    EXPECT_EQ(q.recordCount(), kMany);
    const Bookmark at50 = [&] {
        for (int i = 1; i < 50; ++i)
            q.next();
        return q.bookmark();
    }();
    for (int i = 50; i < 9000; ++i)
        q.next();
    ASSERT_EQ(q["Id"].asInteger(), 9000);
    q.gotoBookmark(at50);
    EXPECT_EQ(q["Id"].asInteger(), 50);
    q.last();
    EXPECT_EQ(q["Id"].asInteger(), kMany);
    QList<int> back;
    for (; !q.bof(); q.prior())
        back.prepend(q["Id"].asInteger());
    EXPECT_EQ(back, range(1, kMany));
    EXPECT_TRUE(q.locate("Name", "N9999"));
    EXPECT_EQ(q.recNo(), 9999);
}

INSTANTIATE_ON_BOTH_ENGINES(QueryStreamTest);

// A statement read by pages of its driving table's order (as the patient
// list is) over many pages: a walk from the top goes on, once it has read
// many pages, by one read of the statement itself where the engine has one
// (the server); either way it gives the statement's rows, each once and in
// order, also when a driving row has no row of the statement or two of it
// far down the order, and when another connection writes during the walk.
class LongWalkTest : public DbFixture {
protected:
    static constexpr int kRows = 16500; // 65 pages: the walk reads more than the pages kept
    // A commit anywhere on the server ends a walk's one read (what was read
    // is read again after a write): on a server where nothing else commits.
    bool ownServer() const override { return true; }
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        TableDef items;
        items.name = "Items";
        items.columns = {{"Id", FieldType::Integer, 0}, {"Grp", FieldType::Integer, 0}};
        conn->createTable(items);
        TableDef tags;
        tags.name = "Tags";
        tags.columns = {{"ItemId", FieldType::Integer, 0}, {"Note", FieldType::FixedText, 12}};
        conn->createTable(tags);
        Query item(conn.get(), "QryFillItems"), tag(conn.get(), "QryFillTags");
        item.setSql("INSERT INTO Items (Id, Grp) VALUES (:id, :grp)");
        tag.setSql("INSERT INTO Tags (ItemId, Note) VALUES (:id, :note)");
        conn->inTransaction([&] {
            for (int i = 1; i <= kRows; ++i) {
                item.setParam("id", i);
                // Equal values across the page boundaries; some rows without one.
                item.setParam("grp", i % 97 == 0 ? QVariant() : QVariant(i / 7));
                item.execSql();
                tag.setParam("id", i);
                tag.setParam("note", QStringLiteral("T%1").arg(i));
                tag.execSql();
            }
        });
        // Descending, as the list's newest first, with rows without a value.
        const QString select = "SELECT Items.Id, Items.Grp, Tags.Note";
        const QString order = "ORDER BY Items.Grp DESC, Items.Id DESC, Tags.Note";
        const auto pageSql = [&](const char* keyOrder, bool positions = false) {
            return select + (positions ? ", PageKeys.PagePos" : "") + " FROM (SELECT Id AS PageKey" +
                   (positions ? QStringLiteral(", ROW_NUMBER() OVER (ORDER BY %1) - 1 AS PagePos").arg(keyOrder)
                              : QString()) +
                   " FROM Items ORDER BY " + keyOrder +
                   " LIMIT :pageRows OFFSET :pageOffset) AS PageKeys CROSS JOIN Items CROSS JOIN Tags "
                   "WHERE Items.Id = PageKeys.PageKey AND Tags.ItemId = Items.Id " + order;
        };
        q.setSql(select + " FROM Items CROSS JOIN Tags WHERE Tags.ItemId = Items.Id " + order);
        Query::PagedOrder paging;
        paging.pageSql = pageSql("Grp DESC, Id DESC");
        paging.pageFromEndSql = pageSql("Grp, Id");
        paging.countSql = "SELECT COUNT(*) FROM Items";
        paging.walkSql = pageSql("Grp DESC, Id DESC", true);
        q.setPagedOrder(paging);
        q.setConnection(conn.get());
    }
    // Every row of the statement as it runs, not by pages: "id/note".
    QStringList statementRows() {
        Query plain(conn.get(), "QryPlain");
        plain.setSql(q.sql());
        plain.open();
        QStringList out;
        for (; !plain.eof(); plain.next())
            out << plain["Id"].asString() + "/" + plain["Note"].asString();
        return out;
    }
    QStringList walk() {
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q["Id"].asString() + "/" + q["Note"].asString();
        return out;
    }
    Query q{nullptr, "QryLong"};
};

TEST_P(LongWalkTest, AWalkGivesEveryRowOnceInOrderHoweverItIsRead) {
    const struct {
        const char* what;
        const char* change;
    } cases[] = {
        {"one row a driving row", nullptr},
        // Near the top of the order (before the walk goes on by one read) and
        // in the walk before the pages kept at its end.
        {"driving rows without their row", "DELETE FROM Tags WHERE ItemId IN (16400, 6200)"},
        {"a driving row with two", "INSERT INTO Tags (ItemId, Note) VALUES (500, 'second')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change)
            exec(c.change);
        q.close();
        q.open();
        ASSERT_TRUE(q.readsByPages());
        const QStringList statement = statementRows();
        const QStringList rows = walk();
        EXPECT_EQ(rows, statement);
        EXPECT_EQ(q.pagesOfLongWalks() > 5, onServer()) << q.pagesOfLongWalks() << " pages of the walk";
        if (!c.change) { // a line read by the walk stands where the index puts it
            q.moveToRecNo(14000);
            EXPECT_EQ(q["Id"].asString() + "/" + q["Note"].asString(), statement[13999]);
        }
        // Back from the end, over the pages the walk read and on by the index.
        QStringList back;
        for (q.last(); !q.bof(); q.prior())
            back.prepend(q["Id"].asString() + "/" + q["Note"].asString());
        EXPECT_EQ(back, rows);
    }
}

// A write of another connection during the walk, beyond the pages it has
// read ahead: the rows after it are the rows as they are then, each once and
// in order.
TEST_P(LongWalkTest, AnotherConnectionsWriteDuringTheWalkLeavesEveryRowOnce) {
    const QStringList ids = [&] {
        QStringList out;
        for (const QString& row : statementRows())
            out << row.section('/', 0, 0);
        return out;
    }();
    q.open();
    constexpr int kWalked = 40 * 256;
    for (int i = 0; i < kWalked; ++i)
        q.next();
    ASSERT_EQ(q["Id"].asString(), ids[kWalked]);
    if (onServer()) {
        EXPECT_GT(q.pagesOfLongWalks(), 0);
    }
    const QString near = ids[kWalked + 10 * 256], atEnd = ids[kRows - 2];
    auto other = newConnection();
    other->connect();
    Query x(other.get(), "QryOther");
    x.setSql(QStringLiteral("DELETE FROM Items WHERE Id IN (%1, %2)").arg(near, atEnd));
    x.execSql();
    QStringList after;
    for (q.next(); !q.eof(); q.next())
        after << q["Id"].asString();
    QStringList want = ids.mid(kWalked + 1);
    want.removeAll(near);
    want.removeAll(atEnd);
    int same = 0;
    while (same < std::min(after.size(), want.size()) && after[same] == want[same])
        ++same;
    EXPECT_EQ(after, want) << "the first " << same << " alike, then " << after.mid(same, 3).join(' ').toStdString()
                           << " for " << want.mid(same, 3).join(' ').toStdString() << "; deleted " << near.toStdString()
                           << ", " << atEnd.toStdString();
}

INSTANTIATE_ON_BOTH_ENGINES(LongWalkTest);

} // namespace
