// Database layer benchmark: table datasets against the raw SQLCipher C API on
// the same file, for a table of patient-like rows. Prints, for each operation,
// the median time of both sides and their ratio, with a verdict against the
// goal of at most 1.2 times the raw engine. Both sides work on the same
// enciphered file, as the program does, and both keep their prepared
// statements. Then the large table is walked through a query, forward only and
// buffered, each in a process of its own, with the time and the process's
// peak memory (goal for the forward-only walk: under 200 MB).
//
//   db_bench [--rows N] [--reps R] [--quick] [--only TEXT]
//
// --rows: rows of the large table (default 1,000,000); the open is also timed
// on tables of N/100 and N/10 rows. --quick: a smoke run of 20,000 rows.
// --only: times only the operations whose name holds TEXT (alternatives
// separated by "|"), to profile one.
#include "benchdata.h"
#include "layerside.h"
#include "rawside.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/sqliteengine.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

using namespace bench;
using platform::db::Connection;
using platform::db::Table;

constexpr double kGoal = 1.2;
constexpr double kWalkPeakGoalMb = 200;
constexpr int kOpenRows = 100;
constexpr int kLookups = 2000;

#ifndef BENCH_BUILD_TYPE
#define BENCH_BUILD_TYPE "unknown"
#endif

struct Options {
    qint64 rows = 1000000;
    int reps = 5;
    QStringList only; // when set, only the operations whose name holds one of these are timed (to profile one)
};

struct Figure {
    QString operation;
    double rawMs = 0;
    double layerMs = 0;
};

using Work = std::function<Digest()>;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Milliseconds per call of `work`, over `batch` calls; `prepare` runs untimed before each call.
double timeOnce(const Work& work, int batch, const std::function<void()>& prepare, Digest& last) {
    double total = 0;
    for (int i = 0; i < batch; ++i) {
        if (prepare)
            prepare();
        const auto t0 = std::chrono::steady_clock::now();
        last = work();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    return total / batch;
}

// Times both sides `reps` times after one warm-up run each, alternating which
// goes first, and checks that they read the same rows (or, when `countOnly`,
// as many rows). A warm-up of over a second is warm enough to count as a run.
Figure compare(const QString& operation, const Options& o, int batch, const Work& raw, const Work& layer,
               bool countOnly = false, const std::function<void()>& prepare = {}) {
    if (!o.only.isEmpty() && std::none_of(o.only.begin(), o.only.end(), [&](const QString& part) {
            return operation.contains(part, Qt::CaseInsensitive);
        }))
        return {operation, 0, 0};
    Digest dr, dl;
    std::vector<double> rawMs{timeOnce(raw, 1, prepare, dr)};
    std::vector<double> layerMs{timeOnce(layer, 1, prepare, dl)};
    int r = 0;
    if (rawMs[0] > 1000 || layerMs[0] > 1000) {
        r = 1;
    } else {
        rawMs.clear();
        layerMs.clear();
    }
    for (; r < o.reps; ++r) {
        if (r % 2 == 0) {
            rawMs.push_back(timeOnce(raw, batch, prepare, dr));
            layerMs.push_back(timeOnce(layer, batch, prepare, dl));
        } else {
            layerMs.push_back(timeOnce(layer, batch, prepare, dl));
            rawMs.push_back(timeOnce(raw, batch, prepare, dr));
        }
    }
    const bool same = countOnly ? dr.rows == dl.rows : dr.sameRows(dl);
    if (!same || dr.rows == 0)
        throw std::runtime_error(QStringLiteral("%1: the sides read different rows (raw %2, layer %3)")
                                     .arg(operation)
                                     .arg(dr.rows)
                                     .arg(dl.rows)
                                     .toStdString());
    Figure f{operation, median(rawMs), median(layerMs)};
    std::printf("  %-52s raw %10.3f ms   layer %10.3f ms\n", qPrintable(operation), f.rawMs, f.layerMs);
    std::fflush(stdout);
    return f;
}

struct WalkFigures {
    double ms = 0;
    qint64 rows = 0;
    double peakMb = 0;
};

// The peak resident memory of this process so far, in MB.
double peakMemoryMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// In the child: walks the table through a query and prints its figures.
int walkHere(const QString& folder, const QString& table, bool forwardOnly) {
    Connection conn(QStringLiteral("walk"));
    conn.setConnectPath(folder);
    conn.connect();
    conn.engine().enableEncryption(table, QString::fromLatin1(layer::kKey));
    const auto t0 = std::chrono::steady_clock::now();
    const qint64 rows = layer::walkQuery(conn, "SELECT * FROM " + table, forwardOnly);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %lld %.3f\n", ms, static_cast<long long>(rows), peakMemoryMb());
    return 0;
}

WalkFigures walkInChild(const QString& folder, const QString& table, const char* mode) {
    QProcess child;
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--walk-query"), folder, table, QString::fromLatin1(mode)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        throw std::runtime_error("the query walk failed: " + child.readAllStandardError().toStdString());
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 3)
        throw std::runtime_error("the query walk printed no figures");
    return {parts[0].toDouble(), parts[1].toLongLong(), parts[2].toDouble()};
}

