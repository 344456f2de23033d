// Ossira5: the prenatal screening program.
#include "core/startup.h"
#include "workflow/mainform.h"
#include "workflow/mainspecial.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossira5"));
    QApplication::setApplicationVersion(QStringLiteral(OSSIRA5_VERSION));
    // The main window's menus take their functions from the special-functions window.
    ossira5::InstallMenuFunctions();
    ossira5::RegisterStartupCreator(QStringLiteral("TMainForm"), [] { ossira5::CreateMainForm(); });
    ossira5::RegisterStartupCreator(QStringLiteral("Tf_MainSpecial"), [] { ossira5::CreateMainSpecial(); });
    const int result = ossira5::RunStartup(app);
    delete ossira5::f_MainSpecial;
    return result;
}
