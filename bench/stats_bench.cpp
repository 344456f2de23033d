// stats_bench: the statistics at laboratory scale, on the local engine and on
// a PostgreSQL server: medians of the AFP MoM by month over one year and over
// all years, the positive rate of the biochemical risk by referring doctor,
// the positive rate of the age risk by year, the scatter of the risk over
// one year, and the monthly medians over all years of the corrected AFP MoM
// and of the weight (a value without an index by examination). Each run is
// the whole of "Run Statistic" without the chart (RunStatistic): on the local
// engine the record tables read straight, on the server in the date-range
// mode one statement a statistic that sums the records up there; beside each
// server figure its anchor, the same statistic as one statement of the
// server's own dialect through libpq (as in psql). Each statistic
// runs in a process of its own: cold first (a new process whose database files
// were dropped from the system's page cache), then warm (the best of three
// runs after it); its peak memory is that process's.
//
//   stats_bench [--server CONNINFO]   (default: OSSIRA_BENCH_SERVER, then OSSIRA_TEST_PG; none: local only)
//   BENCH_SIZES (default 10000,100000,1000000), BENCH_SERVER_SIZES (default 10000,100000),
//   BENCH_SERVER_DATA (the server's data folder, dropped from the page cache too),
//   BENCH_PLAN (print the engine's plan of each filling of Temp), BENCH_POINTS (print the points),
//   BENCH_STATISTICS (only the statistics whose names hold this text; alternatives separated by "|"),
//   OSSIRA_BENCH_INSTALLS, OSSIRA_BENCH_DATES: see benchinstall.h.
//
// The local figures run on a copy of the filled installation (the AFP MoMs,
// their corrected MoMs and 200 referring doctors are written into the copy
// once; its first start makes the indexes it lacks, and says how long that
// took); the server gets
// a database of its own with the same rows, dropped at the end.
#include "benchinstall.h"

#include "statistics/evaluation.h"
#include "statistics/statisticworktable.h"
#include "statistics/statmeasurements.h"

#include "core/dm.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "db/connection.h"
#include "db/field.h"
#include "db/query.h"
#include "shell/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <ctime>
#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

