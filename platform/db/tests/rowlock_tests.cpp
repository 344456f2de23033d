// Editing a row locks it towards the other connections (other programs, other
// workstations) until the edit ends; the datasets of one connection share it.
#include "dbfixture.h"

#include "db/dberror.h"
#include "db/rowlocks.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace dbtest;

namespace {

class RowLockTest : public DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        if (setUpStopped())
            return;
        Table t(conn.get(), "fill", "OsPatient");
        t.open();
        addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
        addPatient(t, "Lund", "Ida", {1988, 1, 9}, "P2");
        other = newConnection(); // a second workstation on the same database
        other->connect();
    }
    void TearDown() override {
        other.reset();
        DbFixture::TearDown();
    }
    // A table on `c` positioned on the patient with the code.
    std::unique_ptr<Table> openAt(Connection& c, const char* code) {
        auto t = std::make_unique<Table>(&c, "patients", "OsPatient");
        t->open();
        EXPECT_TRUE(t->locate("PatCode", code));
        return t;
    }
    static int editRefusal(Table& t) {
        try {
            t.edit();
        } catch (const DbError& e) {
            EXPECT_EQ(t.state(), DataSetState::Browse);
            return e.code();
        }
        return 0;
    }
    std::unique_ptr<Connection> other;
};

// The refusal says in the program's words who may hold the record and what to do.
TEST_P(RowLockTest, TheRefusalSaysWhoMayBeEditingTheRecordAndWhatToDo) {
    auto mine = openAt(*conn, "P1");
    auto theirs = openAt(*other, "P1");
    mine->edit();
    try {
        theirs->edit();
        FAIL() << "a row another workstation edits was edited";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrLockFailed);
        const QString text = e.text();
        EXPECT_TRUE(text.startsWith("This record cannot be changed now: it is being edited on another workstation"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("ospatient", Qt::CaseInsensitive)) << "no table name: " << text.toStdString();
        for (const char* part : {"another workstation", "Save or cancel the edit there and try again"})
            EXPECT_TRUE(text.contains(QLatin1String(part))) << part << ": " << text.toStdString();
    }
    mine->cancel();
}

TEST_P(RowLockTest, ASecondWorkstationCannotEditTheRowUntilTheFirstHasSavedItAndThenSeesTheSavedValues) {
    auto mine = openAt(*conn, "P1");
    auto theirs = openAt(*other, "P1");
    mine->edit();
    mine->field("FirstName").setValue("Eva Maria");

    EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
    auto theirOther = openAt(*other, "P2"); // another row of the table is free
    EXPECT_NO_THROW(theirOther->edit());
    theirOther->cancel();

    mine->post();
    ASSERT_NO_THROW(theirs->edit());
    EXPECT_EQ(theirs->field("FirstName").asString(), "Eva Maria"); // not the value it had read before
    EXPECT_EQ(editRefusal(*mine), ErrLockFailed);                  // and now the first waits
    theirs->cancel();
    EXPECT_NO_THROW(mine->edit());
}

TEST_P(RowLockTest, EveryWayOutOfTheEditEndsTheLock) {
    auto theirs = openAt(*other, "P1");
    const struct {
        const char* how;
        void (*end)(Table&);
    } ways[] = {
        {"cancel", [](Table& t) { t.cancel(); }},
        {"post", [](Table& t) { t.post(); }},
        {"close", [](Table& t) { t.close(); }},
    };
    for (const auto& w : ways) {
        auto mine = openAt(*conn, "P1");
        mine->edit();
        EXPECT_EQ(editRefusal(*theirs), ErrLockFailed) << w.how;
        w.end(*mine);
        EXPECT_NO_THROW(theirs->edit()) << w.how;
        theirs->cancel();
    }
    // A connection that goes away gives its locks up with it.
    auto mine = openAt(*conn, "P1");
    mine->edit();
    mine.reset();
    conn->disconnect();
    EXPECT_NO_THROW(theirs->edit());
}

