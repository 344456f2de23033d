// The database layer on its two engines side by side: the same table
// datasets on a database folder (SQLCipher) and on a PostgreSQL server, for a
// table of patient-like rows (the local file enciphered, as the program's is).
// Prints the median time of each operation on both engines and the server's
// factor, and for the walks and the appends the same work through libpq
// itself on the same database (the server's anchor).
//
//   engines_bench [--rows N] [--reps R] [--quick] [--server CONNINFO]
//
// The server is named by a libpq connection string (--server, or the
// environment variable OSSIRA_TEST_PG that tools/pg-test-server.sh prints);
// the benchmark works in a database of its own there and drops it at the end.
// --rows: rows of the table (default 100,000); --quick: 10,000.
#include "benchdata.h"
#include "layerside.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/table.h"

#include <libpq-fe.h>

#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace bench;
using platform::db::Connection;
using platform::db::ServerSettings;
using platform::db::Table;

constexpr int kOpenRows = 100;
constexpr int kLookups = 500;

struct Options {
    qint64 rows = 100000;
    int reps = 5;
    QByteArray conninfo = qgetenv("OSSIRA_TEST_PG");
};

QString count(qint64 n) { return QLocale(QLocale::English).toString(n); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The libpq connection string of a server's settings.
QByteArray libpqConnectionString(const ServerSettings& s) {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 connect_timeout=10")
        .arg(s.host)
        .arg(s.port)
        .arg(s.database, s.user, s.password)
        .toUtf8();
}

// A database of the benchmark's own on the server, dropped again at the end.
class BenchDatabase {
public:
    explicit BenchDatabase(const ServerSettings& admin) : m_admin(admin), m_settings(admin) {
        m_settings.database = QStringLiteral("ossira_bench_%1").arg(QRandomGenerator::system()->generate());
        run(QStringLiteral("CREATE DATABASE %1").arg(m_settings.database));
    }
    ~BenchDatabase() {
        try {
            run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_settings.database));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "engines_bench: %s\n", e.what());
        }
    }
    const ServerSettings& settings() const { return m_settings; }

private:
    void run(const QString& sql) {
        PGconn* c = PQconnectdb(libpqConnectionString(m_admin).constData());
        const bool ok = PQstatus(c) == CONNECTION_OK;
        PGresult* r = ok ? PQexec(c, sql.toUtf8().constData()) : nullptr;
        const bool done = r && PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string why = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        if (!done)
            throw std::runtime_error("run \"" + sql.toStdString() + "\" on the server: " + why);
    }
    ServerSettings m_admin;
    ServerSettings m_settings;
};

// One engine of the comparison: where its connections go, and one open connection.
struct Side {
    QString name;
    std::function<void(Connection&)> place;
    std::unique_ptr<Connection> conn;
};

// Fills the table through the engine interface, 150 rows a statement, in one transaction.
void fill(Connection& conn, const QString& table, qint64 rows) {
    constexpr int kBatch = 150; // 900 parameters: within the local engine's limit of 999
    conn.inTransaction([&] {
        for (qint64 first = 0; first < rows; first += kBatch) {
            const qint64 n = std::min<qint64>(kBatch, rows - first);
            QString sql = QStringLiteral("INSERT INTO %1 (LastName, FirstName, DOB, PatCode, Weight, LastSampleDate) VALUES ")
                              .arg(table);
            QVariantList params;
            for (qint64 i = first; i < first + n; ++i) {
                const PatientRow r = patientRow(i);
                sql += i == first ? QStringLiteral("(?, ?, ?, ?, ?, ?)") : QStringLiteral(", (?, ?, ?, ?, ?, ?)");
                params << r.lastName << r.firstName << r.dob << r.patCode << r.weight
                       << (r.lastSampleDate.isValid() ? QVariant(r.lastSampleDate) : QVariant(QMetaType(QMetaType::QDate)));
            }
            conn.engine().execute(sql, params);
        }
    });
}

