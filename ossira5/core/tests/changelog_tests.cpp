// changes.log: where it is made, the head of its lines, and appends of
// several processes at once.
#include "core/changelog.h"

#include "core/sharedfiles.h"

#include "db/connection.h"
#include "dbfixture.h"

#include "shell/paths.h"
#include "shell/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ossira5;

namespace {

// Waits for every child; each must have ended with status 0.
void ExpectChildrenSucceeded(const std::vector<pid_t>& children) {
    // A failed ASSERT ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. A child ended by a signal fails the WIFEXITED test.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// A missing file and an empty one both give an empty list, so a test that needs the file to be
// there checks for it separately.
QStringList linesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // Two lines, each with its line break, split into three parts, the last one empty. An empty
    // file yields a single empty part, which is dropped too.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Gives each test an empty program folder and an empty data folder, so that no real changes.log is
// found or moved. The program folder is a setting of the whole process, so TearDown puts it back.
class ChangeLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid() && data.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
    }
    void TearDown() override { platform::shell::setProgramFolderForTesting({}); }
    QTemporaryDir program, data;
};

TEST_F(ChangeLogTest, AMissingLogIsCreatedOrMovedFromTheProgramFolder) {
    PrepareChangeLog(data.path());
    EXPECT_TRUE(QFile::exists(ChangeLogPath(data.path())));
    EXPECT_TRUE(linesOf(ChangeLogPath(data.path())).isEmpty());

    // This case needs a data folder without a log, and the first one has a log by now.
    // AppendChangeLog is called without PrepareChangeLog, so it must do the move itself and keep
    // the old line ahead of the new one.
    QTemporaryDir other;
    QFile old(QDir(program.path()).filePath("changes.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old line\n");
    old.close();
    AppendChangeLog(other.path(), {"new line"});
    EXPECT_EQ(linesOf(ChangeLogPath(other.path())), QStringList({"old line", "new line"}));
    EXPECT_FALSE(QFile::exists(old.fileName()));
}

TEST_F(ChangeLogTest, LinesCarryTheTimeAndTheUser) {
    const QDateTime at(QDate(2026, 3, 4), QTime(13, 5, 6));
    const QString line = ChangeLogLine(" - Reset all settings to defaults", at, "admin");
    EXPECT_TRUE(line.endsWith(" - admin - Reset all settings to defaults")) << line.toStdString();
    // The expected date is formatted with the system locale, so the test holds on machines with
    // other date orders. The time between date and user is not checked.
    EXPECT_TRUE(line.startsWith(QLocale::system().toString(at.date(), QLocale::ShortFormat))) << line.toStdString();
}

TEST_F(ChangeLogTest, AnUnwritableFolderIsReportedByName) {
    // Opening a file does not create its folders, so the log cannot be made here.
    const QString missing = QDir(data.path()).filePath("no/such/folder");
    try {
        AppendChangeLog(missing, {"x"});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("changes.log")) << e.what();
    }
}

TEST_F(ChangeLogTest, ProcessesAppendingAtOnceLoseNoLine) {
    constexpr int kProcesses = 4, kLines = 200;
    PrepareChangeLog(data.path());
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 0;
            // An exception must not leave the child's block, or the child would carry on as a
            // second copy of the test program. It becomes exit status 1, which the parent checks.
            try {
                for (int i = 0; i < kLines; ++i)
                    AppendChangeLog(data.path(), {QStringLiteral("p%1 line %2 a").arg(p).arg(i), QStringLiteral("p%1 line %2 b").arg(p).arg(i)});
            } catch (...) {
                code = 1;
            }
            // _exit ends the child without running destructors, so the temporary folders, which
            // the parent still uses, are not removed.
            _exit(code);
        }
        children.push_back(pid);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectChildrenSucceeded(children));
    const QStringList lines = linesOf(ChangeLogPath(data.path()));
    // 4 processes times 200 appends times 2 lines make 1600.
    ASSERT_EQ(lines.size(), kProcesses * kLines * 2);
    // Each append's lines stay together.
    for (int i = 0; i < lines.size(); i += 2) {
        ASSERT_TRUE(lines[i].endsWith(" a")) << lines[i].toStdString();
        EXPECT_EQ(lines[i].chopped(1) + "b", lines[i + 1]);
    }
}

