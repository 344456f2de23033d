// The progress of a long step: a short step shows nothing; a longer one
// shows a modal window that takes the activation (the events let through a
// few dozen times a second, not at every report), its Cancel ends the step
// at the next report, and when it goes the window of the step is active
// again with its focus where it was (so a value typed next is the user's
// input of that window, and is committed as such).
#include "ui/workprogress.h"
#include "ui/tests/testinput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

using platform::ui::WorkCancelled;
using platform::ui::WorkProgress;

// A window with two edits, the second focused, shown and active.
struct StepWindow {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    StepWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
    }
    bool open() {
        if (!uitest::showActive(&window))
            return false;
        second->setFocus();
        return QApplication::focusWidget() == second;
    }
};

// The events pending, until `done` holds or 5 s passed.
bool processUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class WorkProgressTest : public ::testing::Test {
protected:
    void TearDown() override { WorkProgress::setShowAfterMsForTesting(-1); }
};

TEST_F(WorkProgressTest, AShortStepShowsNothingAndLeavesTheWindowAsItWas) {
    StepWindow w;
    ASSERT_TRUE(w.open());
    WorkProgress::setShowAfterMsForTesting(60'000);
    {
        WorkProgress progress(&w.window, "Step", "Cancel");
        for (int i = 0; i < 3; ++i)
            progress.step(QStringLiteral("part %1").arg(i));
        EXPECT_FALSE(progress.shown());
        EXPECT_EQ(progress.dialog(), nullptr);
    }
    QApplication::processEvents();
    EXPECT_TRUE(w.window.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), w.second);
}

TEST_F(WorkProgressTest, ALongStepsWindowTakesTheInputAndGivesTheStepsWindowBackItsActivationAndFocus) {
    StepWindow w;
    ASSERT_TRUE(w.open());
    WorkProgress::setShowAfterMsForTesting(0);
    {
        WorkProgress progress(&w.window, "Step", "Cancel");
        progress.step("the first part");
        ASSERT_TRUE(progress.shown());
        QProgressDialog* dialog = progress.dialog();
        EXPECT_EQ(dialog->windowTitle(), "Step");
        EXPECT_EQ(dialog->labelText(), "the first part");
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        ASSERT_TRUE(processUntil([&] { return dialog->isActiveWindow(); }));
        // A step after a moment lets the events through and says what is
        // being done; one right after it only looks for a cancel; a later
        // one speaks again.
        const auto wait = [] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() <= WorkProgress::kEventsEveryMs)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        wait();
        progress.step("the second part");
        EXPECT_EQ(dialog->labelText(), "the second part");
        progress.step("the third part");
        EXPECT_EQ(dialog->labelText(), "the second part");
        wait();
        progress.step("the fourth part");
        EXPECT_EQ(dialog->labelText(), "the fourth part");
    }
    // The window system activates what it will: the step's window asks for
    // the activation itself.
    ASSERT_TRUE(processUntil([&] { return w.window.isActiveWindow(); }));
    EXPECT_EQ(QApplication::focusWidget(), w.second);
    // What is typed now goes where the user left off.
    uitest::keyClicks(QApplication::focusWidget(), "12");
    EXPECT_EQ(w.second->text(), "12");
}

TEST_F(WorkProgressTest, CancelEndsTheStepAtItsNextReport) {
    StepWindow w;
    ASSERT_TRUE(w.open());
    WorkProgress::setShowAfterMsForTesting(0);
    int reported = 0;
    bool cancelled = false;
    {
        WorkProgress progress(&w.window, "Step", "Stop it");
        try {
            progress.step("a part");
            ++reported;
            ASSERT_TRUE(progress.shown());
            ASSERT_TRUE(processUntil([&] { return progress.dialog()->isActiveWindow(); }));
            auto* button = progress.dialog()->findChild<QPushButton*>();
            ASSERT_TRUE(button);
            EXPECT_EQ(button->text(), "Stop it");
            uitest::mouseClick(button, button->rect().center());
            progress.step("the next part"); // at once: no events needed to see the cancel
            ++reported;
        } catch (const WorkCancelled&) {
            cancelled = true;
        }
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(processUntil([&] { return w.window.isActiveWindow(); }));
}

} // namespace
