/*
 * Runs small shell scripts as external programs to check how a program is located, how its
 * parameter text is split, and what a start returns with and without waiting. The fixture makes a
 * temporary folder the program folder, and script() puts the programs there. Scripts report back
 * through files beside themselves, which linesOf() reads. The application object must exist first,
 * because a waiting start keeps events running.
 */
#include "shell/externalprogram.h"
#include "shell/paths.h"

#include "coreapplication.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

class ExternalProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::ensureCoreApplication();
        ASSERT_TRUE(folder.isValid());
        setProgramFolderForTesting(folder.path());
    }
    void TearDown() override { setProgramFolderForTesting({}); }

    // A shell script program in the program folder.
    QString script(const QString& name, const QByteArray& body, bool executable = true) {
        const QString path = folder.filePath(name);
        // A name such as tools/tool needs its sub-folder made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        // Closing writes out the buffered text and must come before the script is run: Linux
        // refuses to execute a file that is still open for writing.
        f.close();
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            p |= QFile::ExeOwner;
        f.setPermissions(p);
        return path;
    }
    QStringList linesOf(const QString& name) {
        QFile f(folder.filePath(name));
        // A file that is missing gives an empty list, so the comparison in the test fails and
        // shows what was expected.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
};

TEST_F(ExternalProgramTest, LocatesProgramsInTheProgramFolderWithoutTheirWindowsEnding) {
    const QString harvel = script("Harvel", "exit 0");
    const QString tool = script("tools/tool", "exit 0");
    const QString sh = QStandardPaths::findExecutable("sh");
    ASSERT_FALSE(sh.isEmpty());
    // An ending .exe is dropped in either case and backslashes count as slashes: tools\tool.exe is
    // found as tools/tool. An absolute path is taken as it is, apart from the ending.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"Harvel.exe", harvel},
        {"Harvel", harvel},
        {"tools\\tool.exe", tool},
        {harvel + ".EXE", harvel},
        {"sh", sh},                                       // not in the program folder: the search path
        {"missing.exe", folder.filePath("missing")},      // found nowhere: where it was looked for
        {"tools/sh", folder.filePath("tools/sh")},        // a relative path is never searched on PATH
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locateProgram(c.name), c.expected) << c.name.toStdString();
}

TEST_F(ExternalProgramTest, WaitingStartPassesTheParameterTextAsPlainArgumentsAndReturnsAtTheEnd) {
    // The script finds its own folder through $0, so its two report files land there even though
    // it runs in the folder work. The exit code 3 tells a passed-on result from a plain success.
    script("echoargs", "for a in \"$@\"; do echo \"$a\" >> \"$(dirname \"$0\")/args.txt\"; done\n"
                       "pwd > \"$(dirname \"$0\")/pwd.txt\"\nsleep 0.2\nexit 3");
    QDir().mkpath(folder.filePath("work"));
    ProgramStarter starter;
    starter.Command = "echoargs.exe";
    // The text is split at spaces, with double quotes holding words together, and no shell sees
    // it: $(touch pwned) arrives as the two arguments $(touch and pwned). Had a shell run it, one
    // of the files checked below would exist.
    starter.Parameters = R"(-a "two words" ; $(touch pwned) `touch pwned2` > out.txt)";
    starter.StartDir = folder.filePath("work");
    starter.Wait = true;
    EXPECT_EQ(starter.Execute(), 3);
    EXPECT_EQ(linesOf("args.txt"),
              (QStringList{"-a", "two words", ";", "$(touch", "pwned)", "`touch", "pwned2`", ">", "out.txt"}));
    // The path is made canonical because pwd may print the temporary folder with its symbolic
    // links resolved.
    EXPECT_EQ(linesOf("pwd.txt"), QStringList{QFileInfo(folder.filePath("work")).canonicalFilePath()});
    for (const char* f : {"work/pwned", "work/pwned2", "work/out.txt", "pwned"})
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(f))) << f;
}

TEST_F(ExternalProgramTest, EventsGoOnWhileAStartWaits) {
    script("slow", "sleep 0.3");
    bool timerRan = false;
    // A timer of 0 ms fires only when the event loop runs, and nothing but Execute() runs it in
    // this test.
    QTimer::singleShot(0, [&] { timerRan = true; });
    ProgramStarter starter{"slow", {}, {}, true};
    starter.Execute();
    EXPECT_TRUE(timerRan);
}

TEST_F(ExternalProgramTest, AStartThatDoesNotWaitReturnsAtOnceWhileTheProgramRuns) {
    script("later", "sleep 1\necho done > \"$(dirname \"$0\")/done.txt\"");
    ProgramStarter starter{"later", "0", folder.path(), false};
    EXPECT_EQ(starter.Execute(), 0);
    // The script sleeps for a second before it writes the file, so its absence shows that
    // Execute() did not wait.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("done.txt")));
    QDeadlineTimer deadline(20000);
    // This loop only sleeps and handles no events, so the started program must finish without help
    // from this process's event loop.
    while (!QFileInfo::exists(folder.filePath("done.txt")) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(linesOf("done.txt"), QStringList{"done"});
}

TEST_F(ExternalProgramTest, AProgramThatCannotStartIsAnErrorNamingIt) {
    // This file exists but has no execute permission, so finding a program is not enough to start
    // it. Both failures are tried with and without waiting.
    script("plainfile", "exit 0", false);
    for (const bool wait : {true, false})
        for (const QString& name : {QStringLiteral("nothere.exe"), QStringLiteral("plainfile")}) {
            ProgramStarter starter{name, {}, {}, wait};
            try {
                starter.Execute();
                ADD_FAILURE() << name.toStdString() << " started";
            } catch (const std::runtime_error& e) {
                // The message carries the name as the caller gave it, with its .exe ending, not
                // the located path.
                EXPECT_NE(QString::fromUtf8(e.what()).indexOf("start program " + name), -1) << e.what();
            }
        }
}

} // namespace
