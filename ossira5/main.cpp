// Ossira5: the prenatal screening program.
#include "core/startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ossira5"));
    QApplication::setApplicationVersion(QStringLiteral(OSSIRA5_VERSION));
    return ossira5::RunStartup(app);
}
