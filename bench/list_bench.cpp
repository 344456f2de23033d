// Patient-list benchmark: the filled installation (benchinstall.h) of
// 1,000,000 examinations unless BENCH_EXAMINATIONS says otherwise, and the list's
// search as the main window runs it on every keystroke: the data module
// rebuilds and reopens the list statement, and a grid on the list shows its
// first screen. Timed a search at a time: empty text, last-name prefixes of
// one to three letters (one beyond ASCII, one matching nothing), a prefix
// matching nothing in each other searchable text column, a complete
// sample date, and the sorts by sample date and by last name.
// Goal: each well under 100 ms. Then the list's end and lines between are
// reached as a user does (see reachAnywhere), with the peak memory.
// With OSSIRA_BENCH_SERVER (a libpq connection string) the installation works
// on that server, whose database it fills the first time (benchinstall.h).
//
//   list_bench [Google Benchmark options]
//   list_bench --sizes 10000,100000,1000000   (the list reached at each size, side by side)
#include "benchinstall.h"
#include "core/dm.h"
#include "core/prefixsearch.h"
#include "core/serverconfig.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/pgsqltext.h"
#include "ui/dbgrid.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>

namespace {

using namespace ossira5;

// The installation with its data module and a grid on the patient list.
struct TFilledList {
    platform::ui::ScriptedDialogs dialogs; // messages are recorded, not shown
    QString program;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<platform::ui::DBGrid> grid;

