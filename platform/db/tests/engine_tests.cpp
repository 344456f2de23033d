// What both engines do alike below the datasets: names, the hidden row key,
// the common dialect's comparisons, auto-increment keys, errors and
// transactions.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/query.h"

#include <QSet>
#include <algorithm>

using namespace dbtest;

namespace {

class EngineTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        t = std::make_unique<Table>(conn.get(), "t", "OsPatient");
        t->open();
        addPatient(*t, "Miller", "Anna", {1990, 5, 1}, "P1");
        addPatient(*t, "straße", "Beth", {1985, 1, 20}, "P2");
        addPatient(*t, "Ärzte", "Carla", {1979, 12, 31}, "P3");
    }

    QVariant scalar(const QString& sql, const QVariantList& params = {}) {
        return conn->engine().select(sql, params).rows.at(0).at(0);
    }

    std::unique_ptr<Table> t;
};

TEST_P(EngineTest, NamesKeepTheCaseTheyWereDefinedWith) {
    EXPECT_TRUE(conn->tableNames().contains("OsPatient"));
    const TableDef def = conn->engine().tableDef("OSPATIENT");
    EXPECT_EQ(def.name, "OsPatient");
    ASSERT_EQ(def.columns.size(), patientTableDef().columns.size()); // no hidden column
    EXPECT_EQ(def.columns[1].name, "LastName");
    ASSERT_NE(def.index("ixlastname"), nullptr);
    EXPECT_EQ(def.index("ixlastname")->name, "IXLASTNAME");
    EXPECT_EQ(def.index("ixlastname")->fields, QStringList({"LastName", "FirstName"}));

    QStringList defined;
    for (const auto& c : def.columns)
        defined << c.name;
    EXPECT_EQ(conn->engine().select("SELECT * FROM OsPatient", {}).columns, defined); // the row key stays hidden
    EXPECT_EQ(conn->engine().select("SELECT lastname AS Surname, COUNT(*) AS N FROM OsPatient GROUP BY lastname", {}).columns,
              QStringList({"Surname", "N"}));
}

// Names the server keeps for itself (system columns) work as any other.
TEST_P(EngineTest, ColumnsNamedLikeServerSystemColumns) {
    TableDef def;
    def.name = "OsRange";
    def.columns = {{"XMin", FieldType::Integer, 0}, {"CTID", FieldType::FixedText, 4}};
    def.indexes = {{"IXMIN", {"XMin"}, false, false, false}};
    conn->createTable(def);
    conn->engine().execute("INSERT INTO OsRange (XMin, ctid) VALUES (?, ?)", {7, "a"});
    Table r(conn.get(), "r", "OsRange");
    r.setIndexName("IXMIN");
    r.open();
    EXPECT_EQ(r.field("XMin").asInteger(), 7);
    EXPECT_EQ(conn->engine().tableDef("OsRange").columns[0].name, "XMin");
    const RowSet rs = conn->engine().select("SELECT xmin, CTID FROM OsRange WHERE XMin = 7", {});
    EXPECT_EQ(rs.columns, QStringList({"XMin", "CTID"})); // columns by their defined names
    EXPECT_EQ(rs.rows[0], QVariantList({7LL, "a"}));
}

TEST_P(EngineTest, QuotedAndBracketedNamesIgnoreCase) {
    conn->engine().execute("INSERT INTO OsPatient (\"LASTNAME\", [patcode]) VALUES (?, ?)", {"Quoted", "P9"});
    EXPECT_EQ(scalar("SELECT \"LastName\" FROM [OsPatient] WHERE PatCode = ?", {"P9"}).toString(), "Quoted");
}

TEST_P(EngineTest, ComparisonsOfTheCommonDialect) {
    const struct {
        const char* condition;
        int rows;
    } cases[] = {
        {"LastName LIKE 'mil%'", 1},    // LIKE ignores the case of ASCII letters
        {"LastName LIKE 'MILLER'", 1},
        {"LastName LIKE 'ärzte'", 0},   // ... and only theirs
        {"LastName = 'miller'", 0},     // = does not
        {"UPPER(LastName) = 'STRASSE'", 1}, // UPPER maps the whole of Unicode
        {"LOWER(LastName) = 'ärzte'", 1},
        {"DOB < '1980-01-01'", 1},      // dates compare with their stored text
        {"YEAR(DOB) = 1990 AND MONTH(DOB) = 5", 1},
        {"Smoker = FALSE OR Smoker IS NULL", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM OsPatient WHERE %1").arg(c.condition)).toInt(), c.rows);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE DOB = ?", {QDate(1985, 1, 20)}).toInt(), 1);
}

