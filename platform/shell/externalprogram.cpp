/*
 * Finds an outside program's file and runs it, either detached or waited for. The start resolves
 * the command with locateProgram, checks that the file exists, and splits the parameter text into
 * arguments. When it waits, a local event loop keeps this program's own events running until the
 * child ends. A failure to start becomes an exception that names the command as it was given.
 */
#include "externalprogram.h"
#include "paths.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <stdexcept>

namespace platform::shell {

namespace {

// The name and, for a name ending in ".exe", the name without it.
QStringList candidateNames(const QString& name) {
    QStringList names{name};
    // The shorter name goes first and so wins when both files exist: "tool.exe" gives "tool", then
    // "tool.exe".
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        names.prepend(name.chopped(4));
    return names;
}

[[noreturn]] void startFailed(const QString& command, const QString& why) {
    throw std::runtime_error(QStringLiteral("start program %1: %2").arg(command, why).toStdString());
}

} // namespace

QString locateProgram(const QString& name) {
    QString n = name.trimmed();
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty())
        return {};
    const QStringList names = candidateNames(n);
    if (QDir::isAbsolutePath(n)) {
        for (const QString& candidate : names)
            if (QFileInfo(candidate).isFile())
                return QDir::cleanPath(candidate);
        return QDir::cleanPath(names.front());
    }
    const QString folder = withTrailingSeparator(programFolder());
    for (const QString& candidate : names)
        if (QFileInfo(folder + candidate).isFile())
            return QDir::cleanPath(folder + candidate);
    // A name that holds a folder, such as "bin/tool", is not looked for on the search path.
    if (!n.contains(QLatin1Char('/')))
        for (const QString& candidate : names) {
            const QString found = QStandardPaths::findExecutable(candidate);
            if (!found.isEmpty())
                return found;
        }
    return QDir::cleanPath(folder + names.front());
}

QStringList splitParameters(const QString& parameters) { return QProcess::splitCommand(parameters); }

int ProgramStarter::Execute() const {
    const QString program = locateProgram(Command);
    if (program.isEmpty())
        startFailed(Command, QStringLiteral("no program is named"));
    if (!QFileInfo(program).isFile())
        startFailed(Command, QStringLiteral("%1 does not exist").arg(program));
    QProcess process;
    process.setProgram(program);
    process.setArguments(splitParameters(Parameters));
    if (!StartDir.isEmpty())
        process.setWorkingDirectory(StartDir);
    if (!Wait) {
        process.setStandardInputFile(QProcess::nullDevice());
        if (!process.startDetached())
            startFailed(Command, QStringLiteral("%1 could not be started").arg(program));
        return 0;
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // An error while the program still runs must not end the wait; only one that leaves it not
    // running does.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError) {
        if (process.state() == QProcess::NotRunning)
            loop.quit();
    });
    process.start();
    if (!process.waitForStarted(-1))
        startFailed(Command, process.errorString());
    // A short program may be over already. Its finished signal has then passed, and a loop entered
    // now would have nothing left to end it.
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace platform::shell
