// The server engine only: its SQL functions against the local engine's cases,
// table passwords, what the server refuses, logins, and the fall-back to the
// local folder when the server cannot be used.
#include "dbfixture.h"
#include "sqlfunctioncases.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/filter.h"
#include "db/pgengine.h"
#include "db/query.h"

#include <QElapsedTimer>

#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dbtest;
using namespace Qt::StringLiterals;

namespace {

class ServerTest : public DbFixture {
protected:
    EngineKind engineKind() const override { return EngineKind::Server; }

    // The value of `expression` as "type:value", "null" or "error:message".
    std::string scalar(const QString& expression) {
        try {
            const RowSet rs = conn->engine().select("SELECT " + expression, {});
            if (rs.rows.size() != 1)
                return "rows:" + std::to_string(rs.rows.size());
            const QVariant v = rs.rows[0][0];
            if (v.isNull())
                return "null";
            switch (v.typeId()) {
            case QMetaType::LongLong: return "int:" + v.toString().toStdString();
            case QMetaType::Double: return "real:" + QString::number(v.toDouble()).toStdString();
            default: return "text:" + v.toString().toStdString();
            }
        } catch (const DbError& e) {
            // The server's own message, without the engine code the layer adds.
            return "error:" + e.message().section(" (engine code", 0, 0).toStdString();
        }
    }

    template <std::size_t N>
    void expectScalars(const FunctionCase (&cases)[N]) {
        for (const FunctionCase& c : cases) {
            SCOPED_TRACE(c.expression);
            EXPECT_EQ(scalar(QString::fromUtf8(c.expression)), c.serverExpected ? c.serverExpected : c.expected);
        }
    }
};

TEST_F(ServerTest, SqlFunctionsGiveTheResultsOfTheLocalEngine) {
    expectScalars(kDatePartCases);
    expectScalars(kWeekCases);
    expectScalars(kConvertCases);
    expectScalars(kCaseMappingCases);
    for (const char* function : kDatePartFunctions) {
        for (const char* argument : kInvalidDateArguments) {
            const std::string expression = std::string(function) + "(" + argument + ")";
            SCOPED_TRACE(expression);
            EXPECT_EQ(scalar(QString::fromStdString(expression)), "null");
        }
    }
    EXPECT_EQ(scalar(QString::fromUtf8(kDialectCase.expression)), kDialectCase.expected);
}

// The server's integers of every width read as the numbers they are, their
// extremes and signs included.
TEST_F(ServerTest, IntegersOfEveryWidthReadAsTheyStand) {
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"CAST(-32768 AS smallint)", "int:-32768"},
        {"CAST(32767 AS smallint)", "int:32767"},
        {"CAST(-2147483648 AS integer)", "int:-2147483648"},
        {"CAST(0 AS integer)", "int:0"},
        {"CAST(9223372036854775807 AS bigint)", "int:9223372036854775807"},
        {"CAST(-9223372036854775808 AS bigint)", "int:-9223372036854775808"},
        {"CAST(NULL AS integer)", "null"},
        {"CAST(4000000000 AS oid)", "int:4000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(scalar(QString::fromUtf8(c.expression)), c.expected);
    }
}

TEST_F(ServerTest, SqlFunctionsReadDateAndTimestampColumns) {
    conn->engine().execute("INSERT INTO OsPatient (LastName, DOB, Created) VALUES ('X', ?, ?)",
                           {QDate(2000, 12, 31), QDateTime(QDate(2024, 2, 29), QTime(10, 11, 12, 500))});
    const RowSet rs = conn->engine().select(
        "SELECT WEEK(DOB), QUARTER(Created), CONVERT(DOB, SQL_CHAR), CONVERT(Created, SQL_CHAR), "
        "CONVERT(Created, SQL_DATE) FROM OsPatient",
        {});
    EXPECT_EQ(rs.rows[0], QVariantList({54LL, 1LL, "2000-12-31", "2024-02-29 10:11:12.500", "2024-02-29"}));
}

TEST_F(ServerTest, TranslatedFiltersSelectTheRightRows) {
    conn->engine().executeScript(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, ZProtocol INTEGER, Name TEXT, Available INTEGER, Value REAL)");
    for (const char* row : kFilterTableRows)
        conn->engine().execute(QString::fromUtf8(row), {});
    const FilterColumnResolver resolve = resolveFilterColumn;
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.filter);
        const FilterSql filter = translateFilter(QString::fromUtf8(c.filter), resolve);
        QStringList ids;
        for (const auto& row : conn->engine()
                                   .select(u"SELECT id FROM t WHERE "_s + QString::fromUtf8(c.prefix) + filter.where +
                                               u" ORDER BY id"_s,
                                           filter.params)
                                   .rows)
            ids << row[0].toString();
        EXPECT_EQ(ids.join(u',').toStdString(), c.ids);
    }
}

