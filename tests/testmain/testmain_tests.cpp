// The test main fails a test in which an exception left an event handler,
// also when the test's own code catches the exception afterwards; and it
// gives each test program a runtime folder that only the programs it starts
// share.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

constexpr const char* kChild = "SUITE_TESTMAIN_CHILD";

// Run as the child of the tests below: a timer's handler throws inside a
// nested event loop, and the test catches what the loop passes on.
TEST(TestMainChild, ExceptionLeavesATimerHandler) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "run by TestMain.FailsATestWhoseEventHandlerLetAnExceptionThrough";
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [] { throw std::runtime_error("thrown by the handler"); });
    try {
        loop.exec();
    } catch (const std::exception&) {
    }
}

// The same without the exception: Qt's other messages fail nothing.
TEST(TestMainChild, QtWarningOnly) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "run by TestMain.KeepsQtsOtherMessagesAsTheyWere";
    qWarning("an ordinary warning");
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints the runtime folder the child's windows would listen in.
TEST(TestMainChild, PrintsItsRuntimeFolder) {
    if (!qEnvironmentVariableIsSet(kChild))
        GTEST_SKIP() << "run by TestMain.EachTestProgramHasARuntimeFolderItsChildrenShare";
    printf("runtime folder <%s>\n", qPrintable(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));
}

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const char* test, QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    env.insert(QLatin1String(kChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TestMainChild.") + QLatin1String(test)});
    EXPECT_TRUE(child.waitForFinished(60000));
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAll())};
}

TEST(TestMain, FailsATestWhoseEventHandlerLetAnExceptionThrough) {
    const ChildRun run = runChild("ExceptionLeavesATimerHandler");
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("An exception left an event handler")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  FAILED  ] TestMainChild.ExceptionLeavesATimerHandler"))
        << run.output.toStdString();
    // Qt's own message still reaches the output.
    EXPECT_TRUE(run.output.contains("Qt has caught an exception thrown from an event handler"))
        << run.output.toStdString();
}

TEST(TestMain, KeepsQtsOtherMessagesAsTheyWere) {
    const ChildRun run = runChild("QtWarningOnly");
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("an ordinary warning")) << run.output.toStdString();
}

// Test programs run side by side (ctest -j): a window of one listening for
// its companions' requests in the folder of another was hidden by that
// other's tests, and they shared where the windows were left.
TEST(TestMain, EachTestProgramHasARuntimeFolderItsChildrenShare) {
    const QString own = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QFileInfo folder(own);
    ASSERT_TRUE(folder.isDir()) << own.toStdString();
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions())
        << own.toStdString();
    // The configuration and data of the user lie in it.
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation})
        EXPECT_TRUE(QStandardPaths::writableLocation(location).startsWith(own + QLatin1Char('/')))
            << QStandardPaths::writableLocation(location).toStdString();
    const auto folderOf = [](const ChildRun& run) {
        const qsizetype from = run.output.indexOf(QLatin1String("runtime folder <"));
        if (from < 0)
            return QString();
        const qsizetype start = from + 16;
        return run.output.mid(start, run.output.indexOf(QLatin1Char('>'), start) - start);
    };
    // A program this test starts shares the folder.
    const ChildRun child = runChild("PrintsItsRuntimeFolder");
    EXPECT_EQ(folderOf(child), own) << child.output.toStdString();
    // One started beside it, as ctest starts them, has its own; also when
    // the environment names a folder (a user's session), which is left alone.
    for (const QString& given : {QString(), QDir::tempPath()}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SUITE_TEST_RUNTIME_DIR"));
        if (given.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), given);
        const ChildRun sibling = runChild("PrintsItsRuntimeFolder", env);
        const QString theirs = folderOf(sibling);
        EXPECT_FALSE(theirs.isEmpty()) << sibling.output.toStdString();
        EXPECT_NE(theirs, own);
        EXPECT_NE(theirs, given);
    }
}

} // namespace
