// The server engine when its server goes away and comes back: a server of
// the test's own (OwnTestServer), halted and started again while a
// connection is open on it. The operation that meets the lost server fails
// with ConnectionLostError, the ones after it connect again once the server is
// back, an edit in progress survives, and a transaction that the outage
// ended is never carried on as if it were still open. The program's message
// of a failed operation says what happened to the data.
#include "dbfixture.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/pgengine.h"
#include "db/table.h"

#include <functional>

using namespace dbtest;

namespace {

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OwnTestServer::available())
            GTEST_SKIP() << "no PostgreSQL server programs (the Debian package postgresql) to start a server of the test";
        server.start();
        if (HasFatalFailure())
            return;
        m_database = std::make_unique<ServerDatabase>(server.settings());
        conn = connection();
        conn->createTable(patientTableDef());
        Table t(conn.get(), "t", "OsPatient");
        t.open();
        for (const char* name : {"Berg", "Lind"}) {
            t.append();
            t["LastName"].setValue(QString::fromLatin1(name));
            t["FirstName"].setValue(QStringLiteral("Eva"));
            t.post();
        }
    }
    void TearDown() override {
        conn.reset();
        m_database.reset();
    }

    std::unique_ptr<Connection> connection() {
        auto c = std::make_unique<Connection>(QStringLiteral("test"));
        c->setServer(m_database->settings());
        c->connect();
        EXPECT_EQ(c->engine().kind(), "server") << c->serverError().toStdString();
        return c;
    }
    void halt() { server.halt(); }
    void resume() { server.resume(); }
    // The error code of `step` (ErrNone when it succeeds, kLost for a lost
    // connection), its message in `message`.
    static constexpr int kLost = -1;
    static int codeOf(const std::function<void()>& step, QString* message = nullptr) {
        try {
            step();
            return ErrNone;
        } catch (const ConnectionLostError& e) {
            if (message)
                *message = e.text();
            return e.code() == ErrIo ? kLost : e.code();
        } catch (const DbError& e) {
            if (message)
                *message = e.text();
            return e.code();
        }
    }
    QString firstName(const QString& last) {
        auto other = connection();
        const RowSet rs = other->engine().select("SELECT FirstName FROM OsPatient WHERE LastName = ?", {last});
        return rs.rows.empty() ? QString() : rs.rows[0][0].toString().trimmed();
    }

    OwnTestServer server;
    std::unique_ptr<Connection> conn;

private:
    std::unique_ptr<ServerDatabase> m_database;
};

