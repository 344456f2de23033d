/*
 * Starts the desktop's opener as a child process and returns at once; the outcome arrives later
 * through the process's signals. The process object has no owner, so whichever handler sees its
 * end, a failed start or a finish, also deletes it.
 */
#include "documentopener.h"

#include "externalprogram.h"

#include <QPointer>
#include <QProcess>

namespace platform::shell {

void openDocument(const QString& path, QObject* context, std::function<void(const QString& reason)> failed)
{
    const QString opener = locateProgram(QStringLiteral("xdg-open"));
    // Without a parent: the opener (and a program it waits for) is not
    // ended with the window that asked for it.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The guard turns null when the context object is destroyed, so a late result is dropped. A
    // null context therefore never gets a report.
    const QPointer<QObject> asker(context);
    const auto report = [asker, failed](const QString& reason) {
        if (asker && failed)
            failed(reason);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, opener, report](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished, which reports and deletes.
        // After a failed start finished never comes, so both happen here.
        if (e != QProcess::FailedToStart)
            return;
        report(QStringLiteral("the desktop's program that opens documents (%1) cannot be started: %2")
                   .arg(opener, process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, opener, report](int exitCode, QProcess::ExitStatus status) {
                         // With the channels merged, this holds the opener's error output as well.
                         const QString said = QString::fromLocal8Bit(process->readAll()).trimmed();
                         if (status != QProcess::NormalExit || exitCode != 0)
                             report(QStringLiteral("no program on this computer opened it (%1 ended with status %2%3)")
                                        .arg(opener)
                                        .arg(exitCode)
                                        .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
                         process->deleteLater();
                     });
    process->start();
}

} // namespace platform::shell