// In a transaction the posts of datasets wait and go with the next
// statement or the commit: appends take their keys from the table's counter
// in growing blocks, so that a thousand appends and the commit are a dozen
// exchanges.
TEST_F(ServerTest, PostsInATransactionGoTogether) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1"); // the insert is prepared
    const quint64 before = engine.roundTrips();
    conn->inTransaction([&] {
        for (int i = 0; i < 1000; ++i) {
            t.append();
            t.field("LastName").setValue(QStringLiteral("Row %1").arg(i));
            t.post();
        }
    });
    EXPECT_LE(engine.roundTrips() - before, 14u);
    EXPECT_EQ(countRows("OsPatient"), 1001);
    EXPECT_EQ(conn->engine().select("SELECT COUNT(DISTINCT Pat_ID) FROM OsPatient", {}).rows[0][0].toInt(), 1001);
}

// What the exchanges with the server are spent on: an edit locks its row and
// reads it as stored in one exchange, its save updates the row, gives the
// lock back and reads the row again in one (a save with nothing to store
// reads the row and gives the lock back in one); a query of less than a page
// is read in one; while reads are held, a plain read of a table nobody of the
// connection edits is asked once.
TEST_F(ServerTest, EditsAndSmallQueriesTakeOneExchangeAStep) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    t.edit(); // the first edit and save prepare their statements
    t.field("FirstName").setValue("Eva Marie");
    t.post();
    quint64 last = engine.roundTrips();
    const auto trips = [&] { // the exchanges since the last call
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    t.edit();
    EXPECT_EQ(trips(), 1);
    t.field("FirstName").setValue("Eva Maria");
    t.post();
    EXPECT_EQ(trips(), 1);
    t.edit();
    t.post(); // nothing to store: the row is read back and the lock given back at once
    EXPECT_EQ(trips(), 2);
    Query q(conn.get(), "QryNames");
    q.setSql("SELECT LastName, FirstName FROM OsPatient");
    q.open();
    EXPECT_EQ(q["FirstName"].asString(), "Eva Maria");
    EXPECT_EQ(trips(), 1);
    q.close();
    const QString byCode = "SELECT " + engine.quoteIdentifier("FirstName") + " FROM " +
                           engine.qualifiedTable("OsPatient") + " WHERE " + engine.quoteIdentifier("PatCode") + " = ?";
    engine.select(byCode, {"P1"});
    trips();
    HeldReads held(engine);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.select(byCode, {"P1"}).rows.at(0).at(0), "Eva Maria");
    EXPECT_EQ(trips(), 1);
}

// A long statement lets the program's events through while the engine waits
// for the server's answer (WhileWaiting): the hook is called every few tens
// of milliseconds, and the engine refuses other work while it runs. A hook
// that throws has the statement cancelled at once and its exception thrown
// in place of the answer; the connection then works, outside a transaction
// and inside one, which keeps what came before the statement.
TEST_F(ServerTest, ALongStatementLetsEventsThroughAndAHookThatThrowsCancelsIt) {
    Engine& engine = conn->engine();
    const QString sleep = QStringLiteral("SELECT COUNT(*) FROM (SELECT pg_sleep(%1)) AS waited");
    int calls = 0;
    QString refused;
    {
        const WhileWaiting waiting(engine, [&] {
            ++calls;
            try {
                engine.select(QStringLiteral("SELECT 1"), {});
            } catch (const DbError& e) {
                refused = e.message();
            }
        });
        EXPECT_EQ(engine.select(sleep.arg(0.3), {}).rows.at(0).at(0).toInt(), 1);
    }
    EXPECT_GE(calls, 3);
    EXPECT_TRUE(refused.contains(QStringLiteral("waiting for the server's answer"))) << refused.toStdString();
    struct Stopped {};
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        if (inTransaction) {
            conn->beginTransaction();
            addPatient(t, "Kept", "Eva", {1990, 4, 2});
        }
        QElapsedTimer clock;
        clock.start();
        {
            const WhileWaiting waiting(engine, [] { throw Stopped{}; });
            EXPECT_THROW(engine.select(sleep.arg(20), {}), Stopped);
        }
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(engine.select(QStringLiteral("SELECT 8"), {}).rows.at(0).at(0).toInt(), 8);
        if (inTransaction)
            conn->commit();
    }
    EXPECT_EQ(countRows("OsPatient"), 1);
}

