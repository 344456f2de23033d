// The counts of a table's rows by stretches of a column's values that the
// server keeps as rows are written (Engine::keptValueCounts), and a query read
// by pages of its order with them: exact for the table as the reading
// connection sees it, whatever this and other connections, and other
// workstations in processes of their own, write meanwhile.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/engine.h"
#include "db/query.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <cstdio>
#include <functional>

using namespace dbtest;

namespace {

TableDef visitsDef() {
    TableDef visits;
    visits.name = "Visits";
    visits.columns = {{"VisitId", FieldType::AutoInc, 0},
                      {"Day", FieldType::Date, 0},
                      {"Name", FieldType::FixedText, 30},
                      {"Grp", FieldType::Integer, 0},
                      {"Score", FieldType::Double, 0}};
    visits.indexes = {{"DAY", {"Day"}}, {"NAME", {"Name"}}, {"GRP", {"Grp"}}};
    return visits;
}

void execOn(Connection& c, const QString& sql, const QVariantList& params = {}) {
    c.engine().execute(sql, params);
}

// A table of visits: a day (every third one over about six years, every
// 50th visit without one), a name (runs of 20, a few without one) and a
// group (runs of 100).
class KeptCountsTest : public DbFixture {
protected:
    static constexpr int kRows = 3000;
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        conn->createTable(visitsDef());
        fill(*conn, 1, kRows);
    }
    // Visits from..to in one transaction (the server sends them as statements of several rows).
    // (In the connection's transaction when one is open.)
    static void fill(Connection& c, int from, int to) {
        Table t(&c, "fill", "Visits");
        t.open();
        const auto append = [&] {
            for (int i = from; i <= to; ++i) {
                t.append();
                t["Day"].setValue(i % 50 == 0 ? QVariant() : QVariant(QDate(2018, 1, 1).addDays(3 * (i % 730))));
                t["Name"].setValue(i % 97 == 0 ? QVariant() : QVariant(QStringLiteral("N%1").arg(i / 20, 3, 10, QChar('0'))));
                t["Grp"].setValue(i / 100);
                t["Score"].setValue(i * 0.5);
                t.post();
            }
        };
        if (c.inTransaction())
            append();
        else
            c.inTransaction(append);
    }
    qint64 number(const QString& sql, const QVariantList& params = {}) {
        return conn->engine().select(sql, params).rows.at(0).value(0).toLongLong();
    }
    QVariant valueOf(const QString& sql, FieldType type) {
        const std::vector<FieldType> types{type};
        return conn->engine().select(sql, {}, &types).rows.at(0).value(0);
    }
    // The counts kept of `column` against the table as this connection sees
    // it now: the rows before each stretch's first value and those of the
    // value itself, the rows without a value, the least and greatest values.
    void expectExact(const QString& column, FieldType type) {
        SCOPED_TRACE(column.toStdString());
        const auto counts = conn->engine().keptValueCounts("Visits", column, {});
        ASSERT_TRUE(counts.has_value());
        qint64 before = 0;
        for (const Engine::ValueStretch& s : counts->stretches) {
            ASSERT_GT(s.rows, 0) << s.start.toString().toStdString();
            ASSERT_EQ(before, number("SELECT COUNT(*) FROM Visits WHERE " + column + " < ?", {s.start}))
                << s.start.toString().toStdString();
            ASSERT_EQ(s.rowsAtStart, number("SELECT COUNT(*) FROM Visits WHERE " + column + " = ?", {s.start}))
                << s.start.toString().toStdString();
            before += s.rows;
        }
        EXPECT_EQ(before, number("SELECT COUNT(*) FROM Visits WHERE " + column + " IS NOT NULL"));
        EXPECT_EQ(counts->nulls, number("SELECT COUNT(*) FROM Visits WHERE " + column + " IS NULL"));
        EXPECT_EQ(counts->least, valueOf("SELECT MIN(" + column + ") FROM Visits", type));
        EXPECT_EQ(counts->greatest, valueOf("SELECT MAX(" + column + ") FROM Visits", type));
    }
    void expectAllExact() {
        expectExact("Day", FieldType::Date);
        expectExact("Name", FieldType::FixedText);
        expectExact("Grp", FieldType::Integer);
    }
    // The rows of the counts of the table as they are stored (changes not summed up yet included).
    qint64 storedCountRows() {
        return number("SELECT COUNT(*) FROM layer_value_counts WHERE tablename = 'visits'");
    }
};

