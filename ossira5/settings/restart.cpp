/*
 * Keeps a request to start the program again and carries it out at the end of the run.
 * RequestRestart sets a flag of the process, CancelRestart takes it back, and
 * StartRequestedRestart acts on it once.
 */
#include "restart.h"

#include "shell/externalprogram.h"
#include "shell/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

namespace ossira5 {

namespace {
bool restartRequested = false;
}

void RequestRestart() { restartRequested = true; }
void CancelRestart() { restartRequested = false; }
bool RestartRequested() { return restartRequested; }

void StartRequestedRestart() {
    if (!restartRequested)
        return;
    // Cleared before the start, so a start that throws leaves no request behind.
    restartRequested = false;
    StartRestartProgram();
}

QString RestartCancelledText() {
    return QStringLiteral("The program was not closed, so it was not started again: the changes are stored and take "
                          "effect at its next start.");
}

void StartRestartProgram() {
    const QString restart = platform::shell::locateProgram(QStringLiteral("restart.exe"));
    // A missing file is not executable either, so both cases start the program itself.
    if (QFileInfo(restart).isExecutable()) {
        platform::shell::ProgramStarter starter;
        starter.Command = restart;
        starter.StartDir = platform::shell::programFolder();
        starter.Execute();
        return;
    }
    const QString self = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(self, {}, platform::shell::programFolder()))
        throw std::runtime_error(QStringLiteral("start program %1 again").arg(self).toStdString());
}

} // namespace ossira5