namespace {

using namespace ossira5;
using platform::db::Connection;
using platform::db::Query;
using platform::db::ServerSettings;

constexpr int kDoctors = 200;
constexpr int kRuns = 3;

void exec(Connection& c, const QString& sql) {
    Query q(&c, QStringLiteral("prepare the benchmark"));
    q.setSql(sql);
    ExecuteWithStatementPasswords(q);
}

// The AFP MoMs and the doctors the filled installation lacks, in the common dialect.
void addStatisticColumns(Connection& c) {
    QElapsedTimer t;
    t.start();
    c.inTransaction([&] {
        exec(c, QStringLiteral("UPDATE OsPatMark SET AFPMoM = AFP / 30.0"));
        for (int i = 0; i < kDoctors; ++i)
            exec(c, QStringLiteral("INSERT INTO OsRefer (DoctorCode, LastName, FirstName) VALUES ('BENCH%1', "
                                   "'Doctor %2', 'Bench')")
                        .arg(i, 3, 10, QLatin1Char('0'))
                        .arg(i % 150)); // some doctors share a last name
        exec(c, QStringLiteral("UPDATE OsPatPreg SET Refer1_ID = (SELECT MIN(Refer_ID) FROM OsRefer WHERE DoctorCode "
                               "LIKE 'BENCH%') + PatPreg_ID % %1")
                    .arg(kDoctors));
    });
    std::printf("  prepared the statistic columns in %.1f s\n", t.elapsed() / 1000.0);
}

// The corrected AFP MoMs (with their index by examination).
void addCorrectedMoMs(Connection& c) {
    QElapsedTimer t;
    t.start();
    c.inTransaction([&] { exec(c, QStringLiteral("UPDATE OsPatMark SET AFPCorrMoM = AFPMoM * 1.02")); });
    std::printf("  prepared the corrected MoMs in %.1f s\n", t.elapsed() / 1000.0);
}

StatDefinition monthlyMedian(bool oneYear, bool corrected = false) {
    StatDefinition d;
    d.parameter = corrected ? StatParameter{4, QStringLiteral("AFP corr. MoM"), QStringLiteral("OsPatMark"),
                                            QStringLiteral("AFPCorrMoM"), {}}
                            : StatParameter{1, QStringLiteral("AFP MoM"), QStringLiteral("OsPatMark"),
                                            QStringLiteral("AFPMoM"), {}};
    if (oneYear) {
        d.from = QDate(2020, 1, 1);
        d.to = QDate(2020, 12, 31);
    }
    d.grouping = StatGrouping::Months;
    d.method = StatMethod::Median;
    return d;
}

// The positive rate of a risk against the trisomy 21 cut-off 1:250.
StatDefinition positiveRate(int id, const char* description, const char* field, StatGrouping grouping) {
    StatDefinition d;
    d.parameter = {id, QLatin1String(description), QStringLiteral("OsPatRisks"), QLatin1String(field),
                   QStringLiteral("Cut Off.T21")};
    d.cutOff = 250;
    d.grouping = grouping;
    d.method = StatMethod::PositiveRate;
    return d;
}

StatDefinition positiveRateByDoctor() {
    return positiveRate(2, "Biochemical risk", "BioChemRisk", StatGrouping::Physician1);
}

StatDefinition ageRiskRateByYear() { return positiveRate(3, "Age risk", "AgeRisk", StatGrouping::Year); }

// Grouping [none]: the single values of one year, each with its age risk.
StatDefinition riskScatterOneYear() {
    StatDefinition d = positiveRateByDoctor();
    d.from = QDate(2020, 1, 1);
    d.to = QDate(2020, 12, 31);
    d.grouping = StatGrouping::None;
    d.method = StatMethod::None;
    return d;
}

// A value without an index by examination: the mother's weight.
StatDefinition weightMedianByMonth() {
    StatDefinition d = monthlyMedian(false);
    d.parameter = {5, QStringLiteral("Weight"), QStringLiteral("OsPatPreg"), QStringLiteral("Weight"), {}};
    return d;
}

// A statistic, and on the server its anchor: the same figures as one
// statement of the server's own dialect, as a user would write it in psql.
struct Statistic {
    const char* name;
    StatDefinition (*definition)();
    const char* anchor;
};
#define BENCH_MONTHS(value, where)                                                                                 \
    "SELECT extract(year FROM p.sampledate), extract(month FROM p.sampledate), percentile_cont(0.5) WITHIN GROUP " \
    "(ORDER BY " value "), count(*) FROM ospatpreg p JOIN ospatmark m ON m.patpreg_id = p.patpreg_id WHERE " where  \
    " AND " value " <> 0 GROUP BY 1, 2 ORDER BY 1, 2"
const Statistic kStatistics[] = {
    {"median AFP MoM by month, one year", [] { return monthlyMedian(true); },
     BENCH_MONTHS("m.afpmom", "p.sampledate BETWEEN '2020-01-01' AND '2020-12-31'")},
    {"median AFP MoM by month, all years", [] { return monthlyMedian(false); },
     BENCH_MONTHS("m.afpmom", "p.sampledate IS NOT NULL")},
    {"positive rate by doctor, all", positiveRateByDoctor,
     "SELECT r.refer_id, r.lastname, r.firstname, count(*) FILTER (WHERE k.biochemrisk <= 250), count(*) FROM "
     "ospatpreg p JOIN ospatrisks k ON k.patpreg_id = p.patpreg_id JOIN osrefer r ON r.refer_id = p.refer1_id WHERE "
     "p.sampledate IS NOT NULL AND k.biochemrisk <> 0 GROUP BY 1, 2, 3 ORDER BY 2, 1"},
    {"age-risk positive rate by year, all", ageRiskRateByYear,
     "SELECT extract(year FROM p.sampledate), count(*) FILTER (WHERE k.agerisk <= 250), count(*) FROM ospatpreg p "
     "JOIN ospatrisks k ON k.patpreg_id = p.patpreg_id WHERE p.sampledate IS NOT NULL AND k.agerisk <> 0 GROUP BY 1 "
     "ORDER BY 1"},
    {"scatter of the risk, one year", riskScatterOneYear,
     "SELECT p.sampledate, k.biochemrisk, k.agerisk FROM ospatpreg p JOIN ospatrisks k ON k.patpreg_id = "
     "p.patpreg_id WHERE p.sampledate BETWEEN '2020-01-01' AND '2020-12-31' AND k.biochemrisk <> 0"},
    {"median AFP corr. MoM by month, all years", [] { return monthlyMedian(false, true); },
     BENCH_MONTHS("m.afpcorrmom", "p.sampledate IS NOT NULL")},
    {"median weight by month, all years", weightMedianByMonth,
     "SELECT extract(year FROM sampledate), extract(month FROM sampledate), percentile_cont(0.5) WITHIN GROUP "
     "(ORDER BY weight), count(*) FROM ospatpreg WHERE sampledate IS NOT NULL AND weight <> 0 GROUP BY 1, 2 "
     "ORDER BY 1, 2"},
};
#undef BENCH_MONTHS
constexpr int kStatisticCount = static_cast<int>(std::size(kStatistics));

// What one child process measured of one statistic.
struct Figures {
    double cold = 0;    // s, the first run
    double warm = 0;    // s, the best of the runs after it
    double coldCpu = 0; // s of processor time of the same runs
    double warmCpu = 0;
    double peakMB = 0;
    long long points = 0;
    bool ok = false;
    double anchor = 0; // s, the server's anchor statement warm (best of kRuns after the first); 0: none
};

// One whole run of "Run Statistic" without the chart; returns the points.
size_t runOnce(Connection& c, const StatDefinition& d) {
    const StatEvaluation e = RunStatistic(c, d);
    if (qEnvironmentVariableIsSet("BENCH_POINTS")) {
        for (const StatPoint& p : e.points)
            std::fprintf(stderr, "POINT\t%s\t%.17g\n", qPrintable(p.label), p.value);
        for (size_t s = 0; s < e.scatter.size(); ++s)
            for (const StatScatterPoint& p : e.scatter[s].points)
                std::fprintf(stderr, "SCATTER\t%zu\t%s\t%.17g\n", s, qPrintable(p.date.toString(Qt::ISODate)),
                             p.value);
    }
    size_t points = e.points.size();
    for (const auto& s : e.scatter)
        points += s.points.size();
    return points;
}

// The engine's plan of the statement that fills Temp (BENCH_PLAN set), where a run fills it.
void printPlans(Connection& c, const StatDefinition& d) {
    if (ReadsRecordsStraight(c, d))
        return;
    const CheckedColumn column = CheckParameterColumn(c, d.parameter);
    QStringList lines = TempSelectionLines(d, column, ValueByIndex(c, d, column));
    if (d.range == StatRange::DateRange)
        lines.removeFirst();
    Query q(&c, QStringLiteral("explain the statistic"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("EXPLAIN QUERY PLAN ") + lines.join(QLatin1Char('\n')));
    if (d.from)
        q.setParam(QStringLiteral("from"), *d.from);
    if (d.to)
        q.setParam(QStringLiteral("to"), *d.to);
    q.open();
    for (; !q.eof(); q.next())
        std::fprintf(stderr, "  plan: %s\n", qPrintable(q.fields().back()->value().toString()));
}


// The child's work: one statistic on the installation of `program` (its
// settings name the server for the server's figures), first cold, then warm.
int child(const QString& program, int statistic) {
    benchsupport::InstallDefaultDatabase(program, false);
    auto dm = std::make_unique<TDM>();
    Connection& c = dm->OssiraConnection;
    const StatDefinition d = kStatistics[statistic].definition();
    // Cold: a new process with an empty page cache of the engine, and the
    // folder's files (the database, or the server's cluster named by
    // BENCH_SERVER_DATA) read again from the disk.
    benchsupport::DropFromPageCache(program);
    if (const QString data = qEnvironmentVariable("BENCH_SERVER_DATA"); !data.isEmpty())
        benchsupport::DropFromPageCache(data);
    if (qEnvironmentVariableIsSet("BENCH_PLAN"))
        printPlans(c, d);
    QElapsedTimer t;
    t.start();
    double cpu = benchsupport::ProcessorMs() / 1000.0;
    const size_t points = runOnce(c, d);
    const double cold = t.elapsed() / 1000.0;
    const double coldCpu = benchsupport::ProcessorMs() / 1000.0 - cpu;
    double warm = 1e9, warmCpu = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        t.restart();
        cpu = benchsupport::ProcessorMs() / 1000.0;
        runOnce(c, d);
        warm = std::min(warm, t.elapsed() / 1000.0);
        warmCpu = std::min(warmCpu, benchsupport::ProcessorMs() / 1000.0 - cpu);
    }
    dm.reset();
    std::printf("FIGURES %.3f %.3f %.3f %.3f %.1f %lld\n", cold, warm, coldCpu, warmCpu, benchsupport::PeakMemoryMB(),
                static_cast<long long>(points));
    return 0;
}

Figures measureInChild(const QString& program, int statistic) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), program, QString::number(statistic)});
    Figures f;
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  %s failed in its process\n", kStatistics[statistic].name);
        return f;
    }
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("FIGURES "))
            f.ok = std::sscanf(line.constData(), "FIGURES %lf %lf %lf %lf %lf %lld", &f.cold, &f.warm, &f.coldCpu,
                               &f.warmCpu, &f.peakMB, &f.points) == 6;
    return f;
}