TEST_P(KeptCountsTest, TheCountsAreThoseOfTheTableWhateverAnotherConnectionWrites) {
    if (!onServer()) {
        // The local engine keeps none: its lists count over their indexes.
        EXPECT_FALSE(conn->engine().keptValueCounts("Visits", "Day", {}).has_value());
        return;
    }
    expectAllExact();
    auto other = newConnection();
    other->connect();
    const QDate monday(2030, 1, 7), tuesday(2030, 1, 8);
    const struct {
        const char* what;
        std::function<void()> write;
    } writes[] = {
        {"rows appended in one transaction", [&] { fill(*other, kRows + 1, kRows + 700); }},
        {"days moved to a Monday of another week", [&] { execOn(*other, "UPDATE Visits SET Day = ? WHERE VisitId % 7 = 0", {monday}); }},
        {"days moved off their Monday within its week", [&] { execOn(*other, "UPDATE Visits SET Day = ? WHERE VisitId % 21 = 0", {tuesday}); }},
        {"values taken away and given", [&] {
             execOn(*other, "UPDATE Visits SET Day = NULL, Name = NULL WHERE VisitId % 13 = 0");
             execOn(*other, "UPDATE Visits SET Day = ?, Name = 'Zed' WHERE Day IS NULL AND VisitId % 2 = 0", {QDate(2019, 5, 5)});
         }},
        {"groups moved to other stretches", [&] { execOn(*other, "UPDATE Visits SET Grp = Grp + 5000 WHERE Grp % 3 = 0"); }},
        {"a column not counted", [&] { execOn(*other, "UPDATE Visits SET Score = 1"); }},
        {"rows deleted", [&] { execOn(*other, "DELETE FROM Visits WHERE Grp = 7 OR Name = 'N040'"); }},
        {"a transaction rolled back", [&] {
             other->beginTransaction();
             execOn(*other, "DELETE FROM Visits WHERE Grp = 8");
             execOn(*other, "UPDATE Visits SET Day = ? WHERE Grp = 9", {monday});
             other->rollback();
         }},
        {"every row deleted, then rows appended again", [&] {
             execOn(*other, "DELETE FROM Visits");
             fill(*other, 1, 300);
         }},
        {"the table truncated, then rows appended again", [&] {
             other->engine().executeScript(QStringLiteral("TRUNCATE visits"));
             fill(*other, 1, 200);
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        w.write();
        expectAllExact();
    }
    // Another connection's writes not committed yet are not counted here.
    const auto before = conn->engine().keptValueCounts("Visits", "Grp", {});
    ASSERT_TRUE(before.has_value());
    other->beginTransaction();
    fill(*other, 1000, 1099);
    execOn(*other, "DELETE FROM Visits WHERE VisitId < 50");
    const auto during = conn->engine().keptValueCounts("Visits", "Grp", {});
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(during->stretches.size(), before->stretches.size());
    for (size_t i = 0; i < before->stretches.size() && i < during->stretches.size(); ++i)
        EXPECT_EQ(during->stretches[i].rows, before->stretches[i].rows) << i;
    other->commit();
    expectAllExact();
}

// This connection's own writes inside its transaction are counted for it at
// once; the rows the caller leaves out are not counted.
TEST_P(KeptCountsTest, OwnWritesInTheTransactionCountAndRowsLeftOutDoNot) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    expectAllExact();
    conn->beginTransaction();
    execOn(*conn, "UPDATE Visits SET Day = ? WHERE VisitId % 5 = 0", {QDate(2031, 3, 3)});
    execOn(*conn, "DELETE FROM Visits WHERE VisitId % 11 = 0");
    expectAllExact();
    conn->commit();
    const auto all = conn->engine().keptValueCounts("Visits", "Day", {});
    const auto some = conn->engine().keptValueCounts("Visits", "Day", "Visits.Grp IN (3, 4) OR Visits.VisitId = 2");
    ASSERT_TRUE(all && some);
    qint64 allRows = all->nulls, someRows = some->nulls;
    for (const auto& s : all->stretches)
        allRows += s.rows;
    for (const auto& s : some->stretches)
        someRows += s.rows;
    EXPECT_EQ(allRows - someRows, number("SELECT COUNT(*) FROM Visits WHERE Grp IN (3, 4) OR VisitId = 2"));
    EXPECT_EQ(some->least, valueOf("SELECT MIN(Day) FROM Visits WHERE NOT (Grp IN (3, 4) OR VisitId = 2)", FieldType::Date));
}

// Each counted write adds rows of its changes; every 256th of the database
// sums the table's up, and the counts stay exact through it.
TEST_P(KeptCountsTest, TheStoredChangesAreSummedUpAsTheyGrow) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    expectAllExact();
    auto other = newConnection();
    other->connect();
    Table t(other.get(), "one by one", "Visits");
    t.open();
    for (int i = 0; i < 600; ++i) { // each an insert of its own, three rows of changes each
        t.append();
        t["Day"].setValue(QDate(2021, 1, 1).addDays(i));
        t["Name"].setValue(QStringLiteral("M%1").arg(i));
        t["Grp"].setValue(i);
        t.post();
    }
    EXPECT_LT(storedCountRows(), 600 * 3);
    expectAllExact();
}