// In a transaction the BEGIN goes with the first statement (a transaction
// that asked the server nothing costs no exchange); an edit of a row again
// after its own save reads nothing, the row being as the save left it under
// the lock kept since, unless another dataset wrote it meanwhile; the commit
// sends the saves and gives the kept locks back in one exchange.
TEST_F(ServerTest, InATransactionARowSavedIsNotReadAgainAndTheCommitGivesItsLockBack) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    Table again(conn.get(), "patients again", "OsPatient");
    again.open();
    conn->inTransaction([&] { // the statements are prepared
        for (Table* each : {&t, &again}) {
            each->edit();
            each->field("FirstName").setValue("Eva");
            each->post();
        }
    });
    quint64 last = engine.roundTrips();
    const auto trips = [&] {
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    conn->beginTransaction();
    conn->commit();
    EXPECT_EQ(trips(), 0);

    conn->beginTransaction();
    t.edit(); // BEGIN, the row's lock and the row
    EXPECT_EQ(trips(), 1);
    t.field("FirstName").setValue("Anna");
    t.post();
    t.edit();
    EXPECT_EQ(t.field("FirstName").asString(), "Anna");
    t.field("FirstName").setValue("Berit");
    t.post();
    EXPECT_EQ(trips(), 0);
    again.edit(); // reads the row, with the saves before
    EXPECT_EQ(again.field("FirstName").asString(), "Berit");
    again.field("LastName").setValue("Lind");
    again.post();
    t.edit(); // reads it again
    EXPECT_EQ(t.field("LastName").asString(), "Lind");
    EXPECT_EQ(t.field("FirstName").asString(), "Berit");
    t.post();
    trips();
    auto other = newConnection();
    other->connect();
    Table theirs(other.get(), "their patients", "OsPatient");
    theirs.open();
    EXPECT_THROW(theirs.edit(), DbError); // locked until the commit
    conn->commit();
    EXPECT_EQ(trips(), 1);
    theirs.edit();
    EXPECT_EQ(theirs.field("FirstName").asString(), "Berit");
    EXPECT_EQ(theirs.field("LastName").asString(), "Lind");
    theirs.cancel();
}

// Rows about to be edited in a transaction are locked and read once locked
// in one exchange: their edits then ask the server for nothing and start
// from the row as stored when it was locked; a row another connection edits
// is left to its edit, which is refused; the commit gives the locks back.
TEST_F(ServerTest, RowsLockedAheadAreEditedWithoutAnotherExchange) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    const qint64 first = t.field("Pat_ID").asInteger();
    addPatient(t, "Lind", "Ada", {1991, 5, 3}, "P2");
    const qint64 second = t.field("Pat_ID").asInteger();
    conn->inTransaction([&] { // the statements are prepared
        t.edit();
        t.field("FirstName").setValue("Ada");
        t.post();
    });
    auto other = newConnection();
    other->connect();
    Table theirs(other.get(), "their patients", "OsPatient");
    theirs.open();
    ASSERT_TRUE(theirs.locate("PatCode", "P2"));
    theirs.edit();
    other->engine().execute("UPDATE OsPatient SET FirstName = 'Eve' WHERE PatCode = 'P1'", {});
    ASSERT_TRUE(t.locate("PatCode", "P1"));
    quint64 last = engine.roundTrips();
    const auto trips = [&] {
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    conn->beginTransaction();
    engine.lockRowsAhead({{"OsPatient", first}, {"OsPatient", second}});
    EXPECT_EQ(trips(), 1);
    t.edit();
    EXPECT_EQ(trips(), 0);
    EXPECT_EQ(t.field("FirstName").asString(), "Eve"); // as stored once locked
    t.field("FirstName").setValue("Eva");
    t.post();
    ASSERT_TRUE(t.locate("PatCode", "P2"));
    EXPECT_THROW(t.edit(), DbError); // being edited by the other connection
    theirs.cancel();
    trips();
    conn->commit();
    EXPECT_EQ(trips(), 1);
    ASSERT_TRUE(theirs.locate("PatCode", "P1"));
    theirs.edit();
    EXPECT_EQ(theirs.field("FirstName").asString(), "Eva");
    theirs.cancel();
}

