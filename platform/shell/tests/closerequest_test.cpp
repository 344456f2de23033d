/*
 * Exercises requests sent between programs by window title: a close request that runs the
 * listener's callback, and hide requests that a listener counts while their holders live.
 * Listeners and senders share this one process and thread, so a test posts and then runs the event
 * loop until the effect shows. The sockets live below XDG_RUNTIME_DIR, which the fixture points at
 * a temporary folder before a listener is made and restores afterwards.
 */
#include "shell/closerequest.h"

#include "coreapplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

class CloseRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::ensureCoreApplication();
        ASSERT_TRUE(runtime.isValid());
        previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    }
    void TearDown() override {
        // A null value means the variable was not set before; writing it back would leave it set
        // but empty.
        if (previous.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", previous);
    }
    // Lets the event loop run until `done` or a generous deadline.
    static void processUntil(const std::function<bool()>& done) {
        // The deadline ends the wait without failing; the expectation after the call then reports
        // what did not happen.
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QTemporaryDir runtime;
    QByteArray previous;
};

TEST_F(CloseRequestTest, NobodyListeningMeansNothingHappens) {
    EXPECT_FALSE(postCloseRequest("Harvel"));
}

TEST_F(CloseRequestTest, TheListenerOfTheTitleHearsTheRequestAndNoOtherDoes) {
    int harvelCloses = 0, medianCloses = 0;
    CloseRequestListener harvel("Harvel", [&] { ++harvelCloses; });
    CloseRequestListener median("median", [&] { ++medianCloses; });
    EXPECT_TRUE(closeRequestServerName("Harvel").startsWith(runtime.path() + "/"));
    EXPECT_TRUE(postCloseRequest("Harvel"));
    processUntil([&] { return harvelCloses > 0; });
    EXPECT_EQ(harvelCloses, 1);
    EXPECT_EQ(medianCloses, 0);
    // Harvel2 begins with a title that is listened to, so a match by prefix would wrongly succeed
    // here.
    EXPECT_FALSE(postCloseRequest("Harvel2"));
}

TEST_F(CloseRequestTest, OneListenerPerTitleAndALeftoverSocketIsTakenOver) {
    {
        CloseRequestListener first("median", [] {});
        // The second listener is refused only while the first lives; the block ends the first
        // before the title is used again.
        EXPECT_THROW(CloseRequestListener("median", [] {}), std::runtime_error);
    }
    // A plain file at the server path stands in for the socket of a listener that died, and must
    // not block the new one.
    QFile leftover(closeRequestServerName("median"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    bool closed = false;
    CloseRequestListener again("median", [&] { closed = true; });
    EXPECT_TRUE(postCloseRequest("median"));
    processUntil([&] { return closed; });
    EXPECT_TRUE(closed);
}

TEST_F(CloseRequestTest, AHideRequestHoldsUntilItsHolderReleasesItOrGoes) {
    std::vector<bool> changes;
    CloseRequestListener main("OSSIRA", {}, nullptr, [&](bool hide) { changes.push_back(hide); });
    {
        HideRequest first("OSSIRA");
        ASSERT_TRUE(first.active());
        processUntil([&] { return main.hideRequests() == 1; });
        HideRequest second("OSSIRA");
        processUntil([&] { return main.hideRequests() == 2; });
        // The callback reports only the changes between no holder and some holder, so the second
        // request raises the count to 2 without another entry.
        EXPECT_EQ(changes, std::vector<bool>{true});
        second.release();
        processUntil([&] { return main.hideRequests() == 1; });
        EXPECT_EQ(changes, std::vector<bool>{true}); // the window stays hidden for the first
    }
    processUntil([&] { return main.hideRequests() == 0; });
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // A holder that ends without a word (a crash) shows the window as well.
    {
        QLocalSocket crashed;
        // A raw socket is used because a HideRequest would release itself at the end of its block;
        // here the connection just breaks.
        crashed.connectToServer(closeRequestServerName("OSSIRA"));
        ASSERT_TRUE(crashed.waitForConnected(2000));
        crashed.write("hide\n");
        crashed.waitForBytesWritten(2000);
        // The count must reach 1 before the abort: otherwise the wait for 0 below could end at
        // once, before the request was ever seen.
        processUntil([&] { return main.hideRequests() == 1; });
        crashed.abort();
    }
    processUntil([&] { return main.hideRequests() == 0; });
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(HideRequest("nobody").active());
}

TEST_F(CloseRequestTest, TitlesThatAreNoNameAreRefused) {
    // The title becomes part of a path below the runtime folder, so one with a slash could name a
    // place outside it.
    for (const char* title : {"", "../Harvel", "a/b"}) {
        EXPECT_THROW(closeRequestServerName(title), std::invalid_argument) << title;
        EXPECT_THROW(postCloseRequest(title), std::invalid_argument) << title;
    }
}

} // namespace