TEST_P(EngineTest, NullsSortFirstInQueries) {
    conn->engine().execute("UPDATE OsPatient SET Weight = 60.5 WHERE PatCode = 'P2'", {});
    auto codes = [&](const QString& sql) {
        QStringList out;
        for (const auto& r : conn->engine().select(sql, {}).rows)
            out << r[0].toString();
        return out;
    };
    EXPECT_EQ(codes("SELECT PatCode FROM OsPatient ORDER BY Weight, PatCode"), QStringList({"P1", "P3", "P2"}));
    EXPECT_EQ(codes("SELECT PatCode FROM OsPatient ORDER BY Weight DESC, PatCode"), QStringList({"P2", "P1", "P3"}));
}

TEST_P(EngineTest, QueryFieldsHaveTheTypesOfTheirColumns) {
    Query q(conn.get(), "q");
    q.setSql("SELECT Smoker, DOB, Created, LastName, Fetuses, Weight, Pat_ID FROM OsPatient WHERE PatCode = :c");
    q.setParam("c", "P1");
    q.open();
    const FieldType expected[] = {FieldType::Boolean, FieldType::Date,     FieldType::DateTime, FieldType::FixedText,
                                  FieldType::SmallInt, FieldType::Double, FieldType::Integer};
    ASSERT_EQ(q.fieldCount(), 7);
    for (int i = 0; i < q.fieldCount(); ++i)
        EXPECT_EQ(q.fields()[i]->dataType(), expected[i]) << q.fields()[i]->fieldName().toStdString();
    EXPECT_EQ(q.field("DOB").asDate(), QDate(1990, 5, 1));
}

TEST_P(EngineTest, AnExplicitAutoIncrementValueMovesTheCounterOn) {
    conn->engine().execute("INSERT INTO OsPatient (Pat_ID, LastName, PatCode) VALUES (100, 'Explicit', 'P100')", {});
    addPatient(*t, "After", "Explicit", {2000, 1, 1}, "P101");
    EXPECT_EQ(t->field("Pat_ID").asInteger(), 101);
    ASSERT_TRUE(t->locate("PatCode", "P100"));
    EXPECT_EQ(t->field("LastName").asString(), "Explicit"); // found by its row key after the insert
}

TEST_P(EngineTest, AFailedStatementLeavesTheTransactionUsable) {
    conn->beginTransaction();
    conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('In', 'T1')", {});
    try {
        conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Dup', 'P1')", {});
        FAIL() << "a duplicate key was accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrDuplicateKey);
    }
    conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('In', 'T2')", {});
    conn->commit();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE LastName = 'In'").toInt(), 2);
}

// A check the engine makes only at the commit (a deferred reference to a row
// that is not there) refuses the commit: nothing of the transaction is
// stored, the rows on show are those stored, and the connection takes the
// next transaction, through the helper and by hand.
TEST_P(EngineTest, ACommitTheEngineRefusesEndsItsTransactionAndTheNextOneIsStored) {
    if (!onServer())
        conn->engine().execute("PRAGMA foreign_keys = ON", {});
    conn->engine().executeScript("CREATE TABLE FkParent (ID INTEGER PRIMARY KEY);\n"
                                 "CREATE TABLE FkChild (ID INTEGER PRIMARY KEY, Parent INTEGER REFERENCES FkParent (ID) "
                                 "DEFERRABLE INITIALLY DEFERRED);");
    const auto refusedWork = [&] {
        addPatient(*t, "Refused", "At commit", {2001, 2, 3}, "P7");
        conn->engine().execute("INSERT INTO FkChild (ID, Parent) VALUES (1, 99)", {});
    };
    const auto expectRefusedAndEnded = [&] {
        EXPECT_FALSE(conn->inTransaction());
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE PatCode = 'P7'").toInt(), 0);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM FkChild").toInt(), 0);
        if (t->state() != DataSetState::Browse)
            t->cancel(); // a row the server refused is offered again for correction
        EXPECT_EQ(t->recordCount(), 3);
        EXPECT_FALSE(t->locate("PatCode", "P7"));
    };
    try {
        conn->inTransaction(refusedWork);
        FAIL() << "the commit stored a reference to a missing row";
    } catch (const DbError& e) {
        EXPECT_EQ(e.operation(), "commit") << e.text().toStdString();
    }
    expectRefusedAndEnded();
    conn->beginTransaction();
    refusedWork();
    EXPECT_THROW(conn->commit(), DbError);
    expectRefusedAndEnded();

    conn->inTransaction([&] {
        conn->engine().execute("INSERT INTO FkParent (ID) VALUES (99)", {});
        refusedWork();
    });
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM OsPatient WHERE PatCode = 'P7'").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FkChild").toInt(), 1);
    EXPECT_TRUE(t->locate("PatCode", "P7"));
}

