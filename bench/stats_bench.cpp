// stats_bench: two statistics at laboratory scale, on the local engine and on
// a PostgreSQL server: the monthly median of the AFP MoM over one year, and
// the positive rate of the biochemical risk by referring doctor over all
// examinations. Each run is the whole of "Run Statistic" without the chart:
// Temp emptied and filled from the record tables, then evaluated.
//
//   stats_bench [--server CONNINFO]   (default: OSSIRA_TEST_PG; no server: local only)
//   BENCH_EXAMINATIONS (default 1,000,000), OSSIRA_BENCH_INSTALLS: see benchinstall.h.
//
// The local figures run on a copy of the filled installation (the AFP MoMs
// and 200 referring doctors are written into the copy once); the server gets
// a database of its own with the same rows, dropped at the end.
#include "benchinstall.h"

#include "statistics/evaluation.h"
#include "statistics/statisticworktable.h"

#include "core/dm.h"
#include "core/serverconfig.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"
#include "db/connection.h"
#include "db/query.h"
#include "shell/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <vector>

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

StatDefinition monthlyMedian() {
    StatDefinition d;
    d.parameter = {1, QStringLiteral("AFP MoM"), QStringLiteral("OsPatMark"), QStringLiteral("AFPMoM"), {}};
    d.from = QDate(2020, 1, 1);
    d.to = QDate(2020, 12, 31);
    d.grouping = StatGrouping::Months;
    d.method = StatMethod::Median;
    return d;
}

StatDefinition positiveRateByDoctor() {
    StatDefinition d;
    d.parameter = {2, QStringLiteral("Biochemical risk"), QStringLiteral("OsPatRisks"), QStringLiteral("BioChemRisk"),
                   QStringLiteral("Cut Off.T21")};
    d.cutOff = 250;
    d.grouping = StatGrouping::Physician1;
    d.method = StatMethod::PositiveRate;
    return d;
}

void measure(Connection& c, const char* engine) {
    struct Case {
        const char* name;
        StatDefinition d;
    };
    for (const Case& k : {Case{"monthly median AFP MoM, one year", monthlyMedian()},
                          Case{"positive rate by doctor, all", positiveRateByDoctor()}}) {
        std::vector<double> runs;
        qint64 rows = 0;
        size_t points = 0;
        QString parts;
        for (int r = 0; r < kRuns; ++r) {
            QElapsedTimer t;
            t.start();
            rows = FillTemp(c, k.d);
            const qint64 filled = t.elapsed();
            points = EvaluateStatistic(c, k.d).points.size();
            runs.push_back(t.elapsed() / 1000.0);
            parts += QStringLiteral(" %1 (fill %2)").arg(runs.back(), 0, 'f', 2).arg(filled / 1000.0, 0, 'f', 2);
        }
        std::printf("  %-7s %-36s %8lld rows in Temp, %3zu points: best %.2f s; runs%s\n", engine, k.name,
                    static_cast<long long>(rows), points, *std::min_element(runs.begin(), runs.end()),
                    qPrintable(parts));
    }
}

void local(int examinations) {
    const QString source = benchsupport::FilledInstallationFolder(examinations);
    if (!QFile::exists(QDir(source).filePath(QStringLiteral("bench-filled"))))
        benchsupport::InstallFilledDatabase(examinations);
    const QString work = QDir::temp().filePath(QStringLiteral("ossira5-stats-bench-%1").arg(examinations));
    const QString marker = QDir(work).filePath(QStringLiteral("stats-prepared"));
    const bool prepared = QFile::exists(marker);
    if (!prepared) {
        std::filesystem::remove_all(work.toStdString());
        std::filesystem::copy(source.toStdString(), work.toStdString(), std::filesystem::copy_options::recursive);
    }
    benchsupport::InstallDefaultDatabase(work, false);
    auto dm = std::make_unique<TDM>();
    if (!prepared) {
        addStatisticColumns(dm->OssiraConnection);
        QFile(marker).open(QIODevice::WriteOnly);
    }
    measure(dm->OssiraConnection, "local");
    dm.reset();
    benchsupport::UninstallDefaultDatabase();
}

// The same rows as the filled installation's, written on the server.
void fillServer(Connection& c, int n) {
    QElapsedTimer t;
    t.start();
    const QString series = QStringLiteral(" FROM generate_series(1, %1) AS g(i)").arg(n);
    const QString date = QStringLiteral("DATE '2016-01-04' + (i * 37) % 3650");
    c.engine().executeScript(
        QStringLiteral("INSERT INTO ospatpreg (patpreg_id, pat_id, pregserialnum, samplecode, sampledate) "
                       "SELECT 10000000 + i, 10000000 + i, 1, 'S' || i, %1%2;"
                       "INSERT INTO ospatmark (patmark_id, patpreg_id, pat_id, samplecode, sampledate, afp) "
                       "SELECT 10000000 + i, 10000000 + i, 10000000 + i, 'S' || i, %1, 20 + i % 40%2;"
                       "INSERT INTO ospatrisks (patrisk_id, patpreg_id, pat_id, samplecode, agerisk, biochemrisk) "
                       "SELECT 10000000 + i, 10000000 + i, 10000000 + i, 'S' || i, 200 + i % 1000, 100 + i % 20000%2;"
                       "ANALYZE ospatpreg; ANALYZE ospatmark; ANALYZE ospatrisks")
            .arg(date, series));
    std::printf("  filled %d examinations on the server in %.1f s\n", n, t.elapsed() / 1000.0);
}

void server(const QByteArray& conninfo, int examinations) {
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
    try {
        platform::shell::setProgramFolderForTesting(program.path());
        qputenv("XDG_DATA_HOME", QDir(program.path()).filePath("home").toUtf8());
        SaveTablePasswordConfig(NewTablePasswordConfig(), DefaultTablePasswordConfigPath());
        WriteServerSettings(settings, DefaultTablePasswordConfigPath());
        benchsupport::InstallDefaultDatabase(program.path(), false);
        auto dm = std::make_unique<TDM>();
        fillServer(dm->OssiraConnection, examinations);
        addStatisticColumns(dm->OssiraConnection);
        measure(dm->OssiraConnection, "server");
        dm.reset();
    } catch (...) {
        adminRun(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings.database));
        throw;
    }
    SetServerSettings({});
    adminRun(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings.database));
    benchsupport::UninstallDefaultDatabase();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QByteArray conninfo = qgetenv("OSSIRA_TEST_PG");
    const QStringList args = app.arguments();
    if (const int i = args.indexOf(QStringLiteral("--server")); i > 0 && i + 1 < args.size())
        conninfo = args[i + 1].toUtf8();
    const int examinations = benchsupport::ExaminationsWanted(1000000);
    std::printf("stats_bench: %d examinations, goal under 2 s a statistic on the local engine\n", examinations);
    try {
        local(examinations);
        if (!conninfo.isEmpty())
            server(conninfo, examinations);
        else
            std::printf("  server: not measured (give --server CONNINFO or set OSSIRA_TEST_PG)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stats_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