// Reads held for a piece of work never stand in for the row an edit starts
// from, nor for the rows of a table whose row was edited meanwhile.
TEST_P(RowLockTest, WhileReadsAreHeldAnEditStartsFromTheRowAsStoredNow) {
    auto mine = openAt(*conn, "P1");
    auto theirs = openAt(*other, "P1");
    HeldReads held(conn->engine());
    mine->refresh();
    theirs->edit();
    theirs->field("FirstName").setValue("Eva Maria");
    theirs->post();
    mine->edit();
    EXPECT_EQ(mine->field("FirstName").asString(), "Eva Maria");
    mine->field("Weight").setValue(61.5);
    mine->post();
    theirs->edit();
    EXPECT_EQ(theirs->field("Weight").asFloat(), 61.5);
    theirs->field("FirstName").setValue("Eva M.");
    theirs->post();
    mine->refresh();
    EXPECT_EQ(mine->field("FirstName").asString(), "Eva M.");
}

// A save that fails keeps the row locked for the others until the edit ends;
// the save of a row deleted meanwhile is refused and the edit's end lets go.
TEST_P(RowLockTest, AFailedSaveKeepsTheRowLocked) {
    auto mine = openAt(*conn, "P1");
    auto theirs = openAt(*other, "P1");
    mine->edit();
    mine->field("PatCode").setValue("P2"); // the code of the other patient
    EXPECT_THROW(mine->post(), DbError);
    EXPECT_EQ(mine->state(), DataSetState::Edit);
    EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
    mine->field("PatCode").setValue("P3");
    ASSERT_NO_THROW(mine->post());
    ASSERT_NO_THROW(theirs->edit());
    EXPECT_EQ(theirs->field("PatCode").asString(), "P3");
    theirs->cancel();

    mine->edit();
    mine->field("FirstName").setValue("Eva Maria");
    other->engine().execute("DELETE FROM OsPatient WHERE PatCode = 'P3'", {});
    EXPECT_THROW(mine->post(), DbError);
    mine->cancel();
    auto again = openAt(*other, "P2");
    EXPECT_NO_THROW(again->edit());
}

TEST_P(RowLockTest, DatasetsOfOneConnectionShareTheLock) {
    auto first = openAt(*conn, "P1");
    auto second = openAt(*conn, "P1");
    first->edit();
    ASSERT_NO_THROW(second->edit());
    second->cancel(); // the first still edits: the row stays locked for the others
    auto theirs = openAt(*other, "P1");
    EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
    first->cancel();
    EXPECT_NO_THROW(theirs->edit());
    theirs->cancel();
    // So it does when they save: the lock goes with the last edit's end only.
    first->edit();
    second->edit();
    second->field("FirstName").setValue("Eva Maria");
    second->post();
    EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
    first->field("Weight").setValue(61.5);
    first->post();
    ASSERT_NO_THROW(theirs->edit());
    EXPECT_EQ(theirs->field("FirstName").asString(), "Eva Maria");
    EXPECT_EQ(theirs->field("Weight").asFloat(), 61.5);
    EXPECT_EQ(editRefusal(*first), ErrLockFailed);
    theirs->cancel();
    EXPECT_NO_THROW(first->edit());
}

TEST_P(RowLockTest, ARowAnotherWorkstationEditsCannotBeDeleted) {
    auto mine = openAt(*conn, "P1");
    mine->edit();
    mine->field("FirstName").setValue("Eva Maria");
    auto theirs = openAt(*other, "P1");
    bool deleting = false;
    theirs->beforeDelete = [&](Dataset&) { deleting = true; };
    try {
        theirs->deleteRecord();
        ADD_FAILURE() << "deleted a row another workstation edits";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrLockFailed);
        EXPECT_TRUE(e.operation().startsWith("delete from")) << e.text().toStdString();
    }
    EXPECT_FALSE(deleting); // refused before its delete events ran
    EXPECT_EQ(theirs->field("PatCode").asString(), "P1");
    // The editor's save goes through; then the row can go.
    ASSERT_NO_THROW(mine->post());
    EXPECT_NO_THROW(theirs->deleteRecord());
    EXPECT_EQ(countRows("OsPatient"), 1);
    // A dataset of the same connection deletes the row another of its datasets edits.
    auto again = openAt(*conn, "P2");
    auto second = openAt(*conn, "P2");
    again->edit();
    EXPECT_NO_THROW(second->deleteRecord());
    EXPECT_EQ(countRows("OsPatient"), 0);
}

