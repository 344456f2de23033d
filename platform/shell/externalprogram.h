#pragma once
// Outside programs started by the suite. A program is started directly,
// never through a shell: its parameter text is split into arguments as a
// command line is (blanks separate, double quotes group, a tripled quote is
// a quote), and what it holds reaches the program as plain arguments.
#include <QString>
#include <QStringList>

namespace platform::shell {

// The file of a program named in the suite's settings or code: "\" reads
// as "/"; a name ending in ".exe" (any case) is also tried without it. An
// absolute path is taken as it is; a relative one is looked for in the
// program folder; a bare name the program folder lacks is looked for on the
// search path (PATH). When nothing is found: the program-folder path.
QString locateProgram(const QString& name);

// A parameter text as the arguments it holds.
QStringList splitParameters(const QString& parameters);

// A program start: the program, its parameter text, the folder it starts in
// (empty: the current folder), and whether the call waits for its end.
struct ProgramStarter {
    QString Command;
    QString Parameters;
    QString StartDir;
    bool Wait = false;

    // Starts the program. With Wait the call returns when the program has
    // ended, and meanwhile the program's own events (painting, timers,
    // sockets) go on while user input waits; returns the exit code (-1 for a
    // program that ended abnormally, 0 when not waiting). Throws std::runtime_error "start program <Command>: ..."
    // when the program does not exist or cannot be started.
    int Execute() const;
};

} // namespace platform::shell