// What keeps the counts of a table that went, or was switched off, is set up
// again when the counts are next read; the writes made meanwhile are counted.
TEST_P(KeptCountsTest, ATriggerDroppedOrDisabledIsSetUpAgainWithTheWritesMeanwhile) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    expectAllExact();
    auto other = newConnection();
    other->connect();
    other->engine().executeScript(QStringLiteral("DROP TRIGGER layer_counts_insert ON visits"));
    fill(*other, kRows + 1, kRows + 300);
    expectAllExact();
    other->engine().executeScript(QStringLiteral("ALTER TABLE visits DISABLE TRIGGER layer_counts_delete"));
    execOn(*other, "DELETE FROM Visits WHERE Grp = 2");
    expectAllExact();
    // A column of another kind is not counted.
    EXPECT_FALSE(conn->engine().keptValueCounts("Visits", "Score", {}).has_value());
}

// While another workstation writes the table in a transaction that stays open,
// the counting cannot be set up: the list counts over the index as before, and
// the next session sets it up.
TEST_P(KeptCountsTest, ATableWrittenAllTheWhileIsCountedOverItsIndex) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    auto other = newConnection();
    other->connect();
    other->beginTransaction();
    execOn(*other, "UPDATE Visits SET Score = 2 WHERE VisitId = 1");
    auto late = newConnection();
    late->connect();
    // Grp was set up with the fixture's reads? Not yet: the first ask sets it up.
    EXPECT_FALSE(late->engine().keptValueCounts("Visits", "Grp", {}).has_value());
    other->commit();
    EXPECT_FALSE(late->engine().keptValueCounts("Visits", "Grp", {}).has_value()) << "asked once a session";
    expectExact("Grp", FieldType::Integer);
}

// A database laid out by an earlier version has no tables of the counts and
// carries the earlier version of the server functions: the next start
// installs them, and the counts are set up with the rows written by another
// connection meanwhile. Tables of the counts dropped by hand under running
// sessions leave the lists counting over their indexes (no error), and the
// writes go on.
TEST_P(KeptCountsTest, ADatabaseOfAnEarlierVersionGetsTheCountsAtItsNextStart) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    expectExact("Grp", FieldType::Integer); // set up, triggers in place
    conn->engine().executeScript(QStringLiteral(
        "DROP TRIGGER layer_counts_insert ON visits; DROP TRIGGER layer_counts_delete ON visits; "
        "DROP TRIGGER layer_counts_update ON visits; DROP TRIGGER layer_counts_truncate ON visits; "
        "DROP FUNCTION layer_counts_visits(); DROP TABLE layer_value_counts; DROP TABLE layer_value_counted; "
        "DROP SEQUENCE layer_value_counts_writes; "
        "COMMENT ON FUNCTION parse_stored_datetime(text) IS 'platform/db server functions 2'"));
    auto other = newConnection();
    other->connect(); // the next start
    execOn(*other, "DELETE FROM Visits WHERE Grp = 3");
    fill(*other, kRows + 1, kRows + 50);
    conn->disconnect();
    conn->connect();
    expectAllExact();
    execOn(*other, "UPDATE Visits SET Day = ? WHERE Grp = 5", {QDate(2030, 1, 7)});
    expectAllExact();

    conn->engine().executeScript(QStringLiteral("DROP TABLE layer_value_counts"));
    EXPECT_FALSE(other->engine().keptValueCounts("Visits", "Day", {}).has_value());
    execOn(*other, "DELETE FROM Visits WHERE Grp = 4");
    fill(*other, kRows + 51, kRows + 60);
    auto late = newConnection();
    late->connect();
    EXPECT_FALSE(late->engine().keptValueCounts("Visits", "Name", {}).has_value());
    EXPECT_EQ(number("SELECT COUNT(*) FROM Visits"), kRows - 200 + 60);
}

