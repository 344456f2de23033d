#pragma once
// Tests of what the programs do when the disk is full, on a real file system
// that runs full: a tmpfs of a few mebibytes mounted in a mount namespace of
// the test's own child process (with a user namespace of its own when the
// test does not run as root), so that every write beyond it fails with the
// kernel's own ENOSPC, as on a full disk. The mount lives and dies with the
// child: nothing outside it sees the file system, and nothing is left to
// unmount. Where the machine allows no namespace (or has no unshare
// program), the test is skipped and says why.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace platform::shell::test {

// In the child: the folder of the small file system (with
// `temporaryFilesOnIt` also its TMPDIR, so that temporary folders, and the
// installations the tests make in them, are made on it); empty in any other
// process.
inline constexpr const char* kSmallFileSystemVariable = "OSSIRA_SMALL_FILE_SYSTEM";
inline QString SmallFileSystem() { return qEnvironmentVariable(kSmallFileSystemVariable); }

struct SmallFileSystemRun {
    QString skipped; // why no small file system could be made; empty when the child ran
    int exitCode = -1;
    QString output;  // what the child wrote (its test program's report)
};

// Runs the tests `filter` of this test program in a child process on a
// small file system of `mebibytes` MiB.
inline SmallFileSystemRun RunOnSmallFileSystem(const QString& filter, int mebibytes, bool temporaryFilesOnIt = true,
                                               int timeoutMs = 300000) {
    SmallFileSystemRun run;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        run.skipped = QStringLiteral("no unshare program (util-linux) to make a mount namespace for a small file system");
        return run;
    }
    QTemporaryDir mountPoint;
    if (!mountPoint.isValid()) {
        run.skipped = QStringLiteral("no folder to mount a small file system on");
        return run;
    }
    // The shell mounts, says so, and becomes the test program.
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1m,mode=0700 ossira-small \"$1\" || exit 77; "
                                          "echo small-file-system-mounted; shift; exec \"$@\"")
                               .arg(mebibytes);
    // A user namespace of its own lets any user mount; as root a mount namespace is enough.
    QList<QStringList> ways{{QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")}};
    if (::geteuid() == 0)
        ways.append({QStringLiteral("--mount")});
    QStringList refusals;
    for (const QStringList& way : ways) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kSmallFileSystemVariable), mountPoint.path());
        if (temporaryFilesOnIt)
            env.insert(QStringLiteral("TMPDIR"), mountPoint.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(unshare, QStringList(way) << QStringLiteral("--propagation") << QStringLiteral("private")
                                              << QStringLiteral("--") << QStringLiteral("/bin/sh")
                                              << QStringLiteral("-c") << script << QStringLiteral("sh")
                                              << mountPoint.path() << QCoreApplication::applicationFilePath()
                                              << QStringLiteral("--gtest_filter=") + filter);
        if (!child.waitForStarted()) {
            refusals << child.errorString();
            continue;
        }
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            child.waitForFinished();
        }
        run.output = QString::fromLocal8Bit(child.readAll());
        if (!run.output.contains(QLatin1String("small-file-system-mounted"))) {
            refusals << QStringLiteral("unshare %1: %2").arg(way.join(u' '), run.output.trimmed());
            continue;
        }
        run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        return run;
    }
    run.skipped = QStringLiteral("no small file system can be mounted here (%1)").arg(refusals.join(QStringLiteral("; ")));
    return run;
}

// The test body of a test on a small file system: runs the child test
// `filter` (one test) there and expects it to pass, its report shown when it
// does not; skips the calling test, saying why, where no small file system
// can be made.
inline void ExpectPassesOnSmallFileSystem(const QString& filter, int mebibytes, bool temporaryFilesOnIt = true) {
    const SmallFileSystemRun run = RunOnSmallFileSystem(filter, mebibytes, temporaryFilesOnIt);
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// Fills the file system of `folder` to its last byte with the file
// `folder/filler`: every write that needs a new block fails from then on.
// Returns the filler's path (remove it to give the space back).
inline QString FillFileSystem(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("filler"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return path;
    const QByteArray block(64 * 1024, 'x');
    for (size_t size = static_cast<size_t>(block.size()); size >= 1; size /= 2)
        while (::write(fd, block.constData(), size) > 0) {
        }
    ::close(fd);
    return path;
}

} // namespace platform::shell::test
