// The test main fails a test in which an exception left an event handler,
// also when the test's own code catches the exception afterwards.
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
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

struct ChildRun {
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const char* test) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

} // namespace