INSTANTIATE_ON_BOTH_ENGINES(KeptCountsTest);

// ---- Workstations in processes of their own ----

constexpr const char* kWorkstationServer = "OSSIRA_KEPT_COUNTS_SERVER"; // libpq connection string
constexpr const char* kWorkstationNumber = "OSSIRA_KEPT_COUNTS_WORKSTATION";

// Run as a child process: a workstation that writes visits of its own (those
// whose key is of its parity) in 120 transactions, every fifth rolled back.
TEST(KeptCountsWorkstation, WritesVisits) {
    const QByteArray server = qgetenv(kWorkstationServer);
    if (server.isEmpty())
        GTEST_SKIP() << "run by KeptCountsTest.WorkstationsWritingTogetherLeaveTheCountsExact";
    const int me = qEnvironmentVariableIntValue(kWorkstationNumber);
    Connection c(QStringLiteral("workstation"));
    c.setServer(ServerSettings::fromConnectionString(server));
    c.connect();
    Table t(&c, "visits", "Visits");
    t.open();
    for (int round = 0; round < 120; ++round) {
        c.beginTransaction();
        for (int k = 0; k < 3; ++k) {
            t.append();
            t["Day"].setValue(QDate(2020, 1, 1).addDays((round * 7 + k * 3 + me) % 900));
            t["Name"].setValue(QStringLiteral("W%1-%2").arg(me).arg(round % 40));
            t["Grp"].setValue(round * 3 + k);
            t.post();
        }
        c.engine().execute("UPDATE Visits SET Day = ?, Grp = Grp + 1 WHERE VisitId % 2 = ? AND VisitId % 97 = ?",
                           {QDate(2019, 1, 1).addDays(round), me, round % 97});
        c.engine().execute("DELETE FROM Visits WHERE VisitId % 2 = ? AND VisitId % 389 = ?", {me, round % 389});
        if (round % 5 == 4)
            c.rollback();
        else
            c.commit();
    }
    std::printf("wrote\n");
}

// Two workstations write at once while this one reads the counts again and
// again (and their rows of changes are summed up on the way): every reading
// is of rows that are there, and at the end the counts are the table's.
TEST_P(KeptCountsTest, WorkstationsWritingTogetherLeaveTheCountsExact) {
    if (!onServer())
        GTEST_SKIP() << "the local engine keeps no counts";
    expectAllExact(); // set up before the workstations start
    const ServerSettings& s = serverDb->settings();
    const QString conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                 .arg(s.host)
                                 .arg(s.port)
                                 .arg(s.database, s.user, s.password);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int me : {0, 1}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkstationServer, conninfo);
        env.insert(kWorkstationNumber, QString::number(me));
        child->setProcessEnvironment(env);
        child->start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                     {"--gtest_filter=KeptCountsWorkstation.WritesVisits"});
        ASSERT_TRUE(child->waitForStarted());
        children.push_back(std::move(child));
    }
    const auto running = [&] {
        return std::any_of(children.begin(), children.end(),
                           [](const auto& c) { return c->state() != QProcess::NotRunning; });
    };
    int readings = 0;
    while (running()) {
        for (const char* column : {"Day", "Name", "Grp"}) {
            const auto counts = conn->engine().keptValueCounts("Visits", column, {});
            ASSERT_TRUE(counts.has_value());
            for (const Engine::ValueStretch& st : counts->stretches)
                ASSERT_TRUE(st.rows > 0 && st.rowsAtStart >= 0 && st.rowsAtStart <= st.rows) << column;
            ASSERT_GE(counts->nulls, 0);
        }
        ++readings;
        for (auto& c : children)
            c->waitForFinished(20);
    }
    for (auto& c : children) {
        EXPECT_EQ(c->exitCode(), 0) << c->readAllStandardError().toStdString();
        EXPECT_TRUE(c->readAllStandardOutput().contains("wrote"));
    }
    EXPECT_GT(readings, 1);
    expectAllExact();
}

// ---- A query read by pages of its order ----