// Two workstations, each a process with a local folder of its own, log
// through their connections into the one log of their database: on the local
// engine the folder they share, on a server the server database (and no
// workstation's folder gets a changes.log).
TEST_F(ChangeLogTest, TwoWorkstationsLogIntoTheOneLogOfTheirDatabase) {
    for (const auto kind : {dbtest::EngineKind::Local, dbtest::EngineKind::Server}) {
        const bool server = kind == dbtest::EngineKind::Server;
        SCOPED_TRACE(server ? "server" : "local");
        const auto settings = dbtest::testServer();
        // Without settings for a test server only the local half runs; the test prints a note and
        // goes on.
        if (server && !settings) {
            std::printf("%s\n", dbtest::kNoServer);
            continue;
        }
        // Made before the fork, so that both children and the reader use one database.
        std::unique_ptr<dbtest::ServerDatabase> serverDb;
        if (server)
            serverDb = std::make_unique<dbtest::ServerDatabase>(*settings);
        QTemporaryDir shared, own[2];
        auto connect = [&](platform::db::Connection& c, int workstation) {
            c.setConnectPath(server ? own[workstation].path() : shared.path());
            if (server)
                c.setServer(serverDb->settings());
            c.connect();
        };
        constexpr int kLines = 50;
        std::vector<pid_t> children;
        for (int w = 0; w < 2; ++w) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int code = 0;
                try {
                    // Each child opens its own connection after the fork; one opened before would
                    // be shared by both processes.
                    platform::db::Connection c("workstation");
                    connect(c, w);
                    for (int i = 0; i < kLines; ++i)
                        AppendChangeLog(c, {QStringLiteral("w%1 line %2 a").arg(w).arg(i),
                                            QStringLiteral("w%1 line %2 b").arg(w).arg(i)});
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "workstation %d: %s\n", w, e.what());
                    code = 1;
                }
                _exit(code);
            }
            children.push_back(pid);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectChildrenSucceeded(children));
        platform::db::Connection reader("reader");
        connect(reader, 0);
        const QStringList lines = server ? ReadChangeLogRows(reader) : linesOf(ChangeLogPath(shared.path()));
        ASSERT_EQ(lines.size(), 2 * kLines * 2);
        // Each workstation must have its full 100 lines, so that a surplus of one cannot hide a
        // loss of the other.
        for (int w = 0; w < 2; ++w)
            EXPECT_EQ(lines.filter(QStringLiteral("w%1 ").arg(w)).size(), kLines * 2);
        for (int i = 0; i < lines.size(); i += 2) {
            ASSERT_TRUE(lines[i].endsWith(" a")) << lines[i].toStdString();
            EXPECT_EQ(lines[i].chopped(1) + "b", lines[i + 1]);
        }
        for (const auto& folder : own)
            EXPECT_FALSE(QFile::exists(ChangeLogPath(folder.path())));
    }
}