QString tableName(qint64 rows) { return QStringLiteral("Patient%1").arg(rows); }

QString count(qint64 n) { return QLocale(QLocale::English).toString(n); }

// Creates the table through the layer (so that it carries the layer's own
// schema), fills it through the raw engine in one transaction, then adds the
// indexes through the layer.
void buildTable(Connection& conn, raw::Db& db, qint64 rows) {
    const auto t0 = std::chrono::steady_clock::now();
    const QString name = tableName(rows);
    if (!conn.engine().tableExists(name))
        conn.engine().createTable(patientColumns(name));
    raw::fill(db, name, rows);
    for (const auto& idx : patientIndexes())
        conn.engine().createIndex(name, idx);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("  built %s (%s rows) in %.1f s\n", qPrintable(name), qPrintable(count(rows)), s);
    std::fflush(stdout);
}

QStringList someCodes(qint64 rows) {
    QStringList out;
    for (int k = 0; k < kLookups; ++k)
        out << patientRow((static_cast<qint64>(k) * 7919 * 104729) % rows).patCode;
    return out;
}

std::vector<std::pair<QString, QString>> someNames(qint64 rows) {
    std::vector<std::pair<QString, QString>> out;
    for (int k = 0; k < kLookups; ++k) {
        const PatientRow r = patientRow((static_cast<qint64>(k) * 15485863 + 12345) % rows);
        out.emplace_back(r.lastName, r.firstName);
    }
    return out;
}

void printTable(const std::vector<Figure>& figures) {
    std::printf("\n%-52s %12s %12s %7s  %s\n", "operation", "raw ms", "layer ms", "ratio", "verdict");
    std::printf("%s\n", std::string(100, '-').c_str());
    for (const auto& f : figures) {
        if (f.rawMs <= 0)
            continue; // not timed
        const double ratio = f.layerMs / f.rawMs;
        std::printf("%-52s %12.3f %12.3f %7.2f  %s\n", qPrintable(f.operation), f.rawMs, f.layerMs, ratio,
                    ratio <= kGoal ? "ok (<= 1.2x)" : "MISSES 1.2x");
    }
}

void printOpenGrowth(const std::vector<Figure>& opens, const std::vector<qint64>& sizes) {
    std::printf("\nopen + first %d rows against table size (layer ms / raw ms):\n", kOpenRows);
    for (size_t i = 0; i < opens.size(); ++i)
        std::printf("  %12s rows: %8.3f / %8.3f\n", qPrintable(count(sizes[i])), opens[i].layerMs, opens[i].rawMs);
    const double growth = opens.back().layerMs / opens.front().layerMs;
    std::printf("  layer growth from %s to %s rows: %.2fx (%s)\n", qPrintable(count(sizes.front())),
                qPrintable(count(sizes.back())), growth,
                growth <= kGoal ? "does not grow with the table" : "GROWS with the table");
}

