// Ravelin: runs an installation's maintenance, then starts Ossira5.
#include "windows/runnerwindow.h"

#include "shell/paths.h"
#include "shell/localtimezone.h"
#include "shell/privatefiles.h"

#include <QApplication>
#include <cstdio>
#include <QDir>

int main(int argc, char** argv) {
    // It holds keys, the server's password and patient data: no core file of it.
    if (!platform::shell::DisableCoreDumps())
        std::fprintf(stderr, "start: the limit of core files could not be set to 0: a crash may write one\n");
    platform::shell::PausePoint("started");
    platform::shell::ReadLocalTimeZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelin"));
    ravelin::TForm1 form(QCoreApplication::arguments().mid(1), platform::shell::programFolder(), QDir::currentPath());
    form.show();
    const int loop = app.exec();
    return loop != 0 ? loop : form.exitCode();
}
