// Start-up benchmark: the program's start on a filled installation (see
// benchinstall.h) up to the patient list painted in the main window, as the
// start-up runs it but without the login dialog and the splash: the start-up
// data module (version check, language, restructure), the main data module
// (the purge of empty examinations, the list statement), the main window
// shown with the last patient, then its list tab painted; printed after the
// whole start, the count of the list's rows that follows the paint (the
// scroll bar's range). Each start is made
// anew (every module and window destroyed in between); the median of the
// runs is printed a step at a time, for each size of BENCH_SIZES
// (examinations, comma-separated; default 10000,100000,1000000).
// Goal: under 1 s a start, the same at every size. On the local engine the
// database files read whole (what the start's first write reads first, see
// SqliteEngine::checkBeforeWrites) are timed once a size, after the starts.
// Before them the cold start: the first start of the process, with the
// installation's files dropped from the system's page cache.
//
//   startup_bench [runs (default 5)]
#include "benchinstall.h"
#include "core/dm.h"
#include "core/dminit.h"
#include "core/globals.h"
#include "core/translation.h"
#include "workflow/mainform.h"

#include "db/pgengine.h"
#include "db/sqliteengine.h"

#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <ranges>
#include <string>
#include <vector>

namespace {

using namespace ossira5;

const char* const kSteps[] = {"start-up data module", "version check", "language", "restructure",
                              "main data module",     "main window",   "list painted",
                              "list counted"};
constexpr size_t kStepCount = std::size(kSteps);
// The start ends with the list painted; its rows are counted just after
// (the scroll bar's range), shown beside the start.
constexpr size_t kStartSteps = kStepCount - 1;

// The exchanges with the server so far on the connections of a start (0 on
// the local engine).
quint64 exchanges(const std::vector<platform::db::Connection*>& connections) {
    quint64 trips = 0;
    for (platform::db::Connection* c : connections)
        if (c->isConnected())
            if (const auto* server = dynamic_cast<const platform::db::PgEngine*>(&c->engine()))
                trips += server->roundTrips();
    return trips;
}

// The exchanges of the last start with the server.
quint64 lastStartExchanges = 0;

// One start; the time of each step in ms.
std::vector<double> startOnce() {
    std::vector<double> ms;
    QElapsedTimer t;
    t.start();
    const auto lap = [&] {
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
    };
    auto init = std::make_unique<TdmInit>();
    lap();
    CheckDatabaseVersion(*init, QStringLiteral(OSSIRA5_VERSION));
    lap();
    InitLanguage(*init);
    lap();
    RunRestructureScript(*init, LanguageTablesCopied());
    lap();
    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    lap();
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->FormShow({});
    form->repaint();
    QApplication::processEvents();
    lap();
    form->PageControl1->setCurrentIndex(0);
    form->repaint();
    lap();
    QApplication::processEvents();
    lap();
    lastStartExchanges = exchanges({&init->OssiraConnection, &dm->OssiraConnection, &dm->SystemConnection});
    form.reset();
    DM = nullptr;
    dm.reset();
    init.reset();
    return ms;
}

// The database files of the installation read whole once, in ms; -1 on a
// server (it keeps no files of the program's).
double filesReadWhole() {
    TdmInit init;
    CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION)); // both files keyed
    auto* files = dynamic_cast<platform::db::SqliteEngine*>(&init.OssiraConnection.engine());
    if (!files)
        return -1;
    QElapsedTimer t;
    t.start();
    files->checkFiles();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    platform::ui::ScriptedDialogs dialogs; // messages are recorded, not shown
    try {
        std::vector<std::vector<double>> table; // [size][step]
        const QList<int> wanted = benchsupport::SizesWanted("BENCH_SIZES", "10000,100000,1000000");
        for (int n : wanted) {
            const QString program = benchsupport::InstallFilledDatabase(n);
            UserLevel = 3;
            CurrentUserName = QStringLiteral("bench");
            // The cold start: the first of the process (its one-time work
            // with it), the installation's files (and a server's cluster
            // named by BENCH_SERVER_DATA) read again from the disk.
            benchsupport::DropFromPageCache(program);
            if (const QString data = qEnvironmentVariable("BENCH_SERVER_DATA"); !data.isEmpty())
                benchsupport::DropFromPageCache(data);
            const std::vector<double> coldSteps = startOnce();
            double cold = 0;
            for (const double ms : coldSteps | std::views::take(kStartSteps))
                cold += ms;
            std::vector<std::vector<double>> samples(kStepCount + 4 + kStartSteps);
            samples[kStepCount + 3].push_back(cold);
            for (size_t s = 0; s < kStartSteps; ++s)
                samples[kStepCount + 4 + s].push_back(coldSteps[s]);
            for (int r = 0; r < runs; ++r) {
                const auto ms = startOnce();
                samples[kStepCount + 1].push_back(static_cast<double>(lastStartExchanges));
                double total = 0;
                for (size_t s = 0; s < kStepCount; ++s) {
                    samples[s].push_back(ms[s]);
                    if (s < kStartSteps)
                        total += ms[s];
                }
                samples[kStepCount].push_back(total);
            }
            samples[kStepCount + 2].push_back(filesReadWhole());
            std::vector<double> row;
            for (const auto& s : samples)
                row.push_back(median(s));
            table.push_back(row);
            benchsupport::UninstallDefaultDatabase();
        }
        std::printf("start-up to the painted list, median of %d starts, ms (build %s)\n", runs, BENCH_BUILD_TYPE);
        std::printf("%-22s", "examinations");
        for (int n : wanted)
            std::printf("%12d", n);
        std::printf("\n");
        const auto line = [&](const char* title, size_t s) {
            std::printf("%-22s", title);
            for (const auto& row : table)
                std::printf("%12.1f", row[s]);
            std::printf("\n");
        };
        for (size_t s = 0; s < kStartSteps; ++s)
            line(kSteps[s], s);
        line("whole start", kStepCount);
        line("cold start", kStepCount + 3);
        for (size_t s = 0; s < kStartSteps; ++s) {
            const std::string title = std::string("  cold: ") + kSteps[s];
            line(title.c_str(), kStepCount + 4 + s);
        }
        line("then: list counted", kStartSteps);
        if (!benchsupport::BenchServer().host.isEmpty())
            line("server exchanges", kStepCount + 1);
        else
            line("files read whole", kStepCount + 2);
        std::printf("peak memory %.0f MB\n", benchsupport::PeakMemoryMB());
        for (const QString& text : dialogs.texts())
            std::fprintf(stderr, "startup_bench: message: %s\n", qPrintable(text));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
