// Harvel: the register of reagent lots and the monthly reminder to export to
// the shared database, beside the main program on the same database.
#include "core/datamain.h"
#include "core/startup.h"
#include "windows/mainform.h"

#include "ui/dialogs.h"
#include "shell/localtimezone.h"
#include "shell/privatefiles.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // It holds keys, the server's password and patient data: no core file of it.
    if (!platform::shell::DisableCoreDumps())
        std::fprintf(stderr, "start: the limit of core files could not be set to 0: a crash may write one\n");
    platform::shell::PausePoint("started");
    platform::shell::ReadLocalTimeZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Harvel"));
    // The parameters (the main program passes "0") are not used.
    harvel::TDM dm;
    std::unique_ptr<harvel::TMainForm> form;
    try {
        form = std::make_unique<harvel::TMainForm>();
    } catch (const harvel::StartError& e) {
        platform::ui::Dialogs::error(e.text());
        return 1;
    } catch (const std::exception& e) {
        platform::ui::Dialogs::error(QStringLiteral("Can't connect shared database.\r\n") + QString::fromLocal8Bit(e.what()));
        return 1;
    }
    std::unique_ptr<harvel::TDMLife> life;
    try {
        life = std::make_unique<harvel::TDMLife>();
    } catch (const std::exception& e) {
        platform::ui::Dialogs::error(QStringLiteral("Can't connect shared database.\r\n") + QString::fromLocal8Bit(e.what()));
        return 1;
    }
    form->show();
    return app.exec();
}