// The locks of many rows are taken in one exchange, whether a transaction is
// open or not: a row another connection edits gets none (and its edit stays
// refused), a row this connection holds already is not asked for again, and
// a locked row refuses the other connection's edit. Their end gives back in
// one exchange what is not kept for the transaction; the other connection
// can then edit every row.
TEST_F(ServerTest, ManyRowLocksAreTakenAndGivenBackInOneExchangeEach) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    Table t(conn.get(), "patients", "OsPatient");
    t.open();
    std::vector<qint64> keys;
    for (int i = 0; i < 80; ++i) {
        addPatient(t, QStringLiteral("Rowe%1").arg(i), "Ida", {1990, 1, 1 + i % 28}, QStringLiteral("R%1").arg(i));
        keys.push_back(t.field("Pat_ID").asInteger());
    }
    auto other = newConnection();
    other->connect();
    Table theirs(other.get(), "their patients", "OsPatient");
    theirs.open();
    ASSERT_TRUE(theirs.locate("PatCode", "R3"));
    theirs.edit();
    quint64 last = engine.roundTrips();
    const auto trips = [&] {
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        if (inTransaction)
            conn->beginTransaction();
        const std::unique_ptr<TableLock> held = engine.lockRow("OsPatient", keys[0]);
        trips();
        std::vector<std::pair<QString, qint64>> rows;
        for (qint64 k : keys)
            rows.emplace_back(QStringLiteral("OsPatient"), k);
        std::vector<std::unique_ptr<TableLock>> locks = engine.lockRows(rows);
        EXPECT_EQ(trips(), 1);
        ASSERT_EQ(locks.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(locks[i] != nullptr, i != 3) << "row " << i;
        EXPECT_THROW(engine.lockRow("OsPatient", keys[3]), DbError); // still the other connection's
        trips();
        EXPECT_THROW(other->engine().lockRow("OsPatient", keys[10]), DbError);
        engine.unlockRows(locks);
        EXPECT_TRUE(locks.empty());
        EXPECT_LE(trips(), 1);
        if (inTransaction)
            conn->commit();
        // Given back, at the end of the transaction at the latest.
        for (size_t i : {size_t(10), keys.size() - 1})
            EXPECT_NO_THROW(other->engine().lockRow("OsPatient", keys[i])) << "row " << i;
    }
    theirs.cancel();
}

// A table whose reads are kept across holds: a later hold asks the server
// only whether anything changed, and what another connection commits (every
// kind of write, its trigger dropped first included) is read by the next hold;
// what it has not committed yet is not, and its commit is read by the hold
// after. A write of this connection is read at once.
TEST_F(ServerTest, KeptReadsOfAReferenceTableFollowEveryCommittedChange) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    engine.execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Berg', 'P1')", {});
    engine.keepReadsOf({"OsPatient"});
    EXPECT_FALSE(engine.tableNames().contains("layer_table_changes"));
    const QString names = "SELECT " + engine.quoteIdentifier("LastName") + " FROM " +
                          engine.qualifiedTable("OsPatient") + " ORDER BY " + engine.quoteIdentifier("LastName");
    quint64 last = engine.roundTrips();
    const auto trips = [&] {
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    const auto readInHold = [&] {
        HeldReads held(engine);
        QStringList out;
        for (int i = 0; i < 2; ++i) {
            out.clear();
            for (const QVariantList& row : engine.select(names, {}).rows)
                out << row.at(0).toString();
        }
        return out.join(u',');
    };
    EXPECT_EQ(readInHold(), "Berg");
    trips();
    EXPECT_EQ(readInHold(), "Berg");
    EXPECT_EQ(trips(), 1) << "a hold after an unchanged one asks only for the change counts";

    auto other = newConnection();
    other->connect();
    Engine& theirs = other->engine();
    const struct {
        const char* write;
        const char* seen;
    } writes[] = {
        {"UPDATE OsPatient SET LastName = 'Lind'", "Lind"},
        {"INSERT INTO OsPatient (LastName) VALUES ('Adler')", "Adler,Lind"},
        {"DELETE FROM OsPatient WHERE LastName = 'Lind'", "Adler"},
        {"TRUNCATE ospatient", ""},
        {"INSERT INTO OsPatient (LastName) VALUES ('Cohn')", "Cohn"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.write);
        theirs.executeScript(QString::fromLatin1(w.write));
        EXPECT_EQ(readInHold(), QString::fromLatin1(w.seen));
        EXPECT_EQ(readInHold(), QString::fromLatin1(w.seen));
    }

    theirs.begin();
    theirs.execute("UPDATE OsPatient SET LastName = 'Pending'", {});
    EXPECT_EQ(readInHold(), "Cohn");
    theirs.commit();
    EXPECT_EQ(readInHold(), "Pending");

    theirs.executeScript("DROP TRIGGER layer_changes ON ospatient; UPDATE ospatient SET lastname = 'Untracked'");
    EXPECT_EQ(readInHold(), "Untracked");
    theirs.executeScript("UPDATE ospatient SET lastname = 'Still untracked'");
    EXPECT_EQ(readInHold(), "Still untracked");

    HeldReads held(engine);
    engine.execute("UPDATE OsPatient SET LastName = 'Mine'", {});
    EXPECT_EQ(engine.select(names, {}).rows.at(0).at(0), "Mine");
}