// Visits whose names lie in three runs, the middle one of 10,000 names that
// share their first three characters (one stretch of the server's counts),
// read by pages of the order of the day, the name and the key, ascending and
// descending, with rows left out: a line anywhere shows the row the statement
// gives there, as the rows are and after another connection's writes.
class KeptCountsPagingTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        conn->createTable(visitsDef());
        fillRuns(*conn);
    }
    static void fillRuns(Connection& c) {
        Table t(&c, "fill", "Visits");
        t.open();
        c.inTransaction([&] {
            for (int i = 1; i <= 12000; ++i) {
                t.append();
                t["Day"].setValue(i % 50 == 0 ? QVariant() : QVariant(QDate(2018, 1, 1).addDays(i % 1500)));
                const char* run = i <= 1000 ? "Abe" : i <= 11000 ? "Vis" : "Zor";
                t["Name"].setValue(QStringLiteral("%1%2").arg(QLatin1String(run)).arg((i * 7919) % 12000, 5, 10, QChar('0')));
                t["Grp"].setValue(i % 40);
                t.post();
            }
        });
    }
    // `column` is "Day", "Name" or the row key; `leftOut` a condition on Visits.
    void openBy(const QString& column, bool descending, const QString& leftOut) {
        const QString rowKey = "Visits." + conn->engine().rowKeyColumn();
        const QString value = column == QLatin1String("key") ? rowKey : "Visits." + column;
        const QString dir = descending ? QStringLiteral(" DESC") : QString();
        const QString back = descending ? QString() : QStringLiteral(" DESC");
        QStringList own{value + dir}, reversed{value + back};
        if (value != rowKey) {
            own << rowKey + dir;
            reversed << rowKey + back;
        }
        const QString kept = leftOut.isEmpty() ? QString() : "NOT (" + leftOut + ")";
        const auto where = [&](const QString& condition) {
            QStringList parts;
            for (const QString& c : {condition, kept})
                if (!c.isEmpty())
                    parts << c;
            return parts.isEmpty() ? QString() : " WHERE " + parts.join(QStringLiteral(" AND "));
        };
        const QString order = "ORDER BY " + own.join(QStringLiteral(", "));
        const auto page = [&](const QStringList& keys, const QString& condition) {
            return "SELECT Visits.VisitId, Visits.Day, Visits.Name FROM (SELECT " + rowKey +
                   " AS PageKey FROM Visits" + where(condition) + " ORDER BY " + keys.join(QStringLiteral(", ")) +
                   " LIMIT :pageRows OFFSET :pageOffset) AS PageKeys CROSS JOIN Visits WHERE " + rowKey +
                   " = PageKeys.PageKey " + order;
        };
        const QString atOrAfter = value + (descending ? " <= " : " >= ");
        const QString before = value + (descending ? " > " : " < ");
        const auto count = [&](const QString& condition) { return "SELECT COUNT(*) FROM Visits" + where(condition); };
        const auto valueAt = [&](const QStringList& keys) {
            return "SELECT " + value + " FROM Visits" + where(QString()) + " ORDER BY " + keys.join(QStringLiteral(", ")) +
                   " LIMIT :pageRows OFFSET :pageOffset";
        };
        q.close();
        q.setSql("SELECT Visits.VisitId, Visits.Day, Visits.Name FROM Visits" + where(QString()) + " " + order);
        Query::PagedOrder paging;
        paging.pageSql = page(own, QString());
        paging.pageFromEndSql = page(reversed, QString());
        paging.countSql = count(QString());
        paging.pageFromValueSql = page(own, atOrAfter + ":pageValue");
        paging.pageBeforeValueSql = page(reversed, before + ":pageValue");
        paging.countRangeSql = count(atOrAfter + ":pageValue AND " + before + ":pageUntil");
        paging.countFromValueSql = count(atOrAfter + ":pageValue");
        paging.nullCountSql = count(value + " IS NULL");
        paging.valueSql = valueAt(own);
        paging.valueFromEndSql = valueAt(reversed);
        paging.countedTable = QStringLiteral("Visits");
        paging.countedColumn = value.section(QLatin1Char('.'), 1);
        paging.leftOut = leftOut;
        paging.descending = descending;
        q.setPagedOrder(paging);
        q.setConnection(conn.get());
        q.open();
    }
    QList<int> statementRows() {
        Query plain(conn.get(), "QryPlain");
        plain.setSql(q.sql());
        plain.open();
        QList<int> ids;
        for (; !plain.eof(); plain.next())
            ids << plain["VisitId"].asInteger();
        return ids;
    }
    void expectJumpsExact(const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(q.readsByPages());
        const QList<int> rows = statementRows();
        // A read shows the query another connection's writes; the count
        // follows them from there.
        q.moveToRecNo(1);
        ASSERT_EQ(q.positionCount(), rows.size());
        const int n = static_cast<int>(rows.size());
        for (int recNo : {n / 2, 5500, 5501, 6000, 4700, 8200, 1000, 1001, 11000, 11001, 3, n - 2, n}) {
            SCOPED_TRACE(recNo);
            q.moveToRecNo(recNo);
            ASSERT_EQ(q.recNo(), recNo);
            ASSERT_EQ(q["VisitId"].asInteger(), rows[recNo - 1]);
            q.next();
            if (recNo < n) {
                EXPECT_EQ(q["VisitId"].asInteger(), rows[recNo]);
            }
        }
    }
    Query q{nullptr, "QryVisits"};
};

