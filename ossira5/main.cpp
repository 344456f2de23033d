// Ossira5: the prenatal screening program.
#include "app/startup.h"
#include "workflow/mainform.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossira5"));
    QApplication::setApplicationVersion(QStringLiteral(OSSIRA5_VERSION));
    ossira5::RegisterStartupCreator(QStringLiteral("TMainForm"), [] { ossira5::CreateMainForm(); });
    return ossira5::RunStartup(app);
}
