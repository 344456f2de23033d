#pragma once
// The batch of an installation's maintenance: the [Batch] lines of
// Ravelin.INI written as Run.sh and run by /bin/sh in the installation folder.
#include <QString>
#include <QStringList>
#include <functional>

namespace ravelin {

// `text` as one word of a POSIX shell, whatever characters it holds.
QString ShellQuote(const QString& text);

// The lines of Run.sh: in every entry a doubled backslash stands for one, and
// every "%s" (any case) for the database folder (without its trailing
// separator), quoted for the place where it stands: a word of its own outside
// quotes, escaped inside double quotes, kept literal inside single quotes.
QStringList BatchLines(const QStringList& entries, const QString& databaseFolder);

// "Run.sh" in the installation folder.
QString BatchPath(const QString& installationFolder);

struct BatchResult {
    enum class End { Exited, Crashed, TimedOut };
    End end = End::Exited;
    int exitCode = 0;
    QString output; // what the batch wrote to its output and error channels

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
    // "ended with exit status 0", "was stopped after 300 seconds", ...
    QString describe(int timeoutSeconds) const;
};

// Runs `/bin/sh <path>` in `folder` with no input, waits for its end (pending
// events go on, user input waits) at most `timeoutSeconds`, and then stops it
// with every process it started. `onOutput` gets the output as it comes.
// Throws std::runtime_error naming the script when /bin/sh cannot be started.
BatchResult RunBatch(const QString& path, const QString& folder, int timeoutSeconds,
                     const std::function<void(const QString&)>& onOutput = {});

} // namespace ravelin
