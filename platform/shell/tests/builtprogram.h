#pragma once
// The built programs run as a laboratory runs them: placed in an
// installation folder of the test's own, started there as child processes,
// and stopped once they wait for their user (a headless child cannot answer
// its windows: where it waits on one is where a user takes over).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace platform::shell::test {

// The CPU time the process has used (user and system, in clock ticks) while
// it sleeps; -1 while it runs or waits for the disk, or once it is gone.
inline qint64 sleepingCpuTicks(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12 || fields[0] != "S")
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// Waits until `ready` holds and the child then rests: asleep, without using
// CPU, for half a second (a modal window waiting for its user). False when
// the child ended or did not come to rest within the time; its output is
// gathered in `output`.
inline bool waitUntilWaiting(QProcess& child, const std::function<bool()>& ready, QString& output, int seconds = 90) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastTicks = -1;
    int restingSamples = 0;
    while (clock.elapsed() < seconds * 1000) {
        if (child.waitForFinished(100) || child.state() == QProcess::NotRunning) {
            output += QString::fromLocal8Bit(child.readAll());
            return false;
        }
        output += QString::fromLocal8Bit(child.readAll());
        const qint64 ticks = ready() ? sleepingCpuTicks(child.processId()) : -1;
        restingSamples = ticks >= 0 && ticks == lastTicks ? restingSamples + 1 : 0;
        lastTicks = ticks;
        if (restingSamples >= 5)
            return true;
    }
    return false;
}

// Ends the child as a user's kill does.
inline void stopChild(QProcess& child) {
    child.kill();
    child.waitForFinished(10000);
}

// The built program `name` of the folder `bin` in the installation folder: a
// hard link, or a copy on another file system.
inline void placeProgram(const QString& bin, const QString& name, const QString& folder) {
    const QString target = QDir(folder).filePath(name);
    const QString source = QDir(bin).filePath(name);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(source, target)) << name.toStdString();
    }
}

// The files of the folder `from` (the language files, the designs) in `to`.
inline void copyFolder(const QString& from, const QString& to) {
    ASSERT_TRUE(QDir().mkpath(to));
    const QDir source(from);
    for (const QString& f : source.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(f), QDir(to).filePath(f))) << f.toStdString();
}

} // namespace platform::shell::test
