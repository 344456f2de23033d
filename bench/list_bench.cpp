// Patient-list benchmark: a new installation whose record tables hold many
// examinations (1,000,000 unless LIST_BENCH_ROWS says otherwise; each a
// patient with its pregnancy, marker, scan and risk rows), and the list's
// search as the main window runs it on every keystroke: the data module
// rebuilds and reopens the list statement, and a grid on the list shows its
// first screen. Timed a search at a time: empty text, last-name prefixes of
// one to three letters (one beyond ASCII, one matching nothing), a prefix
// matching nothing in each other searchable text column, a complete
// sample date, and the sorts by sample date and by last name.
// Goal: each well under 100 ms.
//
//   list_bench [Google Benchmark options]
//
// The filled installation is kept in the temporary folder
// (ossira5-list-bench-<rows>) and used again by the next run; delete the
// folder to fill it anew.
#include "benchinstall.h"
#include "core/dm.h"
#include "core/prefixsearch.h"

#include "db/connection.h"
#include "db/engine.h"
#include "ui/dbgrid.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using namespace ossira5;

const char* const kLastNames[] = {
    "Müller",  "Schmidt", "Schneider", "Fischer", "Weber",   "Meyer",    "Wagner",   "Becker",  "Schulz",
    "Hoffmann", "Schäfer", "Koch",     "Bauer",   "Richter", "Klein",    "Wolf",     "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun",  "Krüger",  "Hofmann", "Hartmann", "Lange",    "Schmitt", "Werner",
    "Schmitz", "Krause",  "Meier",     "Lehmann", "Schmid",  "Schulze",  "Maier",    "Köhler",  "Herrmann",
    "König",   "Walter",  "Mayer",     "Huber",   "Kaiser",  "Fuchs",    "Peters",   "Lang",    "Scholz",
    "Möller",  "Weiß",    "Jung",      "Hahn",    "Schubert", "Vogel",   "Friedrich", "Keller", "Günther",
    "Frank",   "Berger",  "Winkler",   "Roth",    "Beck",    "Lorenz",   "Baumann",  "Franke",  "Albrecht",
    "Schuster", "Simon",  "Ludwig",    "Böhm",    "Winter",  "Kraus",    "Martin",   "Schumacher", "Krämer",
    "Vogt",    "Stein",   "Jäger",     "Otto",    "Sommer",  "Groß",     "Seidel",   "Heinrich", "Brandt",
    "Haas",    "Schreiber", "Graf",    "Schulte", "Dietrich", "Ziegler", "Kuhn",     "Kühn",    "Pohl",
    "Engel",   "Horn",    "Busch",     "Bergmann", "Thomas", "Voigt",    "Sauer",    "Arnold",  "Wolff",
    "Pfeiffer", "O'Neil", "Adler",     "Ivanova", "Nowak",   "Yilmaz",   "Kaya",     "Rossi",   "Garcia"};
const char* const kFirstNames[] = {"Anna",  "Maria", "Laura", "Julia",  "Sarah", "Lena",  "Lea",   "Sophie",
                                   "Katharina", "Lisa", "Hannah", "Emma", "Mia",  "Nina",  "Elena", "Sandra",
                                   "Claudia", "Petra", "Ayse",  "Fatma",  "Olga",  "Irina", "Chiara", "Lucia"};

int rowsWanted() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("LIST_BENCH_ROWS", &ok);
    return ok && n > 0 ? n : 1000000;
}

QString valuesOf(const char* const* names, int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << QStringLiteral("(%1, '%2')").arg(i).arg(QString::fromUtf8(names[i]).replace("'", "''"));
    return rows.join(", ");
}

// The record tables filled in one transaction: examination i is patient
// 10000000 + i with one pregnancy of the same id.
QString fillScript(int rows) {
    const int lastCount = static_cast<int>(std::size(kLastNames));
    const int firstCount = static_cast<int>(std::size(kFirstNames));
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                          .arg(rows);
    const QString id = QStringLiteral("10000000 + i");
    const QString sampleDate = QStringLiteral("date('2016-01-04', '+' || ((i * 37) % 3650) || ' days')");
    QStringList s;
    s << "BEGIN"
      << "CREATE TEMP TABLE BenchLast (k INTEGER PRIMARY KEY, name TEXT)"
      << "CREATE TEMP TABLE BenchFirst (k INTEGER PRIMARY KEY, name TEXT)"
      << "INSERT INTO BenchLast VALUES " + valuesOf(kLastNames, lastCount)
      << "INSERT INTO BenchFirst VALUES " + valuesOf(kFirstNames, firstCount)
      << n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode, LastSampleDate, LastSampleCode) "
             "SELECT " + id + ", (SELECT name FROM BenchLast WHERE k = (i * 7919) % " + QString::number(lastCount) +
             "), (SELECT name FROM BenchFirst WHERE k = (i * 104729) % " + QString::number(firstCount) +
             "), date('1972-01-01', '+' || ((i * 7927) % 9000) || ' days'), 'P' || i, " + sampleDate +
             ", 'S' || i FROM n"
      << n + "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, PatientCode, SampleDate, SampleCode, "
             "ReportCount) SELECT " + id + ", " + id + ", 1, 'P' || i, " + sampleDate + ", 'S' || i, i % 3 FROM n"
      << n + "INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, PatientCode, SampleDate, SampleCode) SELECT " +
             id + ", " + id + ", " + id + ", 'P' || i, " + sampleDate + ", 'S' || i FROM n"
      << n + "INSERT INTO OsPatScan (PatScan_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode) SELECT " + id + ", " +
             id + ", " + id + ", 'P' || i, 'S' || i FROM n"
      << n + "INSERT INTO OsPatRisks (PatRisk_ID, PatPreg_ID, Pat_ID, PatientCode, SampleCode) SELECT " + id +
             ", " + id + ", " + id + ", 'P' || i, 'S' || i FROM n"
      << "DROP TABLE BenchLast" << "DROP TABLE BenchFirst" << "COMMIT";
    return s.join(";\n") + ";";
}

// The installation with its data module and a grid on the patient list.
struct TFilledList {
    platform::ui::ScriptedDialogs dialogs; // messages are recorded, not shown
    QString program;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<platform::ui::DBGrid> grid;

    explicit TFilledList(int rows)
        : program(QDir::temp().filePath(QStringLiteral("ossira5-list-bench-%1").arg(rows))) {
        const QString marker = QDir(program).filePath("bench-filled");
        const bool filled = QFile::exists(marker);
        if (!filled) {
            QDir(program).removeRecursively();
            if (!QDir().mkpath(program))
                throw std::runtime_error("list_bench: cannot create " + program.toStdString());
        }
        benchsupport::InstallDefaultDatabase(program, false);
        dm = std::make_unique<TDM>();
        if (!filled) {
            QElapsedTimer t;
            t.start();
            dm->OssiraConnection.engine().executeScript(fillScript(rows));
            QFile f(marker);
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("list_bench: cannot write " + marker.toStdString());
            std::printf("filled %d examinations in %.1f s (kept in %s)\n", rows, t.elapsed() / 1000.0,
                        qPrintable(program));
        } else {
            std::printf("using the %d examinations kept in %s\n", rows, qPrintable(program));
        }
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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        TFilledList list(rowsWanted());
        const QString none = QStringLiteral("(None)");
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
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        for (const QString& text : list.dialogs.texts())
            std::fprintf(stderr, "list_bench: message: %s\n", qPrintable(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "list_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
