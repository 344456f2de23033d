// Ossira5: the prenatal screening program.
#include "app/startup.h"
#include "core/dm.h"
#include "reports/patientreport.h"
#include "statistics/windows/statisticresultwindow.h"
#include "workflow/mainform.h"
#include "workflow/mainspecial.h"
#include "settings/restart.h"
#include "ui/dialogs.h"
#include "shell/localtimezone.h"
#include "shell/privatefiles.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // It holds keys, the server's password and patient data: no core file of it.
    if (!platform::shell::DisableCoreDumps())
        std::fprintf(stderr, "start: the limit of core files could not be set to 0: a crash may write one\n");
    platform::shell::PausePoint("started");
    platform::shell::ReadLocalTimeZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossira5"));
    QApplication::setApplicationVersion(QStringLiteral(OSSIRA5_VERSION));
    // The main window's menus take their functions from the special-functions window.
    ossira5::InstallMenuFunctions();
    ossira5::RegisterStartupCreator(QStringLiteral("TMainForm"), [] { ossira5::CreateMainForm(); });
    // The report of the run: kept until the program ends, then uninstalled.
    std::unique_ptr<ossira5::Tf_reptriple> report;
    ossira5::RegisterStartupCreator(QStringLiteral("Tf_reptriple"), [&report] {
        if (!ossira5::DM)
            return; // without its data there is no report
        report = std::make_unique<ossira5::Tf_reptriple>(*ossira5::DM);
        ossira5::ReportEngine = report.get();
    });
    struct Uninstall {
        ~Uninstall() { ossira5::ReportEngine = nullptr; }
    } uninstall;
    // The statistic's result window with its scale dialog and printout, kept for the run.
    ossira5::RegisterStartupCreator(QStringLiteral("TfRes"), [] { ossira5::StatisticResultWindow(); });
    struct ReleaseResultWindow {
        ~ReleaseResultWindow() { ossira5::FreeStatisticResultWindow(); }
    } releaseResultWindow;
    ossira5::RegisterStartupCreator(QStringLiteral("Tf_MainSpecial"), [] { ossira5::CreateMainSpecial(); });
    struct ReleaseMainSpecial {
        ~ReleaseMainSpecial() { delete ossira5::f_MainSpecial; }
    } releaseMainSpecial;
    const int result = ossira5::RunStartup(app);
    // Started only now that this run has closed its windows and its database.
    try {
        ossira5::StartRequestedRestart();
    } catch (const std::exception& e) {
        platform::ui::Dialogs::error(QString::fromLocal8Bit(e.what()) +
                                QStringLiteral("\nThe changes are stored; start the program again."));
    }
    return result;
}