// A second connection asking for the same tables finds their trigger there
// and adds none; a table that does not exist is left out.
TEST_F(ServerTest, KeepingReadsNeedsTheTriggerOnce) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    engine.keepReadsOf({"OsPatient", "NoSuchTable"});
    auto other = newConnection();
    other->connect();
    auto& theirs = dynamic_cast<PgEngine&>(other->engine());
    ASSERT_NO_THROW(theirs.keepReadsOf({"OsPatient"}));
    const RowSet rs = engine.select("SELECT COUNT(*) FROM pg_trigger WHERE tgname = 'layer_changes'", {});
    EXPECT_EQ(rs.rows.at(0).at(0).toInt(), 1);
}

// A save the server refuses only when it commits (a deferred check) keeps the
// row locked for the others until the edit ends; a transaction the server
// refuses at its commit leaves nothing of its writes in what reads give.
TEST_F(ServerTest, WhatTheServerRefusesAtTheCommitLeavesNoTrace) {
    Engine& engine = conn->engine();
    engine.executeScript(
        "CREATE FUNCTION refuse_name() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "IF NEW.firstname = 'Refused' THEN RAISE EXCEPTION 'the name is refused'; END IF; RETURN NULL; END $f$; "
        "CREATE CONSTRAINT TRIGGER refuse_name AFTER UPDATE ON ospatient DEFERRABLE INITIALLY DEFERRED "
        "FOR EACH ROW EXECUTE FUNCTION refuse_name()");
    Table mine(conn.get(), "mine", "OsPatient");
    mine.open();
    addPatient(mine, "Berg", "Eva", {1990, 4, 2}, "P1");
    auto other = newConnection();
    other->connect();
    Table theirs(other.get(), "theirs", "OsPatient");
    theirs.open();
    mine.edit();
    mine.field("FirstName").setValue("Refused");
    EXPECT_THROW(mine.post(), DbError);
    EXPECT_EQ(mine.state(), DataSetState::Edit);
    try {
        theirs.edit();
        ADD_FAILURE() << "the row was free while its save had failed";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrLockFailed);
    }
    mine.cancel();
    ASSERT_NO_THROW(theirs.edit());
    EXPECT_EQ(theirs.field("FirstName").asString(), "Eva");
    theirs.cancel();

    const QString byCode = "SELECT " + engine.quoteIdentifier("FirstName") + " FROM " +
                           engine.qualifiedTable("OsPatient") + " WHERE " + engine.quoteIdentifier("PatCode") + " = ?";
    HeldReads held(engine);
    engine.begin();
    engine.execute("UPDATE OsPatient SET FirstName = 'Refused' WHERE PatCode = 'P1'", {});
    EXPECT_EQ(engine.select(byCode, {"P1"}).rows.at(0).at(0), "Refused");
    EXPECT_THROW(engine.commit(), DbError);
    EXPECT_FALSE(engine.inTransaction());
    EXPECT_EQ(engine.select(byCode, {"P1"}).rows.at(0).at(0), "Eva");
}

