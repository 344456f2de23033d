#include "batch.h"

#include "shell/paths.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace ravelin {

namespace {
// Output kept for the window; a batch that writes more is cut (it still runs on).
constexpr qsizetype kMaxOutput = 1 << 20;
} // namespace

QString ShellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {
// `text` as literal characters at a place of a shell line: outside quotes as
// one quoted word; inside double quotes with the characters the shell still
// reads there escaped; inside single quotes with each quote closed and
// reopened around an escaped one.
QString QuotedAt(const QString& text, QChar context) {
    if (context == QLatin1Char('"')) {
        QString escaped;
        for (const QChar c : text) {
            if (c == QLatin1Char('$') || c == QLatin1Char('`') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
                escaped += QLatin1Char('\\');
            escaped += c;
        }
        return escaped;
    }
    if (context == QLatin1Char('\''))
        return QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return ShellQuote(text);
}
} // namespace

QStringList BatchLines(const QStringList& entries, const QString& databaseFolder) {
    QString folder = databaseFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    QStringList lines;
    for (QString line : entries) {
        line.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        // The line is walked as the shell reads its quotes, so that the folder
        // put in for each "%s" stays literal wherever it stands; the folder
        // itself is never read again.
        QString out;
        QChar context; // '"' or '\'' inside quotes, null outside
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char('%') && i + 1 < line.size() && line[i + 1].toLower() == QLatin1Char('s')) {
                out += QuotedAt(folder, context);
                ++i;
                continue;
            }
            out += c;
            if (context == QLatin1Char('\'')) {
                if (c == QLatin1Char('\''))
                    context = QChar();
            } else if (c == QLatin1Char('\\') && i + 1 < line.size() && line[i + 1] != QLatin1Char('%')) {
                out += line[++i]; // an escaped character, outside or inside double quotes
            } else if (context == QLatin1Char('"')) {
                if (c == QLatin1Char('"'))
                    context = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                context = c;
            }
        }
        lines << out;
    }
    return lines;
}

QString BatchPath(const QString& installationFolder) {
    return platform::shell::withTrailingSeparator(installationFolder) + QStringLiteral("Run.sh");
}

QString BatchResult::describe(int timeoutSeconds) const {
    switch (end) {
    case End::Exited:
        return QStringLiteral("ended with exit status %1").arg(exitCode);
    case End::Crashed:
        return QStringLiteral("ended abnormally");
    case End::TimedOut:
        return QStringLiteral("did not end within %1 seconds and was stopped").arg(timeoutSeconds);
    }
    return {};
}

BatchResult RunBatch(const QString& path, const QString& folder, int timeoutSeconds,
                     const std::function<void(const QString&)>& onOutput) {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({path});
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A session of its own: a batch that runs too long is stopped with all it started.
    process.setChildProcessModifier([] { ::setsid(); });

    BatchResult result;
    QByteArray output;
    bool cut = false;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    const auto keep = [&](const QByteArray& chunk) {
        const qsizetype room = kMaxOutput - output.size();
        if (chunk.size() > room)
            cut = true;
        output += chunk.left(std::max<qsizetype>(0, room));
        if (onOutput && !chunk.isEmpty())
            onOutput(QString::fromLocal8Bit(chunk));
    };
    QObject::connect(&process, &QProcess::readyRead, &loop, [&] { keep(process.readAll()); });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        result.end = BatchResult::End::TimedOut;
        if (const qint64 pid = process.processId(); pid > 0)
            ::kill(-static_cast<pid_t>(pid), SIGKILL);
        process.kill();
    });
    process.start();
    if (!process.waitForStarted(-1))
        throw std::runtime_error(
            QStringLiteral("The batch %1 could not be started: %2").arg(path, process.errorString()).toStdString());
    timeout.start(std::chrono::seconds(timeoutSeconds));
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timeout.stop();
    process.waitForFinished(-1);
    keep(process.readAll());
    result.output = QString::fromLocal8Bit(output);
    if (cut)
        result.output += QStringLiteral("\n(the output is cut here)");
    if (result.end != BatchResult::End::TimedOut) {
        if (process.exitStatus() == QProcess::NormalExit) {
            result.end = BatchResult::End::Exited;
            result.exitCode = process.exitCode();
        } else {
            result.end = BatchResult::End::Crashed;
        }
    }
    return result;
}

} // namespace ravelin