// A row saved inside a transaction stays locked for the others until the
// transaction ends: another workstation must not start its edit from the row
// as stored before the save is committed.
TEST_P(RowLockTest, ARowSavedInATransactionStaysLockedUntilTheTransactionEnds) {
    auto mine = openAt(*conn, "P1");
    auto theirs = openAt(*other, "P1");
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        conn->beginTransaction();
        mine->edit();
        mine->field("FirstName").setValue(commit ? "Eva Maria" : "Eve");
        mine->post();
        EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
        // The connection's own datasets still edit it.
        ASSERT_NO_THROW(mine->edit());
        mine->cancel();
        EXPECT_EQ(editRefusal(*theirs), ErrLockFailed);
        if (commit)
            conn->commit();
        else
            conn->rollback();
        ASSERT_NO_THROW(theirs->edit());
        EXPECT_EQ(theirs->field("FirstName").asString(), "Eva Maria");
        theirs->cancel();
    }
    // Rows edited in a transaction whose statement failed are given back with its rollback.
    conn->beginTransaction();
    mine->edit();
    EXPECT_THROW(conn->engine().execute("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Lund', 'P2')", {}),
                 DbError);
    mine->cancel();
    conn->rollback();
    ASSERT_NO_THROW(theirs->edit());
    theirs->cancel();
    // Outside a transaction the save gives the lock back at once, as before.
    mine->edit();
    mine->post();
    EXPECT_NO_THROW(theirs->edit());
}

// A batch that saves more rows in one transaction than are kept locked for
// it gives the rest back as each edit ends, as before.
TEST_P(RowLockTest, ABatchGivesBackTheRowsBeyondThoseKeptForItsTransaction) {
    {
        Table fill(conn.get(), "fill", "OsPatient");
        fill.open();
        for (int i = 0; i < RowLockRegistry::kKeptForTransaction + 1; ++i)
            addPatient(fill, "Batch", "Row", {1990, 1, 1}, qPrintable(QStringLiteral("B%1").arg(i)));
    }
    auto mine = openAt(*conn, "B0");
    conn->beginTransaction();
    for (int i = 0; i < RowLockRegistry::kKeptForTransaction; ++i) {
        ASSERT_TRUE(mine->locate("PatCode", QStringLiteral("B%1").arg(i)));
        mine->edit();
        mine->field("FirstName").setValue("Saved");
        mine->post();
    }
    ASSERT_TRUE(mine->locate("PatCode", QStringLiteral("B%1").arg(RowLockRegistry::kKeptForTransaction)));
    mine->edit();
    mine->cancel();
    auto first = openAt(*other, "B0");
    EXPECT_EQ(editRefusal(*first), ErrLockFailed);
    auto beyond = openAt(*other, qPrintable(QStringLiteral("B%1").arg(RowLockRegistry::kKeptForTransaction)));
    EXPECT_NO_THROW(beyond->edit());
    beyond->cancel();
    conn->commit();
    EXPECT_NO_THROW(first->edit());
    EXPECT_EQ(first->field("FirstName").asString(), "Saved");
}

INSTANTIATE_ON_BOTH_ENGINES(RowLockTest);

// ---- A name claimed for a transaction ----

class TransactionLockTest : public RowLockTest {
protected:
    int patients(Connection& c) {
        return c.engine().select(QStringLiteral("SELECT COUNT(*) FROM OsPatient"), {}).rows.at(0).at(0).toInt();
    }
    void addInTransaction(Connection& c, const char* code) {
        c.engine().execute(QStringLiteral("INSERT INTO OsPatient (LastName, PatCode) VALUES ('Nyström', ?)"),
                           {QString::fromLatin1(code)});
    }
};

// A check made after the claim sees what the transaction that held the name
// committed meanwhile: the second claim waits for the first one's commit.
TEST_P(TransactionLockTest, ASecondClaimWaitsForTheFirstTransactionAndThenSeesWhatItCommitted) {
    conn->beginTransaction();
    conn->engine().lockForTransaction(QStringLiteral("OsPatient Nyström"));
    ASSERT_EQ(patients(*conn), 2);
    addInTransaction(*conn, "P3");
    std::thread first([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        conn->commit();
    });
    QElapsedTimer waited;
    waited.start();
    other->beginTransaction();
    other->engine().lockForTransaction(QStringLiteral("OsPatient Nyström"));
    const int seen = patients(*other);
    const qint64 ms = waited.elapsed();
    first.join();
    EXPECT_EQ(seen, 3);
    EXPECT_GE(ms, 200);
    other->commit();
}

