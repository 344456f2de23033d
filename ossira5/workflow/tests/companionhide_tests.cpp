// The companion hides the main window while it runs, over the programs'
// local channel, and the window comes back when the companion ends: closed
// as the main program asks at its close, or killed.
#include "mainformfixture.h"

#include "core/config.h"
#include "core/programchannels.h"

#include "shell/closerequest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QUuid>
#include <csignal>

namespace ossira5::test {
namespace {

class CompanionHideTest : public MainFormTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        tag = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        qputenv("OSSIRA_COMPANION_TEST", tag);
        MainFormTest::SetUp();
    }
    void TearDown() override {
        stopCompanions();
        MainFormTest::TearDown();
        qunsetenv("OSSIRA_COMPANION_TEST");
        if (previousRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }
    static bool processUntil(const std::function<bool()>& done, int ms = 60000) {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    bool shown() const { return form->isVisible(); }

    // The companion's program in the program folder, as an installation has it.
    QString installCompanion() {
        const QDir bin(QStringLiteral(SUITE_BIN_DIR));
        const QString target = program.filePath("Harvel");
        EXPECT_TRUE(QFile::copy(bin.filePath("Harvel"), target));
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
        QDir().mkpath(program.filePath("lang"));
        for (const char* file : {"lang/textids.txt", "lang/eng.txt", "Lang_ENG.ini"})
            QFile::copy(bin.filePath(QLatin1String(file)), program.filePath(QLatin1String(file)));
        return target;
    }
    // The companions this test started: running the program folder's copy
    // with this test's tag in their environment (they start detached).
    QList<qint64> companions() const {
        QList<qint64> pids;
        const QString exe = QFileInfo(program.filePath("Harvel")).canonicalFilePath();
        if (exe.isEmpty() || tag.isEmpty())
            return pids;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() != exe)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("OSSIRA_COMPANION_TEST=" + tag))
                pids << pid;
        }
        return pids;
    }
    void stopCompanions() {
        for (qint64 pid : companions())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    QByteArray tag;
};

TEST_F(CompanionHideTest, TheWindowHidesWhileARequestHoldsAndShowsWhenItsHolderEnds) {
    build();
    ASSERT_TRUE(shown());
    {
        platform::shell::HideRequest hide(QString::fromLatin1(kMainProgramChannel));
        ASSERT_TRUE(hide.active());
        EXPECT_TRUE(processUntil([&] { return !shown(); }, 10000));
    }
    EXPECT_TRUE(processUntil([&] { return shown(); }, 10000));
    // A holder that ends without asking (a crash) gives the window back as well.
    QLocalSocket crashed;
    crashed.connectToServer(platform::shell::closeRequestServerName(QString::fromLatin1(kMainProgramChannel)));
    ASSERT_TRUE(crashed.waitForConnected(2000));
    crashed.write("hide\n");
    crashed.waitForBytesWritten(2000);
    EXPECT_TRUE(processUntil([&] { return !shown(); }, 10000));
    crashed.abort();
    EXPECT_TRUE(processUntil([&] { return shown(); }, 10000));
}

TEST_F(CompanionHideTest, TheCompanionHidesTheMainWindowUntilItClosesOrIsKilled) {
    build();
    ASSERT_TRUE(shown());
    form->LMDStarter2Command = installCompanion();
    form->StartHarvel(0);
    ASSERT_TRUE(processUntil([&] { return !shown(); })) << "the companion did not hide the main window";
    ASSERT_EQ(companions().size(), 1);
    // The main program's close asks the companion to close: its first close
    // without export passes at once, and the window is back.
    form->CloseCompanionWindows();
    EXPECT_TRUE(processUntil([&] { return shown(); })) << "the window did not come back after the companion closed";
    EXPECT_TRUE(processUntil([&] { return companions().isEmpty(); }));

    form->StartHarvel(0);
    ASSERT_TRUE(processUntil([&] { return !shown(); }));
    const auto running = companions();
    ASSERT_EQ(running.size(), 1);
    ASSERT_EQ(::kill(static_cast<pid_t>(running.front()), SIGKILL), 0);
    EXPECT_TRUE(processUntil([&] { return shown(); })) << "the window did not come back after the companion was killed";
}

} // namespace
} // namespace ossira5::test
