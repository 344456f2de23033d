// Soak of one database folder shared by processes: two processes post and
// read records, each through two connections, while a third opens and closes
// the database in a loop. Afterwards the database's integrity check runs and
// every save a writer reported is looked for. Prints the figures; the goal is
// no lost save and no integrity error.
//
//   soak_bench [--records N]     (default 10,000 records a writer)
#include "benchdata.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::Table;

constexpr const char* kTable = "Soak";
// The writer number is the loop index from 0 to kWriters - 1. It picks the report file, the codes,
// the row range and the random seed, so a higher count needs no other change here.
constexpr int kWriters = 2;

// The key that ties a report line to a stored row: writer 1's record 17 is "W1-17". The writer
// stores it and the final check rebuilds it from the line number, so both must use this one
// function.
QString codeOf(int writer, int i) { return QStringLiteral("W%1-%2").arg(writer).arg(i); }
QString reportPath(const QString& folder, int writer) { return QStringLiteral("%1/saved-%2.txt").arg(folder).arg(writer); }

std::unique_ptr<Connection> connectTo(const QString& folder, const char* name) {
    auto c = std::make_unique<Connection>(QString::fromLatin1(name));
    c->setConnectPath(folder);
    c->connect();
    return c;
}

// Forks `work`; the child's exit code is what it returns, 98 when it throws.
template <typename F>
pid_t spawn(F work) {
    // The parent gets the pid at once, or -1 when the fork fails. Only the child goes on below,
    // with its own copy of the parent's memory and the same open pipes.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    int code = 98;
    try {
        code = work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_bench child %d: %s\n", getpid(), e.what());
    }
    std::fflush(stdout);
    // _exit skips the destructors and exit handlers inherited from the parent. A normal return
    // would unwind run() in the child and delete the temporary folder the other processes still
    // use. It does not flush stdio either, hence the fflush before it.
    _exit(code);
}

// Sent through a pipe as raw bytes, so it must stay trivially copyable (no QString or pointer) and
// small enough for one atomic pipe write.
struct WriterFigures {
    int saved = 0;
    int missedReads = 0; // an earlier save of its own not found by the reading connection
};