// [statistic] of one size on one engine.
using Column = std::vector<Figures>;

// Whether BENCH_STATISTICS (a text of their names, alternatives separated
// by "|"; default every statistic) asks for statistic `s`.
bool statisticWanted(int s) {
    const QString only = qEnvironmentVariable("BENCH_STATISTICS");
    if (only.isEmpty())
        return true;
    for (const QString& part : only.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (QLatin1String(kStatistics[s].name).contains(part, Qt::CaseInsensitive))
            return true;
    return false;
}

Column measure(const QString& program, const char* engine, int examinations) {
    Column col;
    for (int s = 0; s < kStatisticCount; ++s) {
        if (!statisticWanted(s)) {
            col.emplace_back();
            continue;
        }
        col.push_back(measureInChild(program, s));
        const Figures& f = col.back();
        std::printf("  %-6s %8d  %-41s %7lld points  warm %.2f s (processor %.2f)  cold %.2f s (processor %.2f)  "
                    "peak %.0f MB\n",
                    engine, examinations, kStatistics[s].name, f.points, f.warm, f.warmCpu, f.cold, f.coldCpu,
                    f.peakMB);
    }
    return col;
}

QString localInstallation(int examinations) {
    const QString source = benchsupport::FilledInstallationFolder(examinations);
    if (!QFile::exists(QDir(source).filePath(QStringLiteral("bench-filled"))))
        benchsupport::InstallFilledDatabase(examinations);
    // Prepared once for each filled installation (its dates' order too).
    const QString work = QDir::temp().filePath(QFileInfo(source).fileName() + QStringLiteral("-stats-bench"));
    const QString marker = QDir(work).filePath(QStringLiteral("stats-prepared"));
    const QString correctedMarker = QDir(work).filePath(QStringLiteral("stats-corrected"));
    const bool prepared = QFile::exists(marker);
    if (!prepared) {
        std::filesystem::remove_all(work.toStdString());
        std::filesystem::copy(source.toStdString(), work.toStdString(), std::filesystem::copy_options::recursive);
    }
    // The first start of this version makes the indexes the copy lacks.
    benchsupport::InstallDefaultDatabase(work, false);
    QElapsedTimer start;
    start.start();
    auto dm = std::make_unique<TDM>();
    std::printf("  the start on the copy of %d examinations took %.1f s (with the indexes it lacked)\n", examinations,
                start.elapsed() / 1000.0);
    if (!prepared)
        addStatisticColumns(dm->OssiraConnection);
    if (!QFile::exists(correctedMarker))
        addCorrectedMoMs(dm->OssiraConnection);
    QFile(marker).open(QIODevice::WriteOnly);
    QFile(correctedMarker).open(QIODevice::WriteOnly);
    dm.reset();
    benchsupport::UninstallDefaultDatabase();
    return work;
}

// The same rows as the filled installation's, written on the server.
void fillServer(Connection& c, int n) {
    QElapsedTimer t;
    t.start();
    const QString series = QStringLiteral(" FROM generate_series(1, %1) AS g(i)").arg(n);
    // The filled installations' sample dates (see benchinstall.h).
    const QString date = benchsupport::ChronologicalDates()
                             ? QStringLiteral("DATE '2016-01-04' + ((i - 1) * 3650) / %1").arg(n)
                             : QStringLiteral("DATE '2016-01-04' + (i * 37) % 3650");
    c.engine().executeScript(
        QStringLiteral("INSERT INTO ospatpreg (patpreg_id, pat_id, pregserialnum, samplecode, sampledate, weight) "
                       "SELECT 10000000 + i, 10000000 + i, 1, 'S' || i, %1, 55 + i % 30%2;"
                       "INSERT INTO ospatmark (patmark_id, patpreg_id, pat_id, samplecode, sampledate, afp) "
                       "SELECT 10000000 + i, 10000000 + i, 10000000 + i, 'S' || i, %1, 20 + i % 40%2;"
                       "INSERT INTO ospatrisks (patrisk_id, patpreg_id, pat_id, samplecode, agerisk, biochemrisk) "
                       "SELECT 10000000 + i, 10000000 + i, 10000000 + i, 'S' || i, 200 + i % 1000, 100 + i % 20000%2")
            .arg(date, series));
    c.engine().executeScript(QStringLiteral("VACUUM (ANALYZE) ospatpreg, ospatmark, ospatrisks"));
    std::printf("  filled %d examinations on the server in %.1f s\n", n, t.elapsed() / 1000.0);
}

// The anchor statement's time through libpq on the database `info` names,
// every row read: the best of kRuns runs after a first one.
double anchorSeconds(const QByteArray& info, const char* sql) {
    PGconn* c = PQconnectdb(info.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::printf("  anchor: cannot connect: %s\n", PQerrorMessage(c));
        PQfinish(c);
        return 0;
    }
    double best = 1e9;
    for (int r = 0; r <= kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        PGresult* res = PQexec(c, sql);
        const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK;
        if (!ok)
            std::printf("  anchor failed: %s\n", PQresultErrorMessage(res));
        PQclear(res);
        if (!ok)
            break;
        if (r > 0)
            best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    PQfinish(c);
    return best < 1e9 ? best : 0;
}

Column server(const QByteArray& conninfo, int examinations) {
    const ServerSettings admin = ServerSettings::fromConnectionString(conninfo);
    ServerSettings settings = admin;
    settings.database = QStringLiteral("ossira_stats_bench_%1").arg(QRandomGenerator::system()->generate());
    auto adminRun = [&admin](const QString& sql) {
        Connection c(QStringLiteral("admin"));
        c.setServer(admin);
        c.connect();
        c.engine().executeScript(sql);
    };
    adminRun(QStringLiteral("CREATE DATABASE ") + settings.database);
    QTemporaryDir program;
    Column col;
    try {
        platform::shell::setProgramFolderForTesting(program.path());
        qputenv("XDG_DATA_HOME", QDir(program.path()).filePath("home").toUtf8());
        SaveTablePasswordConfig(NewTablePasswordConfig(), DefaultTablePasswordConfigPath());
        WriteServerSettings(settings, DefaultTablePasswordConfigPath());
        benchsupport::InstallDefaultDatabase(program.path(), false);
        {
            auto dm = std::make_unique<TDM>();
            fillServer(dm->OssiraConnection, examinations);
            addStatisticColumns(dm->OssiraConnection);
            addCorrectedMoMs(dm->OssiraConnection);
            dm->OssiraConnection.engine().executeScript(QStringLiteral("VACUUM (ANALYZE)"));
        }
        SetServerSettings({});
        benchsupport::UninstallDefaultDatabase();
        col = measure(program.path(), "server", examinations);
        const QByteArray info = conninfo + " dbname=" + settings.database.toUtf8();
        for (int s = 0; s < kStatisticCount; ++s) {
            if (!statisticWanted(s))
                continue;
            col[s].anchor = anchorSeconds(info, kStatistics[s].anchor);
            std::printf("  server %8d  %-41s anchor (one statement through libpq) warm %.2f s\n", examinations,
                        kStatistics[s].name, col[s].anchor);
        }
    } catch (...) {
        adminRun(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings.database));
        throw;
    }
    adminRun(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings.database));
    return col;
}