void build(Side& side, const QString& table, qint64 rows) {
    const auto t0 = std::chrono::steady_clock::now();
    side.conn->engine().createTable(patientColumns(table));
    // The local database is enciphered, as the program's is (the server's access is its login).
    if (side.conn->engine().kind() == QLatin1String("local"))
        layer::encryptDatabase(*side.conn, table);
    fill(*side.conn, table, rows);
    for (const auto& idx : patientIndexes())
        side.conn->engine().createIndex(table, idx);
    std::printf("  built %s on the %s engine (%s rows) in %.1f s\n", qPrintable(table), qPrintable(side.name),
                qPrintable(count(rows)), std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::fflush(stdout);
}

struct Figure {
    QString operation;
    double localMs = 0;
    double serverMs = 0;
    double libpqMs = 0; // the same work through libpq itself, 0: not measured
};

// The anchor of the server's figures: the same work written directly
// against libpq on a connection of its own to the same database.
class Libpq {
public:
    explicit Libpq(const ServerSettings& s) {
        m_conn = PQconnectdb(libpqConnectionString(s).constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(std::string("connect libpq to the server: ") + PQerrorMessage(m_conn));
    }
    ~Libpq() { PQfinish(m_conn); }
    Libpq(const Libpq&) = delete;
    Libpq& operator=(const Libpq&) = delete;

    // The rows of `sql` read whole, each value taken out as the layer does.
    Digest walk(const QString& sql) {
        PGresult* r = check(PQexecParams(m_conn, sql.toUtf8().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0),
                            PGRES_TUPLES_OK, "walk");
        Digest d;
        for (int i = 0, n = PQntuples(r); i < n; ++i) {
            const qint64 id = std::atoll(PQgetvalue(r, i, 0));
            const QString last = QString::fromUtf8(PQgetvalue(r, i, 1), PQgetlength(r, i, 1));
            const QString first = QString::fromUtf8(PQgetvalue(r, i, 2), PQgetlength(r, i, 2));
            const QString code = QString::fromUtf8(PQgetvalue(r, i, 4), PQgetlength(r, i, 4));
            const double w = PQgetisnull(r, i, 5) ? 0 : std::atof(PQgetvalue(r, i, 5));
            const int dates = !PQgetisnull(r, i, 3) + !PQgetisnull(r, i, 6);
            d.add(id, last.size() + first.size() + code.size(), w, dates,
                  Digest::isAscii(last) && Digest::isAscii(first));
        }
        PQclear(r);
        return d;
    }

    // `count` rows appended in one transaction, `perStatement` rows an
    // INSERT with the keys returned: 1 is the layer's guarantee (each row
    // posted, its key read back), more the multi-row statements of a bulk load.
    Digest append(const QString& table, qint64 first, int count, int perStatement) {
        Digest d;
        PQclear(check(PQexec(m_conn, "BEGIN"), PGRES_COMMAND_OK, "begin"));
        for (qint64 i = first; i < first + count; i += perStatement) {
            const int n = static_cast<int>(std::min<qint64>(perStatement, first + count - i));
            QString sql = QStringLiteral("INSERT INTO %1 (lastname, firstname, dob, patcode, weight, lastsampledate) VALUES ").arg(table);
            std::vector<QByteArray> values;
            for (int k = 0; k < n; ++k) {
                const PatientRow row = patientRow(i + k);
                const int p = k * 6;
                sql += QStringLiteral("%1($%2, $%3, $%4, $%5, $%6, $%7)")
                           .arg(k ? QStringLiteral(", ") : QString())
                           .arg(p + 1).arg(p + 2).arg(p + 3).arg(p + 4).arg(p + 5).arg(p + 6);
                values.push_back(row.lastName.toUtf8());
                values.push_back(row.firstName.toUtf8());
                values.push_back(row.dob.toString(Qt::ISODate).toUtf8());
                values.push_back(row.patCode.toUtf8());
                values.push_back(QByteArray::number(row.weight, 'g', 17));
                values.push_back(row.lastSampleDate.isValid() ? row.lastSampleDate.toString(Qt::ISODate).toUtf8()
                                                              : QByteArray());
            }
            sql += QStringLiteral(" RETURNING pat_id");
            std::vector<const char*> ptrs;
            for (size_t v = 0; v < values.size(); ++v)
                ptrs.push_back(v % 6 == 5 && values[v].isEmpty() ? nullptr : values[v].constData());
            PGresult* r = check(PQexecParams(m_conn, sql.toUtf8().constData(), static_cast<int>(ptrs.size()), nullptr,
                                             ptrs.data(), nullptr, nullptr, 0),
                                PGRES_TUPLES_OK, "append");
            for (int k = 0; k < PQntuples(r); ++k)
                d.add(std::atoll(PQgetvalue(r, k, 0)), 0, 0, 0);
            PQclear(r);
        }
        PQclear(check(PQexec(m_conn, "COMMIT"), PGRES_COMMAND_OK, "commit"));
        return d;
    }

private:
    PGresult* check(PGresult* r, ExecStatusType want, const char* what) {
        if (PQresultStatus(r) != want) {
            const std::string why = PQerrorMessage(m_conn);
            PQclear(r);
            throw std::runtime_error(std::string("libpq ") + what + ": " + why);
        }
        return r;
    }
    PGconn* m_conn = nullptr;
};

// The median of `reps` runs of `work` after a warm-up, `prepare` before each.
double timeLibpq(const Options& o, const std::function<Digest()>& work, const std::function<void()>& prepare = {}) {
    std::vector<double> ms;
    for (int r = 0; r <= o.reps; ++r) {
        if (prepare)
            prepare();
        const auto t0 = std::chrono::steady_clock::now();
        if (work().rows == 0)
            throw std::runtime_error("the libpq anchor read no rows");
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (r > 0)
            ms.push_back(t);
    }
    return median(ms);
}

using Work = std::function<Digest(Side&)>;

// Times the work on both engines `reps` times after a warm-up each, checks
// that both read the same rows, and gives the medians in milliseconds.
Figure compare(const QString& operation, const Options& o, Side& local, Side& server, const Work& work,
               const std::function<void(Side&)>& prepare = {}, bool countOnly = false) {
    Digest last[2];
    std::vector<double> ms[2];
    Side* sides[2] = {&local, &server};
    for (int r = 0; r <= o.reps; ++r)
        for (int k = 0; k < 2; ++k) {
            Side& s = *sides[(k + r) % 2];
            const int slot = &s == &local ? 0 : 1;
            if (prepare)
                prepare(s);
            const auto t0 = std::chrono::steady_clock::now();
            last[slot] = work(s);
            const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (r > 0) // the first round warms up
                ms[slot].push_back(t);
        }
    // Names with letters beyond ASCII collate by the alphabet on the server and
    // by their code points on the folder, so an order by name differs there:
    // the number of rows must agree, and the line says whether the rows did,
    // and whether they did but for where the names beyond ASCII stand.
    if (last[0].rows != last[1].rows || last[0].rows == 0)
        throw std::runtime_error(QStringLiteral("%1: the engines read different rows (local %2, server %3)")
                                     .arg(operation)
                                     .arg(last[0].rows)
                                     .arg(last[1].rows)
                                     .toStdString());
    Figure f{operation, median(ms[0]), median(ms[1])};
    const char* note = "";
    if (!countOnly && !last[0].sameRows(last[1]))
        note = last[0].sameRowsButNonAsciiOrder(last[1])
                   ? "   (same rows; names beyond ASCII collated by the alphabet on the server, by code point locally)"
                   : "   (rows or order differ)";
    std::printf("  %-50s local %10.3f ms   server %10.3f ms%s\n", qPrintable(operation), f.localMs, f.serverMs, note);
    std::fflush(stdout);
    return f;
}

void removeAbove(Side& s, const QString& table, qint64 keep) {
    s.conn->engine().execute(QStringLiteral("DELETE FROM %1 WHERE Pat_ID > ?").arg(table), {keep});
}

void run(const Options& o) {
    if (o.conninfo.trimmed().isEmpty())
        throw std::invalid_argument("no server: give --server CONNINFO or set OSSIRA_TEST_PG "
                                    "(tools/pg-test-server.sh start DIR prints one)");
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("create a temporary folder: " + dir.errorString().toStdString());
    BenchDatabase serverDb(ServerSettings::fromConnectionString(o.conninfo));
    std::printf("engines_bench: %s rows, %d repetitions (median); local folder %s, server %s\n",
                qPrintable(count(o.rows)), o.reps, qPrintable(dir.path()), qPrintable(serverDb.settings().describe()));

    Side local{QStringLiteral("local"), [&](Connection& c) { c.setConnectPath(dir.path()); }, {}};
    Side server{QStringLiteral("server"), [&](Connection& c) { c.setServer(serverDb.settings()); }, {}};
    const QString table = QStringLiteral("Patient");
    for (Side* s : {&local, &server}) {
        s->conn = std::make_unique<Connection>(s->name);
        s->place(*s->conn);
        s->conn->connect();
        if (s->conn->engine().kind() != s->name)
            throw std::runtime_error(("connect to the " + s->name + " engine: " + s->conn->serverError()).toStdString());
        build(*s, table, o.rows);
    }

    const QString ix = QStringLiteral("IXLASTNAME");
    QStringList codes;
    std::vector<std::pair<QString, QString>> names;
    for (int k = 0; k < kLookups; ++k) {
        codes << patientRow((static_cast<qint64>(k) * 7919 * 104729) % o.rows).patCode;
        const PatientRow r = patientRow((static_cast<qint64>(k) * 15485863 + 12345) % o.rows);
        names.emplace_back(r.lastName, r.firstName);
    }

    std::printf("\ntiming:\n");
    std::vector<Figure> figures;
    figures.push_back(compare(QStringLiteral("open IXLASTNAME + first %1").arg(kOpenRows), o, local, server,
                              [&](Side& s) { return layer::openFirst(*s.conn, table, ix, kOpenRows); }));
    figures.push_back(compare(QStringLiteral("connect + open + first %1").arg(kOpenRows), o, local, server,
                              [&](Side& s) { return layer::coldOpenFirst(s.place, table, ix, kOpenRows); }));
    figures.push_back(compare(QStringLiteral("Locate PatCode x%1").arg(kLookups), o, local, server, [&](Side& s) {
        Table t(s.conn.get(), QStringLiteral("located"), table);
        t.setIndexName(ix);
        t.open();
        return layer::locateCodes(t, codes);
    }));
    figures.push_back(compare(QStringLiteral("FindKey IXLASTNAME x%1").arg(kLookups), o, local, server, [&](Side& s) {
        Table t(s.conn.get(), QStringLiteral("found"), table);
        t.setIndexName(ix);
        t.open();
        return layer::findNames(t, names);
    }));
    Libpq pq(serverDb.settings());
    const QString columns = QStringLiteral("pat_id, lastname, firstname, dob, patcode, weight, lastsampledate");
    const QString pqTable = table.toLower();
    figures.push_back(compare(QStringLiteral("walk with Next, IXLASTNAME order"), o, local, server,
                              [&](Side& s) { return layer::walk(*s.conn, table, ix); }));
    figures.back().libpqMs = timeLibpq(o, [&] {
        return pq.walk(QStringLiteral("SELECT %1 FROM %2 ORDER BY lastname COLLATE nocase, firstname COLLATE nocase, pat_id")
                           .arg(columns, pqTable));
    });
    figures.push_back(compare(QStringLiteral("walk with Next, natural order"), o, local, server,
                              [&](Side& s) { return layer::walk(*s.conn, table, QString()); }));
    figures.back().libpqMs =
        timeLibpq(o, [&] { return pq.walk(QStringLiteral("SELECT %1 FROM %2 ORDER BY pat_id").arg(columns, pqTable)); });
    const int appends = static_cast<int>(std::min<qint64>(10000, std::max<qint64>(o.rows / 10, 1000)));
    const auto cleared = [&] { removeAbove(server, table, o.rows); };
    figures.push_back(compare(QStringLiteral("%1 appends in one transaction").arg(count(appends)), o, local, server,
                              [&](Side& s) { return layer::append(*s.conn, table, o.rows, appends); },
                              [&](Side& s) { removeAbove(s, table, o.rows); }, true));
    figures.back().libpqMs = timeLibpq(o, [&] { return pq.append(pqTable, o.rows, appends, 1); }, cleared);
    const double multiRow = timeLibpq(o, [&] { return pq.append(pqTable, o.rows, appends, 100); }, cleared);
    cleared();

    std::printf("\n%-50s %12s %12s %8s %12s %8s\n", "operation", "local ms", "server ms", "server/local",
                "libpq ms", "server/libpq");
    std::printf("%s\n", std::string(110, '-').c_str());
    for (const auto& f : figures) {
        std::printf("%-50s %12.3f %12.3f %8.2f", qPrintable(f.operation), f.localMs, f.serverMs, f.serverMs / f.localMs);
        if (f.libpqMs > 0)
            std::printf(" %12.3f %8.2f", f.libpqMs, f.serverMs / f.libpqMs);
        std::printf("\n");
    }
    std::printf("libpq: a row an INSERT ... RETURNING is the layer's own guarantee (each append posted, its key read "
                "back); %s appends as INSERTs of 100 rows: %.3f ms (the server's appends %.2f times that)\n",
                qPrintable(count(appends)), multiRow, figures.back().serverMs / multiRow);
    for (Side* s : {&local, &server})
        s->conn->disconnect();
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--quick") == 0)
            o.rows = 10000;
        else if (std::strcmp(a, "--rows") == 0 && i + 1 < argc)
            o.rows = std::atoll(argv[++i]);
        else if (std::strcmp(a, "--reps") == 0 && i + 1 < argc)
            o.reps = std::atoi(argv[++i]);
        else if (std::strcmp(a, "--server") == 0 && i + 1 < argc)
            o.conninfo = argv[++i];
        else
            throw std::invalid_argument(std::string("unknown argument ") + a +
                                        "; usage: engines_bench [--rows N] [--reps R] [--quick] [--server CONNINFO]");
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
        run(parseOptions(argc, argv));
        return 0;
    } catch (const std::exception& e) { // DbError names the failed operation in what()
        std::fprintf(stderr, "engines_bench: %s\n", e.what());
    }
    return 1;
}
