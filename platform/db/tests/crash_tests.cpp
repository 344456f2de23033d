// Other processes on the same database: exclusive opens, posts from several
// processes at once, and a process killed in the middle of its transactions.
#include "dbfixture.h"

#include "db/dberror.h"

#include <QFile>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbtest;

namespace {

// Starts `child` in a forked process; returns its pid. The child's exit code
// is what `child` returns, 98 when it throws (the error goes to stderr).
template <typename F>
pid_t startChild(F child) {
    // The child gets a copy of the parent's memory, the fixture's open connection included. That
    // is why the children below make a connection of their own and leave the inherited one alone.
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = child();
        } catch (const DbError& e) {
            std::fprintf(stderr, "child %d: %s\n", getpid(), qPrintable(e.text()));
            code = 98;
        } catch (...) {
            code = 98;
        }
        // _exit ends the child here, without running the destructors of the copied fixture or
        // flushing output buffers inherited from the parent. Returning instead would let the child
        // run the rest of the test as a second test program.
        _exit(code);
    }
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no exit code can equal, since those are 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child to end before it returns, so locks and unposted edits of the test stay as
// they are while the child works.
template <typename F>
int inChild(F child) {
    return waitChild(startChild(child));
}

// One byte each way between the test and a child: "go on" and "done".
struct Signal {
    // The read end, then the write end. A Signal has to exist before the fork, so that both
    // processes hold the same pipe.
    int fds[2] = {-1, -1};
    Signal() {
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe");
    }
    ~Signal() {
        close(fds[0]);
        close(fds[1]);
    }
    // The byte stays in the pipe until it is read, so a give that comes before the other side's
    // await is not lost.
    void give() const {
        const char b = 1;
        (void)!write(fds[1], &b, 1);
    }
    // Blocks until a byte is there and takes one, so two gives answer two awaits.
    bool await() const {
        char b = 0;
        return read(fds[0], &b, 1) == 1;
    }
};

class ProcessTest : public DbFixture {};

TEST_P(ProcessTest, AnExclusiveOpenFailsForAnotherProcess) {
    Table t(conn.get(), "t", "OsPatient");
    t.setExclusive(true);
    t.open();
    // The child tells its outcome by exit code: 0 the table opened, 1 the expected refusal, 2 some
    // other DbError from the open. A failed connect is thrown past the inner try and becomes 98.
    const int code = inChild([&] {
        auto c = newConnection();
        c->connect();
        Table other(c.get(), "other", "OsPatient");
        try {
            other.open();
            return 0;
        } catch (const DbError& e) {
            const bool clear = e.code() == ErrLockFailed && e.text().contains("opened exclusively by another user") &&
                               e.operation().contains("OsPatient");
            return clear ? 1 : 2;
        }
    });
    EXPECT_EQ(code, 1);
    t.close();
    // Opening exclusively again, from another process, shows that the close left neither the
    // exclusive hold nor a shared one behind.
    const int after = inChild([&] {
        auto c = newConnection();
        c->connect();
        Table other(c.get(), "other", "OsPatient");
        other.setExclusive(true);
        other.open();
        return 0;
    });
    EXPECT_EQ(after, 0);
}

TEST_P(ProcessTest, AnExclusiveOpenFailsWhileOthersHaveTheTableOpen) {
    Table shared(conn.get(), "shared", "OsPatient");
    shared.open();
    auto c = newConnection();
    c->connect();
    Table excl(c.get(), "excl", "OsPatient");
    excl.setExclusive(true);
    // This refusal comes from a second connection in the same process, so the check cannot rest on
    // process ids alone.
    EXPECT_THROW(excl.open(), DbError);
    // Within one connection too.
    Table sameConnection(conn.get(), "same", "OsPatient");
    sameConnection.setExclusive(true);
    EXPECT_THROW(sameConnection.open(), DbError);
    shared.close();
    // Succeeds with the same Table object that was refused above, and although sameConnection was
    // refused too: a failed open leaves no hold on the table.
    excl.open();
    Table again(conn.get(), "again", "OsPatient");
    EXPECT_THROW(again.open(), DbError);
    excl.close();
    again.open();
    EXPECT_TRUE(again.active());
}