TEST_P(EngineTest, ErrorsCarryTheLayersCodes) {
    const struct {
        const char* sql;
        int code;
    } cases[] = {
        {"SELECT * FROM NoSuchTable", ErrTableNotFound},
        {"SELECT FROM WHERE", ErrSqlSyntax},
        {"SELECT NoSuchColumn FROM OsPatient", ErrSqlSyntax},
        {"SELECT 1; SELECT 2", ErrSqlSyntax}, // one statement at a time with parameters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            conn->engine().select(c.sql, {});
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), c.code) << e.text().toStdString();
        }
    }
    EXPECT_THROW(conn->engine().select("SELECT ? FROM OsPatient", {}), DbError); // a parameter without a value
}

TEST_P(EngineTest, ScriptsRunSeveralStatements) {
    conn->engine().executeScript("UPDATE OsPatient SET Fetuses = 2 WHERE PatCode = 'P1';\n"
                                 "UPDATE OsPatient SET Smoker = TRUE WHERE PatCode = 'P1';");
    const RowSet rs = conn->engine().select("SELECT Fetuses, Smoker FROM OsPatient WHERE PatCode = 'P1'", {});
    EXPECT_EQ(rs.rows[0], QVariantList({2LL, 1LL}));
    EXPECT_THROW(conn->engine().executeScript("UPDATE NoSuchTable SET a = 1"), DbError);
}

// A row read by its key right after its lock or its update gives what is
// stored then; a write between them, a row lock refused and another
// connection's write before the lock all show.
TEST_P(EngineTest, ARowReadByItsKeyAfterItsLockOrUpdateIsTheRowAsStoredThen) {
    Engine& e = conn->engine();
    auto other = newConnection();
    other->connect();
    const qint64 key = scalar("SELECT " + e.rowKeyColumn() + " FROM OsPatient WHERE PatCode = 'P1'").toLongLong();
    const QString where = " WHERE " + e.rowKeyColumn() + " = ?";
    const QString byKey = "SELECT " + e.quoteIdentifier("LastName") + " FROM " + e.qualifiedTable("OsPatient") + where;
    const QString rename = "UPDATE " + e.qualifiedTable("OsPatient") + " SET " + e.quoteIdentifier("LastName") + " = ?" + where;
    const auto name = [&] { return e.select(byKey, {key}).rows.at(0).at(0).toString(); };
    EXPECT_EQ(name(), "Miller");
    e.execute(rename, {"Adams", key});
    EXPECT_EQ(name(), "Adams");
    e.execute(rename, {"Baker", key});
    e.execute("UPDATE OsPatient SET LastName = 'Clark' WHERE LastName = 'Baker'", {});
    EXPECT_EQ(name(), "Clark");
    other->engine().execute("UPDATE OsPatient SET LastName = 'Dunn' WHERE PatCode = 'P1'", {});
    {
        const auto lock = e.lockRow("OsPatient", key);
        EXPECT_EQ(name(), "Dunn");
        EXPECT_THROW(other->engine().lockRow("OsPatient", key), DbError);
        e.execute(rename, {"Evans", key});
        EXPECT_EQ(other->engine().select(byKey, {key}).rows.at(0).at(0).toString(), "Evans");
    }
    const auto theirs = other->engine().lockRow("OsPatient", key);
    EXPECT_THROW(e.lockRow("OsPatient", key), DbError);
    other->engine().execute(rename, {"Fox", key});
    EXPECT_EQ(name(), "Fox");
    e.execute(rename, {"Gray", key + 1000}); // no such row
    EXPECT_EQ(name(), "Fox");
}

// More rows than a page, with keys equal without regard to case and null keys,
// walked in the order of a case-insensitive index: every row once, in order,
// the same both ways. (ASCII names: letters with accents sort after z on the
// local engine and beside their base letter on the server.)
TEST_P(EngineTest, PagesOfALargeTableFollowTheIndexBothWays) {
    conn->engine().execute("DELETE FROM OsPatient WHERE PatCode <> 'P1'", {});
    const QVariant names[] = {"miller", "Miller", "MILLER", "adams", QVariant(), "Zorn", "baker"};
    conn->inTransaction([&] {
        for (int i = 0; i < 600; ++i)
            conn->engine().execute("INSERT INTO OsPatient (LastName, FirstName, PatCode) VALUES (?, ?, ?)",
                                   {names[i % 7], QString::number(i % 5), QStringLiteral("L%1").arg(i)});
    });
    t->setIndexName("IXLASTNAME");
    QList<int> forward, backward;
    QStringList keys;
    for (t->first(); !t->eof(); t->next()) {
        forward << t->field("Pat_ID").asInteger();
        keys << (t->field("LastName").isNull() ? QString() : t->field("LastName").asString().toLower() + "|" +
                                                                 t->field("FirstName").asString().toLower());
    }
    for (t->last(); !t->bof(); t->prior())
        backward.prepend(t->field("Pat_ID").asInteger());
    EXPECT_EQ(forward.size(), 601);
    EXPECT_EQ(QSet<int>(forward.begin(), forward.end()).size(), 601);
    EXPECT_EQ(backward, forward);
    QStringList sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end()); // nulls (empty) first
    const auto firstDifference = std::mismatch(keys.begin(), keys.end(), sorted.begin());
    EXPECT_TRUE(firstDifference.first == keys.end())
        << "at " << (firstDifference.first - keys.begin()) << ": " << firstDifference.first->toStdString() << " in place of "
        << firstDifference.second->toStdString();
    EXPECT_EQ(t->recordCount(), 601);
}

