// Ravelin: runs an installation's maintenance, then starts Ossira5.
#include "windows/runnerwindow.h"

#include "shell/paths.h"
#include "shell/localtimezone.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    platform::shell::ReadLocalTimeZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelin"));
    ravelin::TForm1 form(QCoreApplication::arguments().mid(1), platform::shell::programFolder(), QDir::currentPath());
    form.show();
    const int loop = app.exec();
    return loop != 0 ? loop : form.exitCode();
}