TEST_P(ProcessTest, ConcurrentPostsOfDifferentRecordsLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kPosts = 500;
    std::vector<pid_t> children;
    // The children are all started before the first is waited for, so their posts overlap. Codes
    // are made of process and post number, such as "2-7" for the eighth post of process 2, so the
    // unique index has nothing to refuse.
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(startChild([&, p] {
            auto c = newConnection();
            c->connect();
            Table t(c.get(), "t", "OsPatient");
            t.open();
            for (int i = 0; i < kPosts; ++i)
                addPatient(t, "Process", QString::number(p), {1990, 1, 1}, QStringLiteral("%1-%2").arg(p).arg(i));
            return 0;
        }));
    for (const pid_t pid : children)
        EXPECT_EQ(waitChild(pid), 0);
    EXPECT_EQ(countRows("OsPatient"), kProcesses * kPosts);
    // 4 processes with 500 posts each must give 2000 different keys and 2000 different codes. The
    // first name is the process number, so 4 different ones show that every process took part.
    const RowSet keys = conn->engine().select(
        "SELECT COUNT(DISTINCT Pat_ID), COUNT(DISTINCT PatCode), COUNT(DISTINCT FirstName) FROM OsPatient", {});
    EXPECT_EQ(keys.rows[0], QVariantList({qlonglong(kProcesses * kPosts), qlonglong(kProcesses * kPosts),
                                          qlonglong(kProcesses)}));
}

TEST_P(ProcessTest, AKilledProcessLeavesWholeTransactionsOnly) {
    constexpr int kRowsPerTransaction = 200;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        try {
            auto c = newConnection();
            c->connect();
            Table t(c.get(), "t", "OsPatient");
            t.open();
            // The loop has no end of its own: the child leaves it by the kill or by an error.
            for (int tx = 0;; ++tx) {
                c->beginTransaction();
                for (int i = 0; i < kRowsPerTransaction; ++i) {
                    addPatient(t, "Killed", "Child", {1990, 1, 1}, QStringLiteral("%1-%2").arg(tx).arg(i));
                    // Reached after the 101st row of the third transaction, when the first two,
                    // 400 rows, are committed and this one is half done.
                    if (tx == 2 && i == kRowsPerTransaction / 2) {
                        const char b = 1;
                        (void)!write(ready[1], &b, 1);
                    }
                }
                c->commit();
            }
        } catch (const DbError& e) {
            std::fprintf(stderr, "child %d: %s\n", getpid(), qPrintable(e.text()));
        }
        _exit(98);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 and fail the test instead of blocking it.
    close(ready[1]);
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1); // the child is inside its third transaction
    // The child goes on writing meanwhile, so the kill may fall in this transaction, in a commit
    // or in a later transaction. The checks below hold in each case.
    usleep(20000);
    // SIGKILL cannot be caught, so neither a rollback nor a destructor runs in the child.
    kill(pid, SIGKILL);
    // Once the child is reaped, its descriptors and file locks are gone too, before the new
    // connection opens.
    waitpid(pid, nullptr, 0);
    close(ready[0]);

    auto c = newConnection();
    c->connect();
    const int rows = c->engine().select("SELECT COUNT(*) FROM OsPatient", {}).rows[0][0].toInt();
    EXPECT_GE(rows, 2 * kRowsPerTransaction);
    // 500 rows, for instance, would leave a remainder of 100: half a transaction stored.
    EXPECT_EQ(rows % kRowsPerTransaction, 0) << rows << " rows: a transaction was written in part";
}

TEST_P(ProcessTest, ARowAnotherProcessEditsCannotBeDeleted) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    addPatient(t, "Berg", "Eva", {1990, 4, 2}, "P1");
    // The edit holds the row from here until the post, which is what the first child runs into.
    t.edit();
    t.field("FirstName").setValue("Eva Maria");
    // The table holds a single row, so the child's open puts it on the row being edited, and
    // deleteRecord needs no locate.
    auto deleteInChild = [&] {
        return inChild([&] {
            auto c = newConnection();
            c->connect();
            Table other(c.get(), "other", "OsPatient");
            other.open();
            try {
                other.deleteRecord();
                return 0;
            } catch (const DbError& e) {
                return e.code() == ErrLockFailed && e.operation().startsWith("delete from") ? 1 : 2;
            }
        });
    };
    EXPECT_EQ(deleteInChild(), 1);
    t.post();
    EXPECT_EQ(countRows("OsPatient"), 1);
    EXPECT_EQ(t.field("FirstName").asString(), "Eva Maria");
    // The same delete goes through after the post, so the first refusal came from the edit and not
    // from the row or the child.
    EXPECT_EQ(deleteInChild(), 0);
    EXPECT_EQ(countRows("OsPatient"), 0);
}

INSTANTIATE_ON_BOTH_ENGINES(ProcessTest);

