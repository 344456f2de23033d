/*
 * Builds the mail command's argument list and runs the command synchronously, turning a failed
 * start, a timeout, a crash or a non-zero exit code into an exception. sendMail() blocks its
 * thread: up to 10 s for the start, then 60 s for the end.
 */
#include "mailhandoff.h"

#include "externalprogram.h"

#include <QProcess>

#include <stdexcept>

namespace platform::shell {

QStringList mailArguments(const MailRequest& request)
{
    // Each value is a list element of its own, so spaces or quotes in a subject need no quoting.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), request.Subject};
    if (!request.Body.isEmpty())
        args << QStringLiteral("--body") << request.Body;
    for (const QString& file : request.Attachments)
        args << QStringLiteral("--attach") << file;
    args << request.Recipient;
    return args;
}

void sendMail(const MailRequest& request)
{
    const QString program = locateProgram(request.Command);
    QProcess process;
    process.setProgram(program);
    process.setArguments(mailArguments(request));
    // Error output joins standard output, so readAll() below can put it into the exception text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted(10000))
        throw std::runtime_error(QStringLiteral("start the mail program %1: %2").arg(program, process.errorString()).toStdString());
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Gives the killed process time to be reaped before QProcess is destroyed.
        process.waitForFinished(2000);
        throw std::runtime_error(QStringLiteral("the mail program %1 did not end").arg(program).toStdString());
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(QStringLiteral("the mail program %1 failed (exit status %2): %3")
                                     .arg(program)
                                     .arg(process.exitCode())
                                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed())
                                     .toStdString());
}

} // namespace platform::shell