// Posts `records` rows through one connection and reads earlier ones back
// through another; each save is reported (one line, after the post returned)
// in a file beside the database.
int writer(const QString& folder, const QString& dataFolder, int w, int records, int resultFd) {
    auto writing = connectTo(dataFolder, "writer");
    auto reading = connectTo(dataFolder, "reader");
    Table t(writing.get(), QStringLiteral("t"), QString::fromLatin1(kTable));
    t.open();
    Table r(reading.get(), QStringLiteral("r"), QString::fromLatin1(kTable));
    r.setIndexName(QStringLiteral("IXCODE"));
    r.open();
    const QByteArray report = QFile::encodeName(reportPath(folder, w));
    // Written with plain write() and no buffer of the process, so a line already reported survives
    // the writer's death.
    const int fd = ::open(report.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("open the report file " + report.toStdString());
    // A fixed seed for each writer makes the sequence of read-backs the same in each soak.
    std::mt19937 random(static_cast<unsigned>(w) * 7919u);
    WriterFigures f;
    for (int i = 0; i < records; ++i) {
        // The writers take separate ranges of generated patients: with 10,000 records, writer 0
        // uses 0 to 9,999 and writer 1 starts at 10,000.
        const bench::PatientRow row = bench::patientRow(static_cast<qint64>(w) * records + i);
        t.append();
        t[QStringLiteral("LastName")].setValue(row.lastName);
        t[QStringLiteral("FirstName")].setValue(row.firstName);
        t[QStringLiteral("DOB")].setValue(row.dob);
        t[QStringLiteral("PatCode")].setValue(codeOf(w, i));
        t[QStringLiteral("Weight")].setValue(row.weight);
        t.post();
        // Reported only once post() has returned. A writer that dies between the two leaves a
        // stored row without a report, which does not count as lost; the reverse order would
        // report saves that never happened.
        const QByteArray line = QByteArray::number(i) + '\n';
        if (::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size())
            throw std::runtime_error("write the report file");
        ++f.saved;
        // Picks from 0 to i, so the record just posted can be chosen too; at i = 0 it is the only
        // choice. The other connection must then see a save made a moment ago.
        const int earlier = static_cast<int>(random() % static_cast<unsigned>(i + 1));
        if (!r.locate(QStringLiteral("PatCode"), codeOf(w, earlier)))
            ++f.missedReads;
    }
    ::close(fd);
    (void)!::write(resultFd, &f, sizeof f);
    return 0;
}

// Opens the database, reads its count and closes it again until told to stop.
int opener(const QString& dataFolder, int stopFd, int resultFd) {
    // Without O_NONBLOCK the read below would wait for the stop byte and no cycle would run. An
    // empty pipe now gives -1 and the loop goes on.
    fcntl(stopFd, F_SETFL, O_NONBLOCK);
    int cycles = 0;
    for (;;) {
        char b = 0;
        if (::read(stopFd, &b, 1) == 1)
            break;
        auto c = connectTo(dataFolder, "opener");
        Table t(c.get(), QStringLiteral("t"), QString::fromLatin1(kTable));
        t.open();
        (void)t.recordCount();
        t.close();
        c->disconnect();
        ++cycles;
    }
    (void)!::write(resultFd, &cycles, sizeof cycles);
    return 0;
}

// Sets up the table, runs the three processes, then compares the reports with the stored rows.
// Returns true only when no save is lost, no read missed, no integrity error found and no process
// failed.
bool run(int records) {
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("create a temporary folder");
    const QString folder = dir.path();
    const QString data = folder + QStringLiteral("/data");
    QDir().mkpath(data);
    {
        // The block closes this connection before the forks, since an SQLite connection must not
        // be carried into a child process.
        auto c = connectTo(data, "setup");
        auto def = bench::patientColumns(QString::fromLatin1(kTable));
        def.indexes = bench::patientIndexes();
        c->engine().createTable(def);
    }
    std::printf("soak_bench: %d writers x %s records, one process opening and closing the database, folder %s\n",
                kWriters, qPrintable(QLocale(QLocale::English).toString(records)), qPrintable(data));
    // Text still buffered at the fork would be copied into each child and printed again by its
    // fflush.
    std::fflush(stdout);

    // Made before the forks so that the children inherit them: `results` carries figures from all
    // three children, `stop` one byte to the opener.
    int results[2], stop[2];
    if (pipe(results) != 0 || pipe(stop) != 0)
        throw std::runtime_error("pipe");
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(spawn([&, w] { return writer(folder, data, w, records, results[1]); }));
    const pid_t openerPid = spawn([&] { return opener(data, stop[0], results[1]); });

    int failedChildren = 0;
    std::vector<WriterFigures> figures(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        int status = 0;
        waitpid(writers[static_cast<size_t>(w)], &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failedChildren;
            continue;
        }
        // Figures arrive in the order the writers finish, so an entry may belong to the other
        // writer. Only their sum is used.
        if (::read(results[0], &figures[static_cast<size_t>(w)], sizeof(WriterFigures)) != sizeof(WriterFigures))
            ++failedChildren;
    }
    // Taken before the opener is stopped, so the rate covers the writers' start, connections and
    // read-backs but not the checks.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    (void)!::write(stop[1], "x", 1);
    int status = 0;
    // The opener sends its count only after the stop byte, when the writers' figures have been
    // read, so the next bytes in the pipe are that count.
    waitpid(openerPid, &status, 0);
    int cycles = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ::read(results[0], &cycles, sizeof cycles) != sizeof cycles)
        ++failedChildren;

    // What the database holds now, read by a fresh connection.
    auto c = connectTo(data, "check");
    // SQLite answers with the single row "ok" when it finds nothing, otherwise with a row for each
    // problem.
    const auto check = c->engine().select(QStringLiteral("PRAGMA integrity_check"), {});
    int integrityErrors = 0;
    for (const auto& row : check.rows)
        if (row.value(0).toString() != QLatin1String("ok"))
            ++integrityErrors;
    QSet<QString> stored;
    for (const auto& row : c->engine().select(QStringLiteral("SELECT PatCode FROM Soak"), {}).rows)
        stored.insert(row.value(0).toString());
    int reported = 0, lost = 0, missedReads = 0;
    for (int w = 0; w < kWriters; ++w) {
        QFile f(reportPath(folder, w));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("read the report of writer " + std::to_string(w));
        // The last newline leaves an empty piece after the split, which would otherwise be read as
        // record 0.
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            ++reported;
            lost += !stored.contains(codeOf(w, line.toInt()));
        }
        missedReads += figures[static_cast<size_t>(w)].missedReads;
    }
    std::printf("  saves reported      %d (of %d asked)\n", reported, kWriters * records);
    std::printf("  rows in the table   %lld\n", static_cast<long long>(stored.size()));
    std::printf("  saves lost          %d   (goal 0)\n", lost);
    std::printf("  integrity errors    %d   (goal 0)\n", integrityErrors);
    std::printf("  reads not found     %d   (a writer's own earlier save, read by its other connection)\n", missedReads);
    std::printf("  opens and closes    %d by the third process\n", cycles);
    std::printf("  failed processes    %d\n", failedChildren);
    std::printf("  time                %.1f s (%.0f saves/s)\n", seconds, reported / seconds);
    const bool ok = lost == 0 && integrityErrors == 0 && failedChildren == 0 && missedReads == 0;
    std::printf("  verdict             %s\n", ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

// Exit code 0 for an ok verdict, 1 for a failed one or an exception, 2 for wrong arguments. atoi
// turns text that is not a number into 0, which the minimum of 1 rejects.
int main(int argc, char** argv) {
    int records = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            records = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: soak_bench [--records N]\n");
            return 2;
        }
    }
    if (records < 1) {
        std::fprintf(stderr, "soak_bench: --records must be at least 1\n");
        return 2;
    }
    try {
        return run(records) ? 0 : 1;
    } catch (const std::exception& e) { // DbError names the failed operation in what()
        std::fprintf(stderr, "soak_bench: %s\n", e.what());
    }
    return 1;
}
