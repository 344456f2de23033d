// Recalculation-cascade benchmark: the real main window on a new
// installation, with one second-trimester quadruple record (16+0 weeks,
// 64 kg, AFP 30, hCG 60000, uE3 0.7, inhibin A 0.25) made by New and
// calculated once; then the cascade of a field exit, timed a call at a time:
// from level 1 (the GA weeks typed again) and from level 6 (the AFP value).
// Goal: the cascade well under 10 ms a call. On a server (OSSIRA_BENCH_SERVER)
// RoundTrips counts the exchanges with it a cascade waits for.
//
// With BENCH_EXAMINATIONS=n the window opens on the filled installation of n
// examinations instead (built once, see benchinstall.h), and the record is
// added to it (and found again by later runs).
//
//   cascade_bench [Google Benchmark options]
//   cascade_bench --screenshot <folder>
//
// With --screenshot nothing is timed: the window with the record is grabbed
// to <folder>/mainwindow-list.png (List tab), <folder>/mainwindow.png (Patient tab), <folder>/riskpanel.png (its risk
// panel), <folder>/mainwindow-details.png (Details tab), and the dialogs
// gadialog.png, histreports.png, login.png and backup.png. Run it on a real display server (e.g. under xvfb-run) to get
// the fonts of a desktop; without QT_QPA_PLATFORM set the window is offscreen.
#include "benchinstall.h"
#include "quadruplerecord.h"
#include "calc/windows/gadialog.h"
#include "core/dm.h"
#include "core/windows/backup.h"
#include "core/windows/histreports.h"
#include "core/windows/login.h"
#include "core/dminit.h"
#include "core/translation.h"
#include "db/pgengine.h"
#include "db/query.h"
#include "workflow/mainform.h"

#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using namespace ossira5;

// The main window of a new installation in a temporary program folder.
struct TInstalledWindow {
    // Messages are recorded, not shown: no modal box waits for a user.
    platform::ui::ScriptedDialogs dialogs;
    QTemporaryDir program;
    bool filled = false;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TMainForm> form;

    // With `examinations` above 0 the window opens on the filled installation
    // of that many examinations, else on a new one.
    explicit TInstalledWindow(int examinations) : filled(examinations > 0) {
        if (filled) {
            benchsupport::InstallFilledDatabase(examinations);
            TdmInit init;
            InitLanguage(init);
        } else {
            if (!program.isValid())
                throw std::runtime_error("cascade_bench: no temporary program folder");
            benchsupport::CopyLanguageFiles(program.path());
            benchsupport::InstallDefaultDatabase(program.path(), true);
        }
        dm = std::make_unique<TDM>();
        form = std::make_unique<TMainForm>();
        form->show();
        QApplication::processEvents();
    }
    ~TInstalledWindow() {
        form.reset();
        dm.reset();
        benchsupport::UninstallDefaultDatabase();
    }

    void fillQuadrupleRecord() { benchsupport::FillQuadrupleRecord(*dm, *form, filled, dialogs); }
};

void BM_CascadeFromLevel(benchmark::State& state, TInstalledWindow* window, int level, const char* field) {
    // On a server: the exchanges with it a cascade waits for.
    const auto* server = dynamic_cast<const platform::db::PgEngine*>(&window->dm->OssiraConnection.engine());
    const quint64 tripsBefore = server ? server->roundTrips() : 0;
    for (auto _ : state) {
        window->form->RecalcFromLevel(level, QLatin1String(field));
        window->form->RecalcRequests.clear();
    }
    state.counters["BioChemRisk"] = window->dm->TblPatRisk["BioChemRisk"].asInteger();
    if (server && state.iterations() > 0)
        state.counters["RoundTrips"] = static_cast<double>(server->roundTrips() - tripsBefore) /
                                       static_cast<double>(state.iterations());
}

bool grab(QWidget* w, const QString& path) {
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

int screenshot(TInstalledWindow& window, const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cascade_bench: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    TMainForm& form = *window.form;
    form.resize(form.sizeHint().expandedTo(form.size()));
    form.PageControl1->setCurrentIndex(0); // the list tab
    QApplication::processEvents();
    bool ok = grab(&form, QDir(folder).filePath("mainwindow-list.png"));
    form.PageControl1->setCurrentIndex(1); // the patient tab
    QApplication::processEvents();
    ok = grab(&form, QDir(folder).filePath("mainwindow.png")) && ok;
    if (auto* risks = form.findChild<QWidget*>(QStringLiteral("Panel5")))
        ok = grab(risks, QDir(folder).filePath("riskpanel.png")) && ok;
    form.PageControl1->setCurrentIndex(2); // the details tab
    QApplication::processEvents();
    ok = grab(&form, QDir(folder).filePath("mainwindow-details.png")) && ok;

    // The dialogs of the installation, with its language's texts: each shown
    // without a loop of its own, grabbed and closed again.
    const auto grabDialog = [&](QDialog& dialog, const char* name) {
        dialog.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const bool grabbed = grab(&dialog, QDir(folder).filePath(QLatin1String(name)));
        dialog.reject();
        return grabbed;
    };
    form.PageControl1->setCurrentIndex(1);
    {
        Tf_Gesalter41 ga(*window.dm, [](int, const QString&) {}, &form);
        ok = grabDialog(ga, "gadialog.png") && ok;
    }
    form.PageControl1->setCurrentIndex(0);
    {
        // Two archived reports of the record, as the report archives them.
        platform::db::Query& list = window.dm->QryPatList;
        const QVariant pregnancy = list.active() && !list.isEmpty() ? list["PatPreg_ID"].value() : QVariant();
        const struct {
            QDateTime printed;
            const char* design;
            const char* name;
        } archived[] = {{QDateTime(QDate(2026, 3, 2), QTime(14, 35)), "Standard Quadruple", "_1.raf"},
                        {QDateTime(QDate(2026, 3, 4), QTime(9, 12)), "Standard Quadruple", "_2.raf"}};
        for (const auto& a : archived)
            window.dm->OssiraConnection.engine().execute(
                QStringLiteral("INSERT INTO OsPatHistReports (PatPreg_ID, ReportName, Datum, Printed, Design) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {pregnancy, pregnancy.toString() + QLatin1String(a.name), a.printed.date(), a.printed,
                 QLatin1String(a.design)});
        Tf_HistReports history(*window.dm, &form);
        ok = grabDialog(history, "histreports.png") && ok;
    }
    {
        Tf_PWS login(window.dm->OssiraConnection);
        ok = grabDialog(login, "login.png") && ok;
    }
    {
        Tf_backup backup(window.dm->TblConfig, &window.dm->OssiraConnection, &form);
        ok = grabDialog(backup, "backup.png") && ok;
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    try {
        TInstalledWindow window(benchsupport::ExaminationsWanted(0));
        window.fillQuadrupleRecord();
        if (argc == 3 && QLatin1String(argv[1]) == QLatin1String("--screenshot"))
            return screenshot(window, QString::fromLocal8Bit(argv[2]));
        benchmark::RegisterBenchmark("CascadeFromLevel1_GAWeeks", BM_CascadeFromLevel, &window, 1, "GAWSample")
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("CascadeFromLevel6_AFP", BM_CascadeFromLevel, &window, 6, "AFP")
            ->Unit(benchmark::kMillisecond);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cascade_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