TEST_P(TransactionLockTest, ANameIsClaimedOnlyInsideATransaction) {
    try {
        conn->engine().lockForTransaction(QStringLiteral("x"));
        FAIL() << "claimed outside a transaction";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), ErrBadState);
    }
}

// On a server the claims of other names go on beside it, shared claims of one
// name together; an exclusive one waits until the wait is over, and the end of
// the transaction, committed or rolled back, lets the name go.
TEST_P(TransactionLockTest, OnAServerAClaimHoldsItsNameOnlyAndUntilItsTransactionEnds) {
    if (!onServer())
        GTEST_SKIP() << "the local engine's transactions exclude each other as a whole";
    auto third = newConnection();
    third->connect();
    const auto refused = [](Connection& c, const QString& name, bool exclusive) {
        try {
            c.engine().lockForTransaction(name, exclusive, 150);
            return false;
        } catch (const DbError& e) {
            EXPECT_EQ(e.code(), ErrLockFailed);
            return true;
        }
    };
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        conn->beginTransaction();
        conn->engine().lockForTransaction(QStringLiteral("a"));
        conn->engine().lockForTransaction(QStringLiteral("shared"), false);
        other->beginTransaction();
        EXPECT_TRUE(refused(*other, QStringLiteral("a"), true));
        EXPECT_TRUE(refused(*other, QStringLiteral("a"), false));
        EXPECT_FALSE(refused(*other, QStringLiteral("b"), true));
        EXPECT_FALSE(refused(*other, QStringLiteral("shared"), false));
        third->beginTransaction();
        EXPECT_TRUE(refused(*third, QStringLiteral("shared"), true));
        EXPECT_TRUE(refused(*third, QStringLiteral("b"), true));
        third->rollback();
        commit ? conn->commit() : conn->rollback();
        EXPECT_FALSE(refused(*other, QStringLiteral("a"), true));
        other->commit();
    }
}

INSTANTIATE_ON_BOTH_ENGINES(TransactionLockTest);

// ---- Another workstation in a process of its own ----

constexpr const char* kChildFolder = "OSSIRA_ROWLOCK_CHILD_FOLDER";

// Run as a child process: tries to edit patient P1 of the folder named by the
// environment and prints what it found.
TEST(RowLockChild, TriesToEditTheRow) {
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by RowLockWorkstations.ARowSavedInATransactionIsLockedForAnotherProcessUntilTheCommit";
    Connection c(QStringLiteral("child"));
    c.setConnectPath(folder);
    c.connect();
    Table t(&c, "patients", "OsPatient");
    t.open();
    ASSERT_TRUE(t.locate("PatCode", "P1"));
    try {
        t.edit();
        std::printf("edited: %s\n", qPrintable(t.field("FirstName").asString()));
        t.cancel();
    } catch (const DbError& e) {
        std::printf("refused: %d\n", e.code());
    }
}

class RowLockWorkstations : public LocalDbFixture {
protected:
    // What the other process found when it tried to edit P1.
    std::string otherProcessTriesToEdit() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildFolder, folder);
        child.setProcessEnvironment(env);
        // This test program, run again (it has no application object to ask).
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                    {"--gtest_filter=RowLockChild.TriesToEditTheRow"});
        if (!child.waitForFinished(30000) || child.exitCode() != 0)
            return "the child failed: " + child.errorString().toStdString() + child.readAll().toStdString();
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("edited: ") || line.startsWith("refused: "))
                return line.toStdString();
        return "the child printed nothing";
    }
};

TEST_F(RowLockWorkstations, ARowSavedInATransactionIsLockedForAnotherProcessUntilTheCommit) {
    Table t(conn.get(), "fill", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    conn->beginTransaction();
    ASSERT_TRUE(t.locate("PatCode", "P1"));
    t.edit();
    t.field("FirstName").setValue("Eva Maria");
    t.post();
    EXPECT_EQ(otherProcessTriesToEdit(), "refused: " + std::to_string(ErrLockFailed));
    conn->commit();
    EXPECT_EQ(otherProcessTriesToEdit(), "edited: Eva Maria");
}

} // namespace