// A change and its log line after a kill at any moment: before the commit,
// after it, after the line reached the file and at the end. The next start
// completes the log; then the value is the new one exactly when the log has
// its line, once.
TEST_F(ChangeLogTest, AChangeAndItsLineAgreeAfterAKillAtAnyMoment) {
    for (const auto kind : {dbtest::EngineKind::Local, dbtest::EngineKind::Server}) {
        const bool server = kind == dbtest::EngineKind::Server;
        const auto settings = dbtest::testServer();
        if (server && !settings) {
            std::printf("%s\n", dbtest::kNoServer);
            continue;
        }
        // The empty string stands for no pause point, so the child runs to its end.
        for (const char* point : {"changes-commit", "changes-committed", "changelog-written", ""}) {
            SCOPED_TRACE(std::string(server ? "server, " : "local, ") + (*point ? point : "to the end"));
            std::unique_ptr<dbtest::ServerDatabase> serverDb;
            if (server)
                serverDb = std::make_unique<dbtest::ServerDatabase>(*settings);
            QTemporaryDir folder;
            auto connect = [&](platform::db::Connection& c) {
                c.setConnectPath(folder.path());
                if (server)
                    c.setServer(serverDb->settings());
                c.connect();
            };
            {
                // The inner block closes this connection before the fork, so that the child does
                // not inherit it.
                platform::db::Connection c("setup");
                connect(c);
                c.createTable({"Setting",
                               {{"ID", platform::db::FieldType::AutoInc, 0}, {"Value", platform::db::FieldType::Integer, 0}},
                               {{"ID", {"ID"}, true}}});
                c.engine().execute("INSERT INTO Setting (Value) VALUES (250)", {});
            }
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int code = 0;
                try {
                    // Set in the child only; the parent calls CompletePendingChangeLog itself
                    // later and must not pause there.
                    qputenv("OSSIRA_PAUSE_AT", point);
                    platform::db::Connection c("workstation");
                    connect(c);
                    c.inTransaction([&] {
                        c.engine().execute("UPDATE Setting SET Value = 300", {});
                        // The line is kept within the same transaction as the update, so a commit
                        // or a rollback decides both together. CompletePendingChangeLog carries it
                        // to the log after the commit.
                        LogChangesInTransaction(c, {"[Risk].[CutOff] New value = 300"});
                        platform::shell::PausePoint("changes-commit");
                    });
                    platform::shell::PausePoint("changes-committed");
                    CompletePendingChangeLog(c);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "the change: %s\n", e.what());
                    code = 1;
                }
                _exit(code);
            }
            int status = 0;
            // WUNTRACED makes waitpid return when the child stops, not only when it ends; without
            // it the parent would wait forever on a paused child.
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            if (WIFSTOPPED(status)) {
                ::kill(pid, SIGKILL);
                // SIGKILL ends even a stopped process. This second wait collects it, so the next
                // connection opens only after the process is gone.
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            // The next start.
            platform::db::Connection c("next start");
            connect(c);
            CompletePendingChangeLog(c);
            const int value = c.engine().select("SELECT Value FROM Setting", {}).rows.at(0).at(0).toInt();
            const QStringList log = server ? ReadChangeLogRows(c) : linesOf(ChangeLogPath(folder.path()));
            // A value of 300 needs the line once and 250 needs none. Two lines would mean that the
            // next start repeated one already written before the kill.
            EXPECT_EQ(log.filter("New value = 300").size(), value == 300 ? 1 : 0)
                << "value " << value << ", log: " << log.join(" | ").toStdString();
            // Only the kill before the commit leaves the old value 250; the other three cases lie
            // after it.
            EXPECT_EQ(value, QString(point) == "changes-commit" ? 250 : 300);
            // Nothing is left to complete: a further start writes nothing.
            EXPECT_EQ(CompletePendingChangeLog(c), 0);
        }
    }
}

TEST_F(ChangeLogTest, ALineIsKeptOnlyInsideItsChangesTransaction) {
    platform::db::Connection c("workstation");
    c.setConnectPath(data.path());
    c.connect();
    // No transaction is open here, so there is no change for the line to belong to.
    EXPECT_THROW(LogChangesInTransaction(c, {"a line"}), std::logic_error);
    // A change rolled back takes its line with it.
    try {
        c.inTransaction([&] {
            LogChangesInTransaction(c, {"rolled back"});
            throw std::runtime_error("the change failed");
        });
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(CompletePendingChangeLog(c), 0);
    EXPECT_TRUE(linesOf(ChangeLogPath(data.path())).filter("rolled back").isEmpty());
    // A log file that cannot be written keeps the line for the next try.
    c.inTransaction([&] { LogChangesInTransaction(c, {"kept"}); });
    // A folder with the log's name makes opening the file fail for root too, which taking away
    // write permission would not do.
    ASSERT_TRUE(QDir(data.path()).mkdir("changes.log"));
    EXPECT_THROW(CompletePendingChangeLog(c), std::runtime_error);
    ASSERT_TRUE(QDir(data.path()).rmdir("changes.log"));
    // The line outlived the failed try: one line is completed now, and the log holds it once.
    EXPECT_EQ(CompletePendingChangeLog(c), 1);
    EXPECT_EQ(linesOf(ChangeLogPath(data.path())), QStringList{"kept"});
}

} // namespace