void run(const Options& o) {
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("create a temporary folder: " + dir.errorString().toStdString());
    const QString folder = dir.path();
    std::printf("db_bench: %s rows, %d repetitions (median), build %s, engine SQLite %s, folder %s\n",
                qPrintable(count(o.rows)), o.reps, BENCH_BUILD_TYPE, sqlite3_libversion(), qPrintable(folder));

    const QString file = folder + "/" + platform::db::SqliteEngine::kMainFile;
    const QByteArray key(layer::kKey);

    std::vector<qint64> sizes{std::max<qint64>(o.rows / 100, 100), std::max<qint64>(o.rows / 10, 100), o.rows};
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    {
        // The tables are built on connections of their own: the timed ones
        // start, as the program's do, on a database someone else wrote (the
        // connection that builds an index keeps its pages scattered through
        // its cache, which would slow only the side that built it).
        Connection builder(QStringLiteral("build"));
        builder.setConnectPath(folder);
        builder.connect();
        // The file is enciphered while it holds only the first table's definition.
        builder.engine().createTable(patientColumns(tableName(sizes.front())));
        layer::encryptDatabase(builder, tableName(sizes.front()));
        raw::Db filler(file, key);
        for (qint64 n : sizes)
            buildTable(builder, filler, n);
        filler.exec("PRAGMA wal_checkpoint(TRUNCATE)", "checkpoint the log");
    }
    Connection conn(QStringLiteral("bench"));
    conn.setConnectPath(folder);
    conn.connect();
    conn.engine().enableEncryption(tableName(sizes.front()), QString::fromLatin1(layer::kKey));
    raw::Db db(file, key);

    const QString big = tableName(o.rows);
    const QString ix = QStringLiteral("IXLASTNAME");
    std::vector<Figure> figures, opens;

    std::printf("\ntiming:\n");
    for (qint64 n : sizes) {
        const QString t = tableName(n);
        opens.push_back(compare(QStringLiteral("open IXLASTNAME + first %1 (%2 rows)").arg(kOpenRows).arg(count(n)),
                                o, 50, [&] { return raw::openFirst(db, t, raw::kNameOrder, kOpenRows); },
                                [&] { return layer::openFirst(conn, t, ix, kOpenRows); }));
        figures.push_back(opens.back());
    }
    figures.push_back(compare(QStringLiteral("connect + open + first %1 (%2 rows)").arg(kOpenRows).arg(count(o.rows)),
                              o, 20,
                              [&] { return raw::coldOpenFirst(file, key, big, raw::kNameOrder, kOpenRows); },
                              [&] { return layer::coldOpenFirst(folder, big, ix, kOpenRows); }));

    Table located(&conn, QStringLiteral("located"), big);
    located.setIndexName(ix);
    located.open();
    const QStringList codes = someCodes(o.rows);
    figures.push_back(compare(QStringLiteral("Locate PatCode x%1 (IXLASTNAME order)").arg(kLookups), o, 1,
                              [&] { return raw::locateCodes(db, big, codes); },
                              [&] { return layer::locateCodes(located, codes); }));
    const auto names = someNames(o.rows);
    figures.push_back(compare(QStringLiteral("FindKey IXLASTNAME (LastName;FirstName) x%1").arg(kLookups), o, 1,
                              [&] { return raw::findNames(db, big, names); },
                              [&] { return layer::findNames(located, names); }));
    located.close();

    figures.push_back(compare(QStringLiteral("open + RecordCount (%1 rows)").arg(count(o.rows)), o, 20,
                              [&] { return raw::countRows(db, big); }, [&] { return layer::countRows(conn, big); },
                              true));
    figures.push_back(compare(QStringLiteral("walk with Next, IXLASTNAME order (%1 rows)").arg(count(o.rows)), o, 1,
                              [&] { return raw::walk(db, big, raw::kNameOrder); },
                              [&] { return layer::walk(conn, big, ix); }));
    figures.push_back(compare(QStringLiteral("walk with Next, natural order (%1 rows)").arg(count(o.rows)), o, 1,
                              [&] { return raw::walk(db, big, raw::kNaturalOrder); },
                              [&] { return layer::walk(conn, big, QString()); }));

    const int appends = static_cast<int>(std::min<qint64>(100000, std::max<qint64>(o.rows / 10, 1000)));
    // Each run starts from the table as built, with the log checkpointed,
    // through a connection of its own: a connection that writes keeps the
    // pages it wrote in its cache, while the others read them again, so
    // resetting through either side would favour that side.
    raw::Db resetter(file, key);
    const auto reset = [&] {
        raw::removeAbove(resetter, big, o.rows);
        resetter.exec("PRAGMA wal_checkpoint(TRUNCATE)", "checkpoint the log");
    };
    figures.push_back(compare(QStringLiteral("%1 appends in one transaction").arg(count(appends)), o, 1,
                              [&] { return raw::append(db, big, o.rows, appends); },
                              [&] { return layer::append(conn, big, o.rows, appends); }, true, reset));
    reset();

    printTable(figures);
    if (opens.size() > 1 && opens.front().rawMs > 0 && opens.back().rawMs > 0)
        printOpenGrowth(opens, sizes);

    if (!o.only.isEmpty())
        return;
    // The query walks, each in a fresh process so that its peak is its own.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)", "checkpoint the log");
    std::printf("\nwalk of every row and field through a query (%s rows), each in a process of its own:\n",
                qPrintable(count(o.rows)));
    for (const char* mode : {"forward", "buffered"}) {
        const WalkFigures w = walkInChild(folder, big, mode);
        const bool forward = std::strcmp(mode, "forward") == 0;
        std::printf("  %-9s %10.1f ms   %8lld rows   peak %7.1f MB%s\n", mode, w.ms, static_cast<long long>(w.rows),
                    w.peakMb,
                    forward ? (w.peakMb < kWalkPeakGoalMb ? "   ok (< 200 MB)" : "   MISSES 200 MB") : "");
        if (w.rows != o.rows)
            throw std::runtime_error("the query walk read " + std::to_string(w.rows) + " rows");
    }
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--quick") == 0) {
            o.rows = 20000;
        } else if (std::strcmp(a, "--rows") == 0 && i + 1 < argc) {
            o.rows = std::atoll(argv[++i]);
        } else if (std::strcmp(a, "--reps") == 0 && i + 1 < argc) {
            o.reps = std::atoi(argv[++i]);
        } else if (std::strcmp(a, "--only") == 0 && i + 1 < argc) {
            o.only = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        } else {
            throw std::invalid_argument(std::string("unknown argument ") + a +
                                        "; usage: db_bench [--rows N] [--reps R] [--quick] [--only TEXT]");
        }
    }
    if (o.rows < 1000)
        throw std::invalid_argument("--rows must be at least 1000");
    if (o.reps < 1)
        throw std::invalid_argument("--reps must be at least 1");
    return o;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 5 && std::strcmp(argv[1], "--walk-query") == 0)
            return walkHere(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                            std::strcmp(argv[4], "forward") == 0);
        run(parseOptions(argc, argv));
        return 0;
    } catch (const std::exception& e) { // DbError names the failed operation in what()
        std::fprintf(stderr, "db_bench: %s\n", e.what());
    }
    return 1;
}
