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

// The server's own reading of the list's screens, the anchor beside each of
// the list's moves: a connection of libpq on the same database (through the
// same proxy, if any) that reads the list's statement in the server's
// dialect as psql would.
class LibpqAnchor {
public:
    LibpqAnchor() {
        const platform::db::ServerSettings server = CurrentServerSettings();
        if (!server.isSet())
            return;
        const QByteArray info = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                                    .arg(server.host)
                                    .arg(server.port)
                                    .arg(server.database, server.user, server.password)
                                    .toUtf8();
        m_conn = PQconnectdb(info.constData());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            std::printf("libpq anchor cannot connect: %s\n", PQerrorMessage(m_conn));
            PQfinish(m_conn);
            m_conn = nullptr;
        }
    }
    ~LibpqAnchor() {
        if (m_conn)
            PQfinish(m_conn);
    }
    LibpqAnchor(const LibpqAnchor&) = delete;
    LibpqAnchor& operator=(const LibpqAnchor&) = delete;
    bool on() const { return m_conn != nullptr; }
    // The time of `sql` read whole, in ms (-1 when it fails); its rows in `rows`.
    double timed(const QByteArray& sql, int* rows = nullptr) {
        QElapsedTimer t;
        t.start();
        PGresult* r = PQexec(m_conn, sql.constData());
        const double ms = t.nsecsElapsed() / 1e6;
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            std::printf("libpq anchor failed: %s\n", PQresultErrorMessage(r));
        if (rows)
            *rows = ok ? PQntuples(r) : 0;
        PQclear(r);
        return ok ? ms : -1;
    }

private:
    PGconn* m_conn = nullptr;
};

// Another workstation appending examinations, each in a transaction of its
// own as the program saves one (a patient, her pregnancy and its marker,
// scan, risk, birth and miscellaneous rows), with no ANALYZE after them:
// every other one of the day the run is made (newer than any the server's
// statistics know), the others on days all over the filled ten years. Their
// keys follow the filled ones; removeAppended deletes them again, so that
// every run starts from the same rows.
class OtherWorkstation {
public:
    explicit OtherWorkstation(int examinations) : m_first(benchsupport::kFilledKeys + examinations + 1) {
        m_conn.setServer(CurrentServerSettings());
        m_conn.connect();
    }
    // Appends `count` examinations; returns the time taken in ms.
    double append(int count) {
        static const char* const names[] = {"Schmidt", "Weber", "Yilmaz", "Adler", "Krüger", "Nowak"};
        auto& e = m_conn.engine();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < count; ++i, ++m_appended) {
            const qint64 id = m_first + m_appended;
            const QDate day = i % 2 ? QDate(2016, 1, 4).addDays((i * 481) % 3650) : QDate::currentDate();
            const QString code = QStringLiteral("A%1").arg(id), sample = QStringLiteral("AS%1").arg(id);
            m_conn.inTransaction([&] {
                e.execute("INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode, LastSampleDate, "
                          "LastSampleCode) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {id, QString::fromUtf8(names[i % 6]), QStringLiteral("Anna"), QDate(1990, 1, 1).addDays(i),
                           code, day, sample});
                e.execute("INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, PatientCode, SampleDate, "
                          "SampleCode, ReportCount, Fetuses) VALUES (?, ?, 1, ?, ?, ?, 0, 1)",
                          {id, id, code, day, sample});
                e.execute("INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode, SampleDate) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          {id, id, id, code, sample, day});
                for (const char* table : {"OsPatScan", "OsPatRisks", "OsPatBirth"})
                    e.execute(QStringLiteral("INSERT INTO %1 (%2, PatPreg_ID, Pat_ID, PatientCode, SampleCode) "
                                             "VALUES (?, ?, ?, ?, ?)")
                                  .arg(QLatin1String(table),
                                       QLatin1String(table) == QLatin1String("OsPatScan")    ? "PatScan_ID"
                                       : QLatin1String(table) == QLatin1String("OsPatRisks") ? "PatRisk_ID"
                                                                                             : "PatBirth_ID"),
                              {id, id, id, code, sample});
                e.execute("INSERT INTO OspatMisc (PatMisc_ID, PatPreg_ID, Pat_ID) VALUES (?, ?, ?)", {id, id, id});
            });
        }
        return t.nsecsElapsed() / 1e6;
    }
    // Deletes the examinations appended (also those of an earlier run that ended early).
    void removeAppended() {
        m_conn.inTransaction([&] {
            for (const char* table : {"OspatMisc", "OsPatBirth", "OsPatRisks", "OsPatScan", "OsPatMark", "OsPatPreg", "OsPatient"})
                m_conn.engine().execute(QStringLiteral("DELETE FROM %1 WHERE Pat_ID >= ?").arg(QLatin1String(table)),
                                        {m_first});
        });
        m_appended = 0;
    }