// An index on the upper-cased text: read back as it was defined, and a table
// in its order (more rows than a page, names equal without regard to case,
// beyond ASCII, nulls) walks every row once, both ways, in the order of the
// upper-cased names; the search of a prefix range is served by it.
TEST_P(EngineTest, UpperCasedIndexKeysAreTheUpperCasedTexts) {
    Engine& e = conn->engine();
    const IndexDef upper{"UPLAST", {"LastName"}, false, false, false, true};
    const IndexDef mixed{"UPNAMEDOB", {"DOB", "LastName"}, false, false, true, true};
    e.createIndex("OsPatient", upper);
    e.createIndex("OsPatient", mixed);
    EXPECT_THROW(e.createIndex("OsPatient", {"UPDOB", {"DOB"}, false, false, false, true}), DbError); // no text
    const TableDef def = e.tableDef("OsPatient");
    for (const IndexDef* given : {&upper, &mixed}) {
        SCOPED_TRACE(given->name.toStdString());
        const IndexDef* read = def.index(given->name);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->fields, given->fields);
        EXPECT_EQ(read->unique, given->unique);
        EXPECT_EQ(read->caseInsensitive, given->caseInsensitive);
        EXPECT_EQ(read->descending, given->descending);
        EXPECT_TRUE(read->upperCase);
    }
    EXPECT_FALSE(def.index("IXLASTNAME")->upperCase);

    e.execute("DELETE FROM OsPatient", {});
    const QVariant names[] = {"müller", "MÜLLER", "Mueller", "adams", QVariant(), "Zorn", "ADAMS", "Ölmann"};
    conn->inTransaction([&] {
        for (int i = 0; i < 400; ++i)
            e.execute("INSERT INTO OsPatient (LastName, PatCode) VALUES (?, ?)",
                      {names[i % 8], QStringLiteral("L%1").arg(i)});
    });
    Table u(conn.get(), "u", "OsPatient");
    u.setIndexName("UPLAST");
    u.open();
    QList<int> forward, backward;
    QStringList keys;
    for (u.first(); !u.eof(); u.next()) {
        forward << u.field("Pat_ID").asInteger();
        keys << (u.field("LastName").isNull() ? QString() : u.field("LastName").asString().toUpper());
    }
    for (u.last(); !u.bof(); u.prior())
        backward.prepend(u.field("Pat_ID").asInteger());
    EXPECT_EQ(forward.size(), 400);
    EXPECT_EQ(QSet<int>(forward.begin(), forward.end()).size(), 400);
    EXPECT_EQ(backward, forward);
    QStringList sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end()); // code-point order, nulls (empty) first
    EXPECT_EQ(keys, sorted);
    EXPECT_TRUE(u.findKey({"Adams"}));
    EXPECT_EQ(u.field("LastName").asString().toUpper(), "ADAMS");

    const QString range = "SELECT COUNT(*) FROM OsPatient WHERE UPPER(LastName) >= ? AND UPPER(LastName) < ? "
                          "AND UPPER(LastName) LIKE ? ESCAPE '\\'";
    EXPECT_EQ(scalar(range, {"MÜ", "MÝ", "MÜ%"}).toInt(), 100);
    if (!onServer()) {
        QStringList plan;
        for (const auto& r : e.select("EXPLAIN QUERY PLAN " + range, {"XQ", "XR", "XQ%"}).rows)
            plan << r.last().toString();
        EXPECT_TRUE(plan.join('\n').contains("USING INDEX OsPatient$UPLAST (<expr>>? AND <expr><?)"))
            << plan.join('\n').toStdString();
    } else {
        e.execute("SET enable_seqscan = off", {});
        QStringList plan;
        for (const auto& r : e.select("EXPLAIN " + range, {"XQ", "XR", "XQ%"}).rows)
            plan << r.first().toString();
        EXPECT_TRUE(plan.join('\n').contains("ospatient$uplast")) << plan.join('\n').toStdString();
    }
}

INSTANTIATE_ON_BOTH_ENGINES(EngineTest);

} // namespace