    explicit TFilledList(int rows) : program(benchsupport::InstallFilledDatabase(rows)) {
        std::printf("using the %d examinations kept in %s\n", rows, qPrintable(program));
        dm = std::make_unique<TDM>();
        grid = std::make_unique<platform::ui::DBGrid>();
        auto& list = dm->TblPatList;
        for (list.first(); !list.eof(); list.next())
            if (list["Visible"].asBoolean())
                grid->addColumn(list["FieldName"].asString(), list["Description"].asString(),
                                list["Width"].asInteger());
        grid->setDataSource(&dm->SrcPatList);
        grid->onDrawColumnCell = [this](int row, int, bool selected, QColor& background, QColor&) {
            if (!selected && grid->datasetModel().fieldValueAt(row, "ReportCount").toInt() > 0)
                background = QColor(0xFF, 0xFF, 0xAE);
        };
        grid->resize(900, 700);
        grid->show();
        QApplication::processEvents();
    }
    ~TFilledList() {
        grid.reset();
        dm.reset();
        benchsupport::UninstallDefaultDatabase();
    }
};

// One search: the list statement rebuilt and opened, the grid's first screen drawn.
void BM_Search(benchmark::State& state, TFilledList* list, QString order, QString orderTable, QString condition,
               QString value, QVariantMap params) {
    for (auto _ : state) {
        list->dm->RefreshPatientList(order, orderTable, condition, value, params);
        list->grid->viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["lines"] = list->grid->model()->rowCount();
}

// The condition and values the window's search uses for a prefix of a text
// column ("OsPatient.LastName"); its table drives the join.
void registerPrefix(TFilledList* list, const QString& column, const QString& text) {
    const TPrefixSearch search = PrefixSearch(column, text);
    const QString name = "Search_" + column.section(QLatin1Char('.'), 1) + "_" + text;
    benchmark::RegisterBenchmark(name.toStdString().c_str(), BM_Search, list, QStringLiteral("(None)"),
                                 column.section(QLatin1Char('.'), 0, 0), search.Condition, search.Pattern,
                                 search.Params)
        ->Unit(benchmark::kMillisecond);
}

// The figures of one size, printed as they are measured; a child of
// `--sizes` also prints each as "@figure <name>\t<value>" for its parent.
struct Figures {
    bool child = false;
    std::vector<std::pair<QString, double>> values;
    void add(const QString& name, double value, const char* unit) {
        values.emplace_back(name, value);
        if (child)
            benchsupport::PrintFigure(name, value, unit);
    }
};

// The list as the window opens it, then reached at its end and at lines
// between as a user does: the End key, the scroll bar dragged to the bottom
// and to points between, each shown painted. The time of each and the peak
// memory of the process (goals at 1,000,000: the end under 100 ms, any point
// under 200 ms, memory under 150 MB). Then a full scroll: the list's rows
// read from its first to its last, against the engine stepping over the
// list's own statement (goal: within 1.5 times).
void reachAnywhere(TFilledList& list, Figures& figures) {
    list.dm->RefreshPatientList(QString(), QString(), QString(), QString(), QVariantMap());
    auto* grid = list.grid.get();
    // Painted, and its rows counted just after, as before a user's first key.
    QApplication::processEvents();
    for (int turn = 0; turn < 20 && grid->datasetModel().positionsPending(); ++turn)
        QApplication::processEvents();
    auto* bar = grid->verticalScrollBar();
    const double before = benchsupport::PeakMemoryMB();
    std::printf("list of %d lines (read by pages: %s)\n", grid->model()->rowCount(),
                list.dm->QryPatList.readsByPages() ? "yes" : "no");
    const auto timed = [&](const QString& what, auto move) {
        QElapsedTimer t;
        t.start();
        move();
        grid->viewport()->repaint();
        QApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        const QModelIndex shown = grid->indexAt(QPoint(2, 2));
        std::printf("%-26s %7.1f ms  (first line shown %d: %s)\n", qPrintable(what), ms, shown.row(),
                    qPrintable(shown.data().toString()));
        figures.add(what + " (ms)", ms, "ms");
    };
    grid->setFocus();
    timed("End key", [&] {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(grid, &end);
    });
    timed("Home key", [&] {
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        QApplication::sendEvent(grid, &home);
    });
    timed("scroll bar to the bottom", [&] { bar->setValue(bar->maximum()); });
    for (const double at : {0.5, 0.1, 0.9, 0.3, 0.7, 0.01, 0.99})
        timed(QStringLiteral("scroll bar to %1 %").arg(at * 100),
              [&] { bar->setValue(static_cast<int>(bar->maximum() * at)); });
    timed("Last of the navigator", [&] { list.dm->QryPatList.last(); });
    std::printf("pages found by the sort column's values: %d\n", list.dm->QryPatList.pagesFoundByValue());

    // The full scroll, the list's rows and then the engine's: the rows as
    // the list reads them, with the grid's controls disabled (a grid
    // following every row would time the drawing).
    auto& q = list.dm->QryPatList;
    QElapsedTimer t;
    t.start();
    qint64 listed = 0;
    q.disableControls();
    for (q.first(); !q.eof(); q.next())
        listed += q["PatPreg_ID"].asInteger() != 0;
    q.enableControls();
    const double listMs = t.nsecsElapsed() / 1e6;
    t.restart();
    qint64 stepped = 0;
    {
        auto rows = list.dm->OssiraConnection.engine().selectStream(q.sql(), {});
        std::vector<QVariantList> batch;
        for (bool more = true; more; stepped += static_cast<qint64>(batch.size())) {
            batch.clear();
            more = rows->fetch(256, batch);
        }
    }
    const double engineMs = t.nsecsElapsed() / 1e6;
    std::printf("full scroll: the list %lld rows %.0f ms, the engine %lld rows %.0f ms (%.2f times)\n",
                static_cast<long long>(listed), listMs, static_cast<long long>(stepped), engineMs,
                listMs / engineMs);
    figures.add("full scroll, the list (ms)", listMs, "ms");
    figures.add("full scroll, the engine (ms)", engineMs, "ms");
    figures.add("full scroll, list / engine", listMs / engineMs, "x");
    // On the server, the anchor: the list's own statement in the server's
    // dialect read whole through libpq, as psql reads it.
    if (const platform::db::ServerSettings server = CurrentServerSettings(); server.isSet()) {
        const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                    .arg(server.host)
                                    .arg(server.port)
                                    .arg(server.database, server.user, server.password)
                                    .toUtf8();
        PGconn* c = PQconnectdb(info.constData());
        if (PQstatus(c) == CONNECTION_OK) {
            const QByteArray sql = platform::db::translateForPostgres(q.sql(), false).sql.toUtf8();
            t.restart();
            PGresult* r = PQexec(c, sql.constData());
            const double psqlMs = t.nsecsElapsed() / 1e6;
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                std::printf("full scroll: libpq reading the list's statement whole %d rows %.0f ms (the list %.2f times)\n",
                            PQntuples(r), psqlMs, listMs / psqlMs);
                figures.add("full scroll, libpq whole statement (ms)", psqlMs, "ms");
                figures.add("full scroll, list / libpq", listMs / psqlMs, "x");
            } else {
                std::printf("full scroll: libpq anchor failed: %s\n", PQresultErrorMessage(r));
            }
            PQclear(r);
        } else {
            std::printf("full scroll: libpq anchor cannot connect: %s\n", PQerrorMessage(c));
        }
        PQfinish(c);
    }
    const double peak = benchsupport::PeakMemoryMB();
    std::printf("peak memory %.0f MB before, %.0f MB after\n", before, peak);
    figures.add("peak memory (MB)", peak, "MB");
}

// `--sizes 10000,100000,1000000`: the list reached at each size in a child
// process of its own (each with its own peak memory), the figures printed
// beside each other.
int compareSizes(const QString& sizes) {
    std::vector<benchsupport::FigureRun> runs;
    for (const QString& size : sizes.split(QLatin1Char(','), Qt::SkipEmptyParts))
        runs.push_back({size,
                        {QStringLiteral("--reach-only"), QStringLiteral("--benchmark_filter=^$")},
                        {{QStringLiteral("BENCH_EXAMINATIONS"), size}}});
    return benchsupport::PrintRunsSideBySide(runs, "examinations", 12);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--sizes")); at >= 0)
        return compareSizes(args.value(at + 1));
    Figures figures;
    figures.child = args.contains(QStringLiteral("--reach-only"));
    try {
        TFilledList list(benchsupport::ExaminationsWanted(1000000));
        const QString none = QStringLiteral("(None)");
        // The list as the window opens it: in the design's own order.
        benchmark::RegisterBenchmark("Open_DesignOrder", BM_Search, &list, QString(), QString(), QString(), QString(),
                                     QVariantMap())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Search_EmptyText", BM_Search, &list, none, QString(), QString(), QString(),
                                     QVariantMap())
            ->Unit(benchmark::kMillisecond);
        for (const char* text : {"s", "sc", "sch", "w", "we", "wei", "o'n", "mü", "xq"})
            registerPrefix(&list, QStringLiteral("OsPatient.LastName"), QString::fromUtf8(text));
        registerPrefix(&list, QStringLiteral("OsPatient.FirstName"), QStringLiteral("xq"));
        registerPrefix(&list, QStringLiteral("OsPatient.PatientCode"), QStringLiteral("xq"));
        registerPrefix(&list, QStringLiteral("OsPatPreg.SampleCode"), QStringLiteral("xq"));
        const QString date = QLocale().toString(QDate(2020, 5, 17), QLocale::ShortFormat);
        benchmark::RegisterBenchmark("Search_SampleDate", BM_Search, &list, none, QStringLiteral("OsPatPreg"),
                                     QStringLiteral("AND OsPatPreg.SampleDate = :pDate"), date, QVariantMap())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Sort_SampleDateDesc", BM_Search, &list,
                                     QStringLiteral("ORDER BY OsPatPreg.SampleDate DESC"), QStringLiteral("OsPatPreg"),
                                     QString(), QString(), QVariantMap())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Sort_LastNameDesc", BM_Search, &list,
                                     QStringLiteral("ORDER BY OsPatient.LastName DESC"), QStringLiteral("OsPatient"),
                                     QString(), QString(), QVariantMap())
            ->Unit(benchmark::kMillisecond);
        if (!figures.child) {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        reachAnywhere(list, figures);
        for (const QString& text : list.dialogs.texts())
            std::fprintf(stderr, "list_bench: message: %s\n", qPrintable(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "list_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