// The local engine's files shared by processes: SQLite's locks on a file
// belong to the process, and closing any descriptor of the file drops them.
class SharedFileTest : public LocalDbFixture {
protected:
    // Whether another process sees a lock of `holder` on the main file: the
    // shared lock every connection in log mode keeps while it is open.
    int lockSeenFromAnotherProcess(pid_t holder) {
        const QByteArray path = QFile::encodeName(folder + "/tables.db");
        // The question has to come from another process, because a process's own locks never stand
        // in its way and F_GETLK would not report them.
        return inChild([&] {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return 2;
            struct flock probe = {};
            // A write lock conflicts with shared locks as well, so probing for one finds either
            // kind. F_GETLK takes no lock; it overwrites probe with the lock in the way, or sets
            // l_type to F_UNLCK when there is none.
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = 0x40000002; // the shared range after the pending and reserved bytes
            probe.l_len = 510;
            const int rc = fcntl(fd, F_GETLK, &probe);
            close(fd);
            return rc == 0 && probe.l_type != F_UNLCK && probe.l_pid == holder ? 1 : 0;
        });
    }
};

TEST_F(SharedFileTest, TheProcessKeepsItsLockOnTheFileWhileFurtherConnectionsOpenAndClose) {
    Table t(conn.get(), "t", "OsPatient");
    t.open();
    ASSERT_EQ(lockSeenFromAnotherProcess(getpid()), 1);
    {
        // Declared in an inner block so that t2 and then its connection are gone before the last
        // check.
        auto second = newConnection();
        second->connect();
        Table t2(second.get(), "t2", "OsPatient");
        t2.open();
        EXPECT_EQ(lockSeenFromAnotherProcess(getpid()), 1) << "the second connection's open dropped the lock";
    }
    EXPECT_EQ(lockSeenFromAnotherProcess(getpid()), 1) << "the second connection's close dropped the lock";
}

TEST_F(SharedFileTest, CommitsOfAProcessWithTwoConnectionsSurviveAnotherProcessClosingTheDatabase) {
    conn->disconnect(); // only the processes below use the database
    const Signal committed, goOn;
    const pid_t writer = startChild([&] {
        auto a = newConnection();
        a->connect();
        Table t(a.get(), "t", "OsPatient");
        t.open();
        auto b = newConnection();
        b->connect();
        Table t2(b.get(), "t2", "OsPatient");
        t2.open();
        addPatient(t, "Before", "Eva", {1990, 4, 2}, "P1");
        committed.give();
        goOn.await();
        addPatient(t, "After", "Ida", {1988, 1, 9}, "P2");
        addPatient(t2, "Second", "Connection", {1987, 2, 3}, "P3");
        committed.give();
        // Keeps both connections open until the kill, so no orderly close can write the commits to
        // the main file.
        for (;;)
            pause(); // killed here
        return 0;
    });
    ASSERT_TRUE(committed.await());
    // Another program opens the database, reads and closes it again.
    EXPECT_EQ(inChild([&] {
                  auto c = newConnection();
                  c->connect();
                  Table t(c.get(), "t", "OsPatient");
                  t.open();
                  const int rows = t.recordCount();
                  t.close();
                  // In log mode, the last SQLite connection to close copies the log to the main
                  // file and deletes it. The writer's locks must keep this reader from taking
                  // itself for the last, or the writer's next commits would go to a deleted log.
                  c->disconnect();
                  return rows;
              }),
              1);
    goOn.give();
    ASSERT_TRUE(committed.await());
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);

    conn->connect();
    EXPECT_EQ(countRows("OsPatient"), 3) << "commits of the killed process were lost";
    // SQLite answers with the single row "ok" when it finds nothing wrong, and otherwise with a
    // row for each problem.
    const RowSet check = conn->engine().select("PRAGMA integrity_check", {});
    ASSERT_EQ(check.rows.size(), 1u);
    EXPECT_EQ(check.rows[0][0].toString(), "ok");
}

TEST(Connection, ResolvesAnAliasFromAdsIni) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("data");
    const QString ini = dir.path() + "/ads.ini";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The entry has a backslash in its path and a suffix after a semicolon. For a folder /tmp/x it
    // reads /tmp/x\data;L, and the connection must come out at /tmp/x/data.
    f.write(QStringLiteral("[Databases]\r\nOssira5=%1;L\r\n").arg(dir.path() + "\\data").toUtf8());
    f.close();
    Connection c("OssiraConnection");
    c.setAliasName("Ossira5");
    c.setAdsIniPath(ini);
    c.connect();
    EXPECT_EQ(c.connectPath(), dir.path() + "/data");
    c.disconnect();
    Connection missing("x");
    missing.setAliasName("Nowhere");
    missing.setAdsIniPath(ini);
    // An alias the ini does not list is an error, and so, below, is a path set directly to a
    // folder that does not exist.
    EXPECT_THROW(missing.connect(), DbError);
    Connection noFolder("y");
    noFolder.setConnectPath(dir.path() + "/absent");
    EXPECT_THROW(noFolder.connect(), DbError);
}

} // namespace