private:
    platform::db::Connection m_conn{QStringLiteral("other workstation")};
    qint64 m_first;
    int m_appended = 0;
};

// The list as the window opens it, then reached at its end and at lines
// between as a user does: the End key, the scroll bar dragged to the bottom
// and to points between, each shown painted. The time of each (goals at
// 1,000,000: the end under 100 ms, any point under 200 ms), on the server
// beside the server reading the same screen of the list's statement by its
// OFFSET through libpq; there again after another workstation appended 1,000
// examinations (no ANALYZE). The peak memory of the process (goal: under
// 150 MB). Then a full scroll: the list's rows read from its first to its
// last, against the engine stepping over the list's own statement (goal:
// within 1.5 times) and libpq reading it whole.
void reachAnywhere(TFilledList& list, int examinations, Figures& figures) {
    LibpqAnchor anchor;
    std::unique_ptr<OtherWorkstation> other;
    if (anchor.on()) {
        other = std::make_unique<OtherWorkstation>(examinations);
        other->removeAppended(); // of a run that ended early
    }
    auto* grid = list.grid.get();
    auto& q = list.dm->QryPatList;
    QByteArray statement; // the list's, in the server's dialect
    const auto openList = [&](const QString& phase) {
        QElapsedTimer t;
        t.start();
        list.dm->RefreshPatientList(QString(), QString(), QString(), QString(), QVariantMap());
        // Painted, and its rows counted just after, as before a user's first key.
        QApplication::processEvents();
        for (int turn = 0; turn < 20 && grid->datasetModel().positionsPending(); ++turn)
            QApplication::processEvents();
        const double ms = t.nsecsElapsed() / 1e6;
        statement = platform::db::translateForPostgres(q.sql(), false).sql.toUtf8();
        std::printf("%slist of %d lines (read by pages: %s) opened and counted %.1f ms", qPrintable(phase),
                    grid->model()->rowCount(), q.readsByPages() ? "yes" : "no", ms);
        figures.add(phase + "open and count (ms)", ms, "ms");
        if (anchor.on()) {
            int rows = 0;
            const double count = anchor.timed("SELECT COUNT(*) FROM (" + statement + ") AS l", &rows);
            std::printf("; libpq counting the statement %.1f ms", count);
            figures.add(phase + "open and count, libpq count (ms)", count, "ms");
        }
        std::printf("\n");
    };
    // The moves of a phase, each timed and beside the anchor reading the screen it shows.
    const auto moves = [&](const QString& phase) {
        auto* bar = grid->verticalScrollBar();
        const int screenRows = std::max(1, grid->viewport()->height() / std::max(1, grid->rowHeight(0)));
        const auto timed = [&](const QString& what, auto move) {
            QElapsedTimer t;
            t.start();
            move();
            grid->viewport()->repaint();
            QApplication::processEvents();
            const double ms = t.nsecsElapsed() / 1e6;
            const QModelIndex shown = grid->indexAt(QPoint(2, 2));
            std::printf("%s%-26s %7.1f ms  (first line shown %d: %s)", qPrintable(phase), qPrintable(what), ms,
                        shown.row(), qPrintable(shown.data().toString()));
            figures.add(phase + what + " (ms)", ms, "ms");
            if (anchor.on()) {
                const double same = anchor.timed(statement + " LIMIT " + QByteArray::number(screenRows) + " OFFSET " +
                                                 QByteArray::number(std::max(0, shown.row())));
                std::printf("  libpq that screen by OFFSET %.1f ms", same);
                figures.add(phase + what + ", libpq (ms)", same, "ms");
            }
            std::printf("\n");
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
        timed("Last of the navigator", [&] { q.last(); });
        std::printf("%spages found by the sort column's values: %d\n", qPrintable(phase), q.pagesFoundByValue());
    };
    openList(QString());
    const double before = benchsupport::PeakMemoryMB();
    moves(QString());
    if (other) {
        const double ms = other->append(1000);
        std::printf("another workstation appended 1,000 examinations, each in its own transaction: %.0f ms\n", ms);
        figures.add("1,000 appends by another workstation (ms)", ms, "ms");
        const QString phase = QStringLiteral("after 1,000 appends: ");
        openList(phase);
        moves(phase);
    }

    // The full scroll, the list's rows and then the engine's: the rows as
    // the list reads them, with the grid's controls disabled (a grid
    // following every row would time the drawing).
    QElapsedTimer t;
    t.start();
    const double listCpuFrom = benchsupport::ProcessorMs();
    qint64 listed = 0;
    q.disableControls();
    for (q.first(); !q.eof(); q.next())
        listed += q["PatPreg_ID"].asInteger() != 0;
    q.enableControls();
    const double listMs = t.nsecsElapsed() / 1e6;
    const double listCpuMs = benchsupport::ProcessorMs() - listCpuFrom;
    // The list's memory: the peak up to here (the anchors below hold whole
    // results of their own in this process).
    const double peak = benchsupport::PeakMemoryMB();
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
    std::printf("full scroll: the list %lld rows %.0f ms (the program's processor time %.0f ms), the engine %lld rows "
                "%.0f ms (%.2f times)\n",
                static_cast<long long>(listed), listMs, listCpuMs, static_cast<long long>(stepped), engineMs,
                listMs / engineMs);
    figures.add("full scroll, the list (ms)", listMs, "ms");
    figures.add("full scroll, the list's processor time (ms)", listCpuMs, "ms");
    figures.add("full scroll, the engine (ms)", engineMs, "ms");
    figures.add("full scroll, list / engine", listMs / engineMs, "x");
    if (anchor.on()) {
        int rows = 0;
        const double psqlMs = anchor.timed(statement, &rows);
        std::printf("full scroll: libpq reading the list's statement whole %d rows %.0f ms (the list %.2f times)\n",
                    rows, psqlMs, listMs / psqlMs);
        figures.add("full scroll, libpq whole statement (ms)", psqlMs, "ms");
        figures.add("full scroll, list / libpq", listMs / psqlMs, "x");
    }
    std::printf("peak memory %.0f MB with the list opened, %.0f MB after its moves and full scroll, %.0f MB after "
                "the anchors\n",
                before, peak, benchsupport::PeakMemoryMB());
    figures.add("peak memory (MB)", peak, "MB");
    if (other)
        other->removeAppended();
    std::printf("load average %.1f\n", benchsupport::LoadAverage());
    figures.add("load average", benchsupport::LoadAverage(), nullptr);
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
        const int examinations = benchsupport::ExaminationsWanted(1000000);
        TFilledList list(examinations);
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
        reachAnywhere(list, examinations, figures);
        for (const QString& text : list.dialogs.texts())
            std::fprintf(stderr, "list_bench: message: %s\n", qPrintable(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "list_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