TEST_F(ReconnectTest, EachOperationAfterAnOutageFailsClearlyAndTheNextConnectsAgain) {
    Engine& engine = conn->engine();
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    int n = 0;
    struct Case {
        const char* what;
        std::function<void()> step;
    };
    const Case cases[] = {
        {"a select", [&] { EXPECT_EQ(engine.select("SELECT COUNT(*) FROM OsPatient", {}).rows[0][0].toInt(), 2); }},
        {"a stream",
         [&] {
             auto s = engine.selectStream("SELECT LastName FROM OsPatient", {});
             std::vector<QVariantList> rows;
             while (s->fetch(1, rows)) {
             }
             EXPECT_EQ(rows.size(), 2u);
         }},
        {"a write",
         [&] { engine.execute("UPDATE OsPatient SET Fetuses = ? WHERE LastName = 'Berg'", {++n}); }},
        {"a transaction",
         [&] { conn->inTransaction([&] { engine.execute("UPDATE OsPatient SET Fetuses = 7 WHERE 1 = 0", {}); }); }},
        {"an edit of a table", [&] {
             t.first();
             t.edit();
             t["Remark"].setValue(QStringLiteral("edited %1").arg(++n));
             t.post();
         }},
        {"an exclusive open", [&] { engine.lockTable("Scratch", true); }},
        {"a table's definition", [&] { EXPECT_TRUE(engine.tableExists("OsPatient")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(codeOf(c.step), ErrNone);
        halt();
        QString message;
        // Whichever statement meets the lost connection first, the step fails
        // and names the server; while the server is away, so do the steps after it.
        EXPECT_EQ(codeOf(c.step, &message), kLost);
        EXPECT_TRUE(message.contains("database server")) << message.toStdString();
        if (t.state() != DataSetState::Browse)
            t.cancel();
        EXPECT_EQ(codeOf(c.step, &message), kLost);
        EXPECT_TRUE(message.contains("cannot be reached")) << message.toStdString();
        if (t.state() != DataSetState::Browse)
            t.cancel();
        resume();
        EXPECT_EQ(codeOf(c.step, &message), ErrNone) << message.toStdString();
    }
}

// A session that sat idle while the server stopped and started again: the
// server said goodbye on its socket, so the next operation connects again
// before it sends anything, and succeeds at once.
TEST_F(ReconnectTest, TheFirstOperationAfterARestartOfTheServerWhileIdleSucceeds) {
    Engine& engine = conn->engine();
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    int n = 0;
    struct Case {
        const char* what;
        std::function<void()> step;
    };
    const Case cases[] = {
        {"a select", [&] { EXPECT_EQ(engine.select("SELECT COUNT(*) FROM OsPatient", {}).rows[0][0].toInt(), 2); }},
        {"a write", [&] { engine.execute("UPDATE OsPatient SET Fetuses = ? WHERE LastName = 'Berg'", {++n}); }},
        {"a transaction",
         [&] { conn->inTransaction([&] { engine.execute("UPDATE OsPatient SET Fetuses = 3 WHERE LastName = 'Lind'", {}); }); }},
        {"an edit of a table", [&] {
             t.first();
             t.edit();
             t["Remark"].setValue(QStringLiteral("edited %1").arg(++n));
             t.post();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(codeOf(c.step), ErrNone);
        halt();
        resume();
        QString message;
        EXPECT_EQ(codeOf(c.step, &message), ErrNone) << message.toStdString();
    }
    // An edit begun before the restart is saved by its first post after it,
    // under its lock taken again.
    ASSERT_TRUE(t.locate("LastName", QStringLiteral("Lind")));
    t.edit();
    t["FirstName"].setValue(QStringLiteral("Åsa Łucja"));
    halt();
    resume();
    QString message;
    EXPECT_EQ(codeOf([&] { t.post(); }, &message), ErrNone) << message.toStdString();
    EXPECT_EQ(firstName("Lind"), QStringLiteral("Åsa Łucja"));
}

TEST_F(ReconnectTest, AnEditWhoseSaveMetTheOutageIsKeptAndSavedOnceTheServerIsBack) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    ASSERT_TRUE(t.locate("LastName", QStringLiteral("Berg")));
    t.edit();
    t["FirstName"].setValue(QStringLiteral("Eva Marie"));
    halt();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(codeOf([&] { t.post(); }), kLost);
        EXPECT_EQ(t.state(), DataSetState::Edit);
        EXPECT_EQ(t["FirstName"].asString(), "Eva Marie");
    }
    resume();
    // The edit's lock is the connection's again: another one cannot edit the row.
    auto other = connection();
    Table o(other.get(), "o", "OsPatient");
    o.open();
    ASSERT_TRUE(o.locate("LastName", QStringLiteral("Berg")));
    QString message;
    EXPECT_EQ(codeOf([&] { conn->engine().select("SELECT 1", {}); }, &message), ErrNone) << message.toStdString();
    EXPECT_EQ(codeOf([&] { o.edit(); }), ErrLockFailed);
    EXPECT_EQ(codeOf([&] { t.post(); }, &message), ErrNone) << message.toStdString();
    EXPECT_EQ(firstName("Berg"), "Eva Marie");
    EXPECT_EQ(codeOf([&] { o.edit(); }), ErrNone);
    o.cancel();
}

TEST_F(ReconnectTest, ATransactionTheOutageEndedIsNotCarriedOnAndItsWritesAreNotStored) {
    Engine& engine = conn->engine();
    engine.begin();
    engine.execute("UPDATE OsPatient SET FirstName = 'Anna' WHERE LastName = 'Berg'", {});
    halt();
    resume();
    // The server is back, but the transaction is gone: nothing of it runs on its own.
    EXPECT_EQ(codeOf([&] { engine.execute("UPDATE OsPatient SET FirstName = 'Anna' WHERE LastName = 'Lind'", {}); }),
              kLost);
    EXPECT_EQ(codeOf([&] { engine.commit(); }), kLost);
    EXPECT_FALSE(engine.inTransaction());
    EXPECT_EQ(firstName("Berg"), "Eva");
    EXPECT_EQ(firstName("Lind"), "Eva");

    // A transaction through the connection: the error of the work is the one
    // reported, the transaction ends, and the next one runs on a new session.
    engine.begin();
    halt();
    resume();
    QString message;
    EXPECT_EQ(codeOf([&] { engine.execute("UPDATE OsPatient SET Fetuses = 2", {}); }), kLost);
    EXPECT_EQ(codeOf([&] { conn->rollback(); }, &message), ErrNone) << message.toStdString();
    EXPECT_EQ(codeOf([&] {
                  conn->inTransaction([&] { engine.execute("UPDATE OsPatient SET FirstName = 'Ida' WHERE LastName = 'Lind'", {}); });
              },
                     &message),
              ErrNone)
        << message.toStdString();
    EXPECT_EQ(firstName("Lind"), "Ida");
}

// A save whose commit meets a halted server: a lost connection (not known
// whether stored), the connection's transaction ended at once, and once the
// server is back the next save through the connection is stored.
TEST_F(ReconnectTest, ACommitThatMeetsAHaltedServerEndsTheTransactionAndTheNextSaveIsStored) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    ASSERT_TRUE(t.locate("LastName", "Berg"));
    conn->beginTransaction();
    t.edit();
    t["FirstName"].setValue(QStringLiteral("Anna"));
    t.post();
    halt();
    EXPECT_EQ(codeOf([&] { conn->commit(); }), kLost);
    EXPECT_FALSE(conn->inTransaction());
    resume();
    EXPECT_EQ(firstName("Berg"), "Eva");
    QString message;
    EXPECT_EQ(codeOf([&] {
                  conn->inTransaction([&] {
                      if (t.state() == DataSetState::Browse) {
                          t.refresh();
                          ASSERT_TRUE(t.locate("LastName", "Berg"));
                          t.edit();
                      }
                      t["FirstName"].setValue(QStringLiteral("Ida"));
                      t.post();
                  });
              },
                     &message),
              ErrNone)
        << message.toStdString();
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(firstName("Berg"), "Ida");
}

// What the user is told of an operation that met the outage: the program's
// words for what happened to the data, the engine's message as the detail;
// lost at the commit, a write is not known to be stored or not.
TEST_F(ReconnectTest, TheMessageOfAnOperationThatMetTheOutageSaysWhatHappenedToTheData) {
    Engine& engine = conn->engine();
    const QString lost = QStringLiteral("The connection to the database server was lost. ");
    const QString tail = QStringLiteral(" Check the server and try again.\n\nDetails: ");
    struct Case {
        const char* what;
        LostOutcome outcome;
        QString kept;
        std::function<void()> before; // with the server still there
        std::function<void()> step;   // meets the outage
        QString said;
    };
    const Case cases[] = {
        {"a read", LostOutcome::NothingChanged, {}, [] {},
         [&] { engine.select("SELECT COUNT(*) FROM OsPatient", {}); }, "Nothing was changed."},
        {"a write in a transaction", LostOutcome::NothingSaved, QStringLiteral("The entries are kept."), [] {},
         [&] { conn->inTransaction([&] { engine.execute("UPDATE OsPatient SET FirstName = 'Ada'", {}); }); },
         "Nothing was saved. The entries are kept."},
        {"a delete", LostOutcome::NothingDeleted, {}, [] {},
         [&] { conn->inTransaction([&] { engine.execute("DELETE FROM OsPatient", {}); }); }, "Nothing was deleted."},
        {"a commit", LostOutcome::NothingSaved, {},
         [&] {
             engine.begin();
             engine.execute("UPDATE OsPatient SET FirstName = 'Ada'", {});
         },
         [&] { engine.commit(); },
         "It is not known whether the changes were saved: look at them once the server is back before you save "
         "them again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        halt();
        QString text;
        try {
            c.step();
            ADD_FAILURE() << "the step did not meet the outage";
        } catch (const std::exception& e) {
            text = operationErrorText(QStringLiteral("the operation"), e, c.outcome, c.kept);
        }
        EXPECT_TRUE(text.startsWith(lost + c.said + tail)) << text.toStdString();
        EXPECT_TRUE(text.contains("was lost")) << text.toStdString(); // the engine's detail
        resume();
        EXPECT_EQ(firstName("Berg"), "Eva");
        EXPECT_EQ(codeOf([&] { engine.select("SELECT 1", {}); }), ErrNone);
    }
    // Any other error keeps its own text under the operation's name.
    try {
        engine.select("SELECT * FROM NoSuchTable", {});
        ADD_FAILURE() << "a missing table was read";
    } catch (const std::exception& e) {
        EXPECT_EQ(operationErrorText(QStringLiteral("read the list"), e, LostOutcome::NothingChanged),
                  QStringLiteral("read the list: ") + QString::fromUtf8(e.what()));
        EXPECT_EQ(operationErrorText({}, e), QString::fromUtf8(e.what()));
    }
    EXPECT_EQ(entriesKeptText("&Apply"), "The entries are kept: press Apply again once the server is back.");
}

} // namespace
