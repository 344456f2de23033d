// The batch: its lines with the database folder put in, and its run by /bin/sh.
#include "batch.h"
#include "installationfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ravelin;
using ravelin::test::readFile;
using ravelin::test::writeFile;

namespace {

TEST(BatchLines, TheDatabaseFolderQuotedForEachPlaceholder) {
    const QString folder = "/opt/Program Files/Lab/db/";
    const struct {
        const char* entry;
        QString line;
    } cases[] = {
        {"cp %s/a.db %s/b.db", "cp '/opt/Program Files/Lab/db'/a.db '/opt/Program Files/Lab/db'/b.db"},
        {"ls %S", "ls '/opt/Program Files/Lab/db'"},                 // any case
        {"echo a\\\\b", "echo a\\b"},                                   // a doubled backslash stands for one
        {"echo 100%", "echo 100%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchLines({c.entry}, folder), QStringList({c.line})) << c.entry;
    // Quotes and backslashes in the folder stay as they are.
    EXPECT_EQ(BatchLines({"ls %s"}, "/data/it's\\\\here/"), QStringList({"ls '/data/it'\\''s\\\\here'"}));
    EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
}

TEST(BatchRun, APathWithBlanksReachesTheCommandsAsOneWord) {
    QTemporaryDir dir;
    const QString db = dir.filePath("Program Files/Lab's db");
    ASSERT_TRUE(QDir().mkpath(db));
    writeFile(db + "/a.txt", "table rows");
    const QString script = BatchPath(dir.path());
    writeFile(script, BatchLines({"cp %s/a.txt %s/b.txt", "echo copied in $(pwd)"}, db + "/").join('\n').toUtf8());
    QString streamed;
    const BatchResult r = RunBatch(script, dir.path(), 60, [&](const QString& text) { streamed += text; });
    EXPECT_TRUE(r.succeeded()) << r.output.toStdString();
    EXPECT_EQ(readFile(db + "/b.txt"), "table rows");
    EXPECT_EQ(r.output, "copied in " + dir.path() + "\n"); // run in the given folder
    EXPECT_EQ(streamed, r.output);
    EXPECT_EQ(r.describe(60), "ended with exit status 0");
}

// Folder names that the shell would read as commands, variables or quotes,
// put in bare, inside double quotes and inside single quotes: each reaches
// the command as the folder itself and nothing in it runs.
TEST(BatchRun, AFolderNameStaysLiteralInEveryQuotingOfTheLine) {
    const char* names[] = {"a $(touch pwned) b", "x`touch pwned`y", "it's \"quoted\"", "$HOME", "back\\slash",
                           "semi;touch pwned", "end\\"};
    for (const char* name : names) {
        QTemporaryDir dir;
        const QString db = dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(db)) << name;
        const QString script = BatchPath(dir.path());
        writeFile(script, BatchLines({"set -e", "touch %s/bare", "touch \"%s/double\"", "touch '%s/single'",
                                      "touch \\\"x\\\" %s/escaped"},
                                     db + "/")
                              .join('\n')
                              .toUtf8());
        const BatchResult r = RunBatch(script, dir.path(), 60);
        EXPECT_TRUE(r.succeeded()) << name << ": " << r.output.toStdString() << "\n" << readFile(script).toStdString();
        for (const char* made : {"bare", "double", "single", "escaped"})
            EXPECT_TRUE(QFile::exists(db + "/" + made)) << name << ": " << made << "\n" << readFile(script).toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("pwned"))) << name;
        EXPECT_FALSE(QFile::exists(db + "/pwned")) << name;
    }
}

TEST(BatchRun, ExitStatusOutputAndTimeout) {
    QTemporaryDir dir;
    const QString script = BatchPath(dir.path());
    writeFile(script, "echo to output\necho to errors >&2\nexit 3\n");
    BatchResult r = RunBatch(script, dir.path(), 60);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "to output\nto errors\n");
    EXPECT_EQ(r.describe(60), "ended with exit status 3");

    // A batch that runs too long is stopped with what it started.
    writeFile(script, "sleep 60 &\necho $! > child.pid\nsleep 60\n");
    QElapsedTimer clock;
    clock.start();
    r = RunBatch(script, dir.path(), 1);
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(r.end, BatchResult::End::TimedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.describe(1), "did not end within 1 seconds and was stopped");
    const QByteArray child = readFile(dir.filePath("child.pid")).trimmed();
    ASSERT_FALSE(child.isEmpty());
    // The child is gone (or a zombie of init at most) once the batch is stopped.
    for (int i = 0; i < 50 && QFile::exists("/proc/" + child + "/cmdline") &&
                    !readFile("/proc/" + child + "/cmdline").isEmpty();
         ++i)
        QThread::msleep(100);
    EXPECT_TRUE(readFile("/proc/" + child + "/cmdline").isEmpty());
}

} // namespace