// The server refuses a commit for want of space on its disk (the error it
// gives when a file of the database cannot grow; raised here at the commit by
// a deferred check while a marker row says the disk is full): a full disk of
// the server, said as one with what the user can do, the transaction ended,
// and once there is space the same save is stored.
TEST_F(ServerTest, ACommitRefusedForAFullDiskOfTheServerIsSaidAsOneAndTheNextIsStored) {
    Engine& engine = conn->engine();
    engine.executeScript(
        "CREATE TABLE diskfull (marker integer); INSERT INTO diskfull VALUES (1); "
        "CREATE FUNCTION no_space() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "IF EXISTS (SELECT 1 FROM diskfull) THEN RAISE EXCEPTION 'could not extend file: No space left on device' "
        "USING ERRCODE = 'disk_full'; END IF; RETURN NULL; END $f$; "
        "CREATE CONSTRAINT TRIGGER no_space AFTER INSERT ON ospatient DEFERRABLE INITIALLY DEFERRED "
        "FOR EACH ROW EXECUTE FUNCTION no_space()");
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    const auto save = [&] { conn->inTransaction([&] { addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1"); }); };
    try {
        save();
        FAIL() << "stored on a full disk";
    } catch (const DiskFullError& e) {
        EXPECT_TRUE(e.onServer());
        EXPECT_EQ(e.where(), "the database server " + dynamic_cast<PgEngine&>(engine).serverName());
        const QString text = operationErrorText(QStringLiteral("Save"), e, LostOutcome::NothingSaved);
        for (const char* part : {"There is no space left on the disk that holds the database server", "Nothing was saved.",
                                 "Ask the administrator of the database server to make space on its disk and try again",
                                 "(engine code 53100)"})
            EXPECT_TRUE(text.contains(QLatin1String(part))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("delete or move files"))) << text.toStdString();
    }
    EXPECT_FALSE(conn->inTransaction());
    if (t.state() != DataSetState::Browse)
        t.cancel();
    EXPECT_EQ(engine.select("SELECT COUNT(*) FROM OsPatient", {}).rows.at(0).at(0).toInt(), 0);

    engine.execute("DELETE FROM diskfull", {});
    ASSERT_NO_THROW(save());
    EXPECT_EQ(engine.select("SELECT COUNT(*) FROM OsPatient", {}).rows.at(0).at(0).toInt(), 1);
}

// While reads are held, what a write to another table changed is read again:
// a view over it, a table its foreign key cascades to.
TEST_F(ServerTest, HeldReadsSeeWhatAWriteToAnotherTableChanged) {
    Engine& engine = conn->engine();
    engine.executeScript("CREATE VIEW patientnames AS SELECT lastname FROM ospatient");
    const QString names = "SELECT " + engine.quoteIdentifier("lastname") + " FROM " + engine.qualifiedTable("patientnames");
    {
        HeldReads held(engine);
        EXPECT_EQ(engine.select(names, {}).rows.size(), 0u);
        engine.execute("INSERT INTO OsPatient (LastName) VALUES (?)", {"Berg"});
        EXPECT_EQ(engine.select(names, {}).rows.size(), 1u);
    }
    engine.executeScript("CREATE TABLE parent (id integer PRIMARY KEY); "
                         "CREATE TABLE child (id integer, parent integer REFERENCES parent ON DELETE CASCADE); "
                         "INSERT INTO parent VALUES (1), (2); INSERT INTO child VALUES (1, 1), (2, 2)");
    const QString children = "SELECT " + engine.quoteIdentifier("id") + " FROM " + engine.qualifiedTable("child");
    HeldReads held(engine);
    EXPECT_EQ(engine.select(children, {}).rows.size(), 2u);
    engine.execute("DELETE FROM parent WHERE id = ?", {1});
    EXPECT_EQ(engine.select(children, {}).rows.size(), 1u);
}

// A connection the server ended is a clear error at every step that meets it,
// the pipelined ones included: nothing is reported as done. The step after it
// connects again.
TEST_F(ServerTest, ALostConnectionIsAnErrorAtEveryStep) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    t.edit(); // the statements of an edit and its save are known
    t.field("FirstName").setValue("Eva Marie");
    t.post();
    Engine& engine = conn->engine();
    auto other = newConnection();
    other->connect();
    const auto lost = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const ConnectionLostError& e) {
            return e.code() == ErrIo;
        } catch (const DbError&) {
        }
        return false;
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"an edit", [&] { t.edit(); }},
        {"a stream", [&] { engine.selectStream("SELECT LastName FROM OsPatient", {}); }},
        {"an update by key",
         [&] {
             engine.execute("UPDATE OsPatient SET FirstName = 'Eva' WHERE " + engine.rowKeyColumn() + " = ?",
                            {t.field("Pat_ID").asInteger()});
         }},
        {"a select", [&] { engine.select("SELECT 1", {}); }},
    };
    // Each step meets the ended session as a lost connection and nothing
    // else; or, when the server's farewell has already reached the idle
    // session's socket, the step connects again first and succeeds.
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        const QVariant pid = engine.select("SELECT pg_backend_pid()", {}).rows.at(0).at(0);
        other->engine().select("SELECT pg_terminate_backend(?)", {pid});
        bool done = false;
        EXPECT_TRUE(lost([&] {
                        step();
                        done = true;
                    }) ||
                    done);
        if (done && t.state() != DataSetState::Browse)
            t.cancel(); // the edit began on the session made again
        EXPECT_EQ(t.state(), DataSetState::Browse);
        EXPECT_FALSE(lost(step));
        if (t.state() != DataSetState::Browse)
            t.cancel();
    }
}