// Every statistic at every size beside each other: warm / cold seconds and peak memory.
void printTable(const char* engine, const QList<int>& wanted, const std::vector<Column>& columns) {
    std::printf("\n%s engine: warm s / cold s / peak MB (warm: best of %d runs after the first; cold: the first run "
                "in a new process, the database's files dropped from the page cache)\n",
                engine, kRuns);
    std::printf("%-41s", "statistic");
    for (int n : wanted)
        std::printf("  %22d", n);
    std::printf("  %s\n", wanted.size() > 1 ? "warm growth per 10x" : "");
    for (int s = 0; s < kStatisticCount; ++s) {
        if (!statisticWanted(s))
            continue;
        std::printf("%-41s", kStatistics[s].name);
        for (const Column& col : columns) {
            const Figures& f = col[s];
            if (f.ok)
                std::printf("  %6.2f / %6.2f / %4.0f", f.warm, f.cold, f.peakMB);
            else
                std::printf("  %22s", "failed");
            if (f.anchor > 0)
                std::printf(" (anchor %.2f, %.1fx)", f.anchor, f.ok ? f.warm / f.anchor : 0.0);
        }
        for (size_t i = 1; i < columns.size(); ++i)
            if (columns[i][s].ok && columns[i - 1][s].ok && columns[i - 1][s].warm > 0)
                std::printf("  %.1fx", columns[i][s].warm / columns[i - 1][s].warm);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 4 && args[1] == QLatin1String("--child"))
            return child(args[2], qBound(0, args[3].toInt(), kStatisticCount - 1));
        QByteArray conninfo = qgetenv("OSSIRA_BENCH_SERVER");
        if (conninfo.isEmpty())
            conninfo = qgetenv("OSSIRA_TEST_PG");
        if (const int i = args.indexOf(QStringLiteral("--server")); i > 0 && i + 1 < args.size())
            conninfo = args[i + 1].toUtf8();
        // The local figures run on the filled installations of a folder; the
        // server gets a database of its own below.
        qunsetenv("OSSIRA_BENCH_SERVER");
        const QList<int> wanted = benchsupport::SizesWanted("BENCH_SIZES", "10000,100000,1000000");
        std::printf("stats_bench (build %s): every statistic at %s examinations; goal under 1 s warm and 2 s cold, "
                    "at most 12x per 10x the rows\n",
                    BENCH_BUILD_TYPE, qPrintable(qEnvironmentVariable("BENCH_SIZES", "10000,100000,1000000")));
        std::vector<Column> local;
        for (int n : wanted)
            local.push_back(measure(localInstallation(n), "local", n));
        std::vector<Column> onServer;
        QList<int> serverSizes;
        if (!conninfo.isEmpty()) {
            serverSizes = benchsupport::SizesWanted("BENCH_SERVER_SIZES", "10000,100000");
            for (int n : serverSizes)
                onServer.push_back(server(conninfo, n));
        }
        printTable("local", wanted, local);
        if (!onServer.empty())
            printTable("server", serverSizes, onServer);
        else
            std::printf("server: not measured (give --server CONNINFO or set OSSIRA_BENCH_SERVER)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stats_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