TEST_P(KeptCountsPagingTest, AJumpAnywhereShowsTheStatementsRowAfterEveryWrite) {
    auto other = newConnection();
    other->connect();
    const struct {
        const char* column;
        bool descending;
        const char* leftOut;
    } orders[] = {{"Day", true, ""},        {"Day", false, "Visits.Grp IN (5, 6)"}, {"Name", false, ""},
                  {"Name", true, "Visits.Grp = 7"}, {"key", false, ""}};
    for (const auto& o : orders) {
        SCOPED_TRACE(std::string(o.column) + (o.descending ? " descending" : "") + " " + o.leftOut);
        openBy(QLatin1String(o.column), o.descending, QLatin1String(o.leftOut));
        expectJumpsExact("as filled");
        if (onServer() && QLatin1String(o.column) != QLatin1String("key")) {
            EXPECT_GT(q.pagesFoundByValue(), 0);
        }
        // Another workstation moves rows across the middle, adds and deletes some.
        execOn(*other, "UPDATE Visits SET Day = ?, Name = 'Vis' WHERE VisitId % 37 = 0", {QDate(2019, 6, 3)});
        execOn(*other, "DELETE FROM Visits WHERE VisitId % 53 = 0");
        Table t(other.get(), "more", "Visits");
        t.open();
        for (int i = 0; i < 30; ++i) {
            t.append();
            t["Day"].setValue(QDate(2018, 7, 1).addDays(i));
            t["Name"].setValue(QStringLiteral("Vis%1x").arg(i));
            t["Grp"].setValue(i % 9);
            t.post();
        }
        openBy(QLatin1String(o.column), o.descending, QLatin1String(o.leftOut)); // as the list does when told of them
        expectJumpsExact("after the writes of another connection");
    }
}

// Writes between two reads of the same open query, by another connection and
// by this one (committed, inside its transaction, and rolled back): the
// stretches, boundaries and row count found before are not used for the rows
// as they are after.
TEST_P(KeptCountsPagingTest, AWriteBetweenTwoReadsIsSeenByTheNextJump) {
    auto other = newConnection();
    other->connect();
    const auto moveAcross = [](Connection& c, int mod, const QDate& day) {
        // Rows taken out of the middle stretch of names and put before it,
        // others deleted, a few appended in the middle.
        execOn(c, "UPDATE Visits SET Day = ?, Name = 'Abf' WHERE VisitId % ? = 0", {day, mod});
        execOn(c, "DELETE FROM Visits WHERE VisitId % ? = 1", {mod + 2});
        execOn(c, "INSERT INTO Visits (Day, Name, Grp) VALUES (?, 'Vis', 1), (?, 'Vis0', 2), (NULL, 'Vis5', 3)",
               {day.addDays(1), day.addDays(2)});
    };
    for (const char* column : {"Name", "Day"}) {
        SCOPED_TRACE(column);
        openBy(QLatin1String(column), false, QString());
        expectJumpsExact("as filled");
        moveAcross(*other, 29, QDate(2017, 3, 6));
        expectJumpsExact("after another connection's write");
        moveAcross(*conn, 31, QDate(2016, 5, 2));
        expectJumpsExact("after this connection's write");
        conn->beginTransaction();
        moveAcross(*conn, 41, QDate(2015, 1, 5));
        expectJumpsExact("inside this connection's transaction");
        conn->rollback();
        expectJumpsExact("after its rollback");
        other->beginTransaction();
        moveAcross(*other, 43, QDate(2014, 9, 1));
        expectJumpsExact("with another connection's transaction open");
        other->rollback();
        expectJumpsExact("after the other connection's rollback");
    }
}

INSTANTIATE_ON_BOTH_ENGINES(KeptCountsPagingTest);

} // namespace