TEST_F(ServerTest, TablePasswordsAreAcceptedAndChangeNothing) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    addPatient(t, "Plain", "Row", {1990, 1, 1}, "K1");
    EXPECT_FALSE(t.isEncrypted());
    t.enableEncryption("any-password");
    t.encryptTable();
    EXPECT_FALSE(t.isEncrypted());
    t.decryptTable();
    Query q(conn.get(), "q");
    q.setSql("SELECT COUNT(*) AS N FROM OsPatient");
    q.beforeOpen = [](Dataset& ds) { static_cast<Query&>(ds).setStatementPassword("OsPatient.adt", "other"); };
    q.open();
    EXPECT_EQ(q.field("N").asInteger(), 1);
}

TEST_F(ServerTest, WhatTheServerRefusesIsAClearError) {
    try {
        conn->engine().execute("INSERT INTO OsPatient (LastName) VALUES (?)", {QString(21, 'x')});
        FAIL() << "an overlong value was stored";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrValueTooLong);
    }
    TableDef longName = patientTableDef(QString(64, 'T'));
    EXPECT_THROW(conn->createTable(longName), DbError); // the server would cut the name
    TableDef reserved = patientTableDef("OsOther");
    reserved.columns.push_back({"_RowKey", FieldType::Integer, 0});
    EXPECT_THROW(conn->createTable(reserved), DbError);
    EXPECT_FALSE(conn->tableExists("OsOther"));
}

TEST_F(ServerTest, SecondOpenFindsTheFunctionsInstalled) {
    auto again = newConnection();
    again->connect(); // installs nothing, and sees the first connection's table
    // The session's settings and the check of the functions in one exchange.
    EXPECT_EQ(dynamic_cast<PgEngine&>(again->engine()).roundTrips(), 1u);
    EXPECT_TRUE(again->tableExists("OsPatient"));
    EXPECT_EQ(again->engine().select("SELECT YEAR('2024-02-29')", {}).rows[0][0].toLongLong(), 2024);
    const RowSet settings = again->engine().select(
        "SELECT current_setting('datestyle'), current_setting('TimeZone'), current_setting('jit'), "
        "current_setting('search_path') LIKE '%pg_catalog', current_setting('client_min_messages')",
        {});
    EXPECT_EQ(settings.rows.at(0), (QVariantList{"ISO, YMD", "UTC", "off", true, "warning"}));
}

// A read's statement is prepared in the exchange of its first run. One the
// server cannot prepare fails with its own error each time it is asked; one
// whose run fails after its prepare runs again; outside a transaction and
// inside one (under the statement's savepoint).
TEST_F(ServerTest, AReadIsPreparedInTheExchangeOfItsFirstRun) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    quint64 last = engine.roundTrips();
    const auto trips = [&] {
        const quint64 before = std::exchange(last, engine.roundTrips());
        return static_cast<int>(last - before);
    };
    EXPECT_EQ(engine.select("SELECT 40 + CAST(? AS INTEGER)", {2}).rows.at(0).at(0).toInt(), 42);
    EXPECT_EQ(trips(), 1);
    EXPECT_EQ(engine.select("SELECT 40 + CAST(? AS INTEGER)", {3}).rows.at(0).at(0).toInt(), 43);
    EXPECT_EQ(trips(), 1);
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
        const QString pass = QString::number(inTransaction);
        if (inTransaction)
            conn->beginTransaction();
        for (int i = 0; i < 2; ++i) {
            try {
                engine.select("SELECT NoSuchColumn" + pass + " FROM OsPatient", {});
                ADD_FAILURE() << "an unknown column was read";
            } catch (const DbError& e) {
                EXPECT_TRUE(e.message().contains("nosuchcolumn" + pass)) << e.text().toStdString();
            }
        }
        const QString divide = "SELECT 10 / CAST(? AS INTEGER) + " + pass;
        EXPECT_THROW(engine.select(divide, {0}), DbError);
        EXPECT_EQ(engine.select(divide, {5}).rows.at(0).at(0).toInt(), 2 + inTransaction);
        EXPECT_EQ(engine.select(divide, {2}).rows.at(0).at(0).toInt(), 5 + inTransaction);
        if (inTransaction)
            conn->commit();
    }
}

// The shared locks of tables opened together are taken in one exchange and
// hold off another workstation's exclusive open as each table's own lock
// does, until the tables are closed and the locks given back. A table the
// other has opened exclusively is left out, and its own open is refused.
TEST_F(ServerTest, TablesOpenedTogetherHoldOffAnExclusiveOpenElsewhere) {
    auto& engine = dynamic_cast<PgEngine&>(conn->engine());
    conn->createTable(patientTableDef("OsOther"));
    auto other = newConnection();
    other->connect();
    const auto openedExclusively = [&](const char* table) { // by the other, and closed again
        Table t(other.get(), "exclusive", table);
        t.setExclusive(true);
        try {
            t.open();
            t.close();
            return true;
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrLockFailed) << e.text().toStdString();
            return false;
        }
    };
    Table patients(conn.get(), "patients", "OsPatient");
    Table others(conn.get(), "others", "OsOther");
    {
        const quint64 before = engine.roundTrips();
        const auto together = engine.lockTablesTogether({"OsPatient", "OsOther", "ospatient"});
        EXPECT_EQ(engine.roundTrips() - before, 1u);
        patients.open(); // its lock is among those taken
        EXPECT_FALSE(openedExclusively("OsPatient"));
        EXPECT_FALSE(openedExclusively("OsOther")); // not opened, but held with the others
    }
    EXPECT_TRUE(openedExclusively("OsOther"));
    EXPECT_FALSE(openedExclusively("OsPatient")); // still open here
    patients.close();
    EXPECT_TRUE(openedExclusively("OsPatient"));

    Table held(other.get(), "held", "OsOther");
    held.setExclusive(true);
    held.open();
    {
        const auto together = engine.lockTablesTogether({"OsPatient", "OsOther"});
        patients.open();
        try {
            others.open();
            ADD_FAILURE() << "a table opened exclusively elsewhere was opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrLockFailed);
            EXPECT_TRUE(e.text().contains("opened exclusively by another user")) << e.text().toStdString();
        }
        held.close();
        others.open(); // its own lock, now free
        EXPECT_FALSE(openedExclusively("OsOther"));
    }
    EXPECT_FALSE(openedExclusively("OsOther"));
    EXPECT_FALSE(openedExclusively("OsPatient"));
    patients.close();
    others.close();
    EXPECT_TRUE(openedExclusively("OsPatient"));
    EXPECT_TRUE(openedExclusively("OsOther"));
}

TEST_F(ServerTest, AWrongPasswordIsRefusedWithoutShowingIt) {
    ServerSettings wrong = serverDb->settings();
    wrong.password = "wrong-password-4711";
    PgEngine e;
    try {
        e.open(wrong);
        FAIL() << "a wrong password was accepted";
    } catch (const DbError& err) {
        EXPECT_EQ(err.code(), ErrWrongPassword);
        EXPECT_TRUE(err.text().contains(wrong.describe())) << err.text().toStdString();
        EXPECT_FALSE(err.text().contains(wrong.password));
    }
    EXPECT_FALSE(e.isOpen());
}

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Settings of a server that cannot be reached, with a password never to be shown.
ServerSettings unreachableServer() {
    ServerSettings s;
    s.host = "127.0.0.1";
    s.port = closedPort();
    s.database = "ossira";
    s.user = "ossira";
    s.password = "secret-never-shown";
    return s;
}

TEST(ServerFallback, AnUnreachableServerIsRefusedWithoutTouchingTheFolder) {
    QTemporaryDir dir;
    ServerSettings s = unreachableServer();
    Connection c("c");
    c.setServer(s);
    c.setConnectPath(dir.path());
    try {
        c.connect();
        FAIL() << "worked on " << c.connectPath().toStdString() << " without the server";
    } catch (const ServerUnavailable& e) {
        EXPECT_TRUE(e.text().contains(s.describe())) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("cannot be reached")) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(s.password));
    }
    EXPECT_FALSE(c.isConnected());
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "the folder was opened";
}

TEST(ServerFallback, AnUnreachableServerFallsBackToTheLocalFolderWhereAllowed) {
    QTemporaryDir dir;
    ServerSettings s = unreachableServer();
    s.localFallback = true;
    Connection c("c");
    c.setServer(s);
    c.setConnectPath(dir.path());
    c.connect();
    EXPECT_EQ(c.engine().kind(), "local");
    EXPECT_EQ(c.connectPath(), dir.path());
    EXPECT_TRUE(c.serverError().contains("cannot be reached")) << c.serverError().toStdString();
    EXPECT_TRUE(c.serverError().contains(s.describe()));
    EXPECT_FALSE(c.serverError().contains(s.password));
    c.disconnect();

    Connection serverOnly("s");
    serverOnly.setServer(s);
    try {
        serverOnly.connect();
        FAIL() << "connected without a server and without a folder";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains("cannot be reached")) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(s.password));
    }
}

TEST(ServerFallback, ASettingWithoutHostMeansTheLocalFolder) {
    QTemporaryDir dir;
    Connection c("c");
    c.setServer(ServerSettings{});
    c.setConnectPath(dir.path());
    c.connect();
    EXPECT_EQ(c.engine().kind(), "local");
    EXPECT_TRUE(c.serverError().isEmpty());
}

} // namespace
