// Form helpers: components by name, alignment by the forms library's rules,
// activation that ignores switches from other programs.
#include "ui/activation.h"
#include "ui/align.h"
#include "ui/components.h"
#include "ui/tests/testinput.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMenuBar>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

TEST(Components, AreFoundByNameWithoutRegardToCaseAtAnyDepth) {
    QMainWindow window;
    auto* panel = new QWidget(&window);
    panel->setObjectName("Panel1");
    auto* label = new QLabel(panel);
    label->setObjectName("lbl_SampleDate");
    QMenu* menu = window.menuBar()->addMenu("Service");
    menu->setObjectName("Service1");
    auto* action = menu->addAction("Backup");
    action->setObjectName("mnuBackup");
    EXPECT_EQ(findComponent(&window, "panel1"), panel);
    EXPECT_EQ(findComponent(&window, "LBL_SAMPLEDATE"), label);
    EXPECT_EQ(findComponentAs<QLabel>(&window, "lbl_sampledate"), label);
    EXPECT_EQ(findComponentAs<QMenu>(&window, "lbl_sampledate"), nullptr); // wrong class
    EXPECT_EQ(findComponent(&window, "mnubackup"), action);
    EXPECT_EQ(findComponent(&window, ""), nullptr);
    EXPECT_EQ(findComponent(&window, "Panel2"), nullptr);
    EXPECT_EQ(findComponent(nullptr, "Panel1"), nullptr);
}

// A window is rebuilt while it lives: a control found once and then deleted,
// renamed or moved to another window is not found again in its old place.
TEST(Components, FollowControlsThatAreDeletedRenamedOrMoved) {
    QWidget window, other;
    auto* first = new QLabel(&window);
    first->setObjectName("DBEDTGAWSample");
    ASSERT_EQ(findComponent(&window, "dbedtgawsample"), first);
    delete first;
    EXPECT_EQ(findComponent(&window, "DBEDTGAWSample"), nullptr);
    auto* second = new QLabel(&window);
    second->setObjectName("DBEDTGAWSample");
    EXPECT_EQ(findComponent(&window, "DBEDTGAWSample"), second);
    second->setObjectName("Renamed");
    EXPECT_EQ(findComponent(&window, "DBEDTGAWSample"), nullptr);
    EXPECT_EQ(findComponent(&window, "renamed"), second);
    second->setParent(&other);
    EXPECT_EQ(findComponent(&window, "Renamed"), nullptr);
    EXPECT_EQ(findComponent(&other, "Renamed"), second);
    {
        QWidget shortLived;
        auto* label = new QLabel(&shortLived);
        label->setObjectName("Label6");
        EXPECT_EQ(findComponent(&shortLived, "Label6"), label);
    }
    QWidget next; // may reuse the address of the window just destroyed
    EXPECT_EQ(findComponent(&next, "Label6"), nullptr);
}

// A parent 400 x 300 with one child per case, each 50 x 40 at (10, 20).
TEST(Align, ControlsAreLaidOutAgainstTheEdgesInTheOrderOfTheRules) {
    QWidget parent;
    parent.resize(400, 300);
    const auto child = [&](int x, int y) {
        auto* w = new QWidget(&parent);
        w->setGeometry(x, y, 50, 40);
        w->show();
        return w;
    };
    QWidget* top1 = child(0, 5);
    QWidget* top2 = child(0, 100);
    QWidget* bottom = child(0, 0);
    QWidget* left = child(0, 0);
    QWidget* right = child(0, 0);
    QWidget* client = child(0, 0);
    QWidget* none = child(10, 20);
    setAlign(top1, Align::Top);
    setAlign(top2, Align::Top);
    setAlign(bottom, Align::Bottom);
    setAlign(left, Align::Left);
    setAlign(right, Align::Right);
    setAlign(client, Align::Client);
    setAlign(none, Align::None);
    parent.show();
    const struct {
        QWidget* w;
        QRect expected;
        const char* what;
    } cases[] = {
        {top1, QRect(0, 0, 400, 40), "first top"},
        {top2, QRect(0, 40, 400, 40), "second top"},
        {bottom, QRect(0, 260, 400, 40), "bottom"},
        {left, QRect(0, 80, 50, 180), "left"},
        {right, QRect(350, 80, 50, 180), "right"},
        {client, QRect(50, 80, 300, 180), "client"},
        {none, QRect(10, 20, 50, 40), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.w->geometry(), c.expected) << c.what;
    // Top controls stack in the order of their Top: moved below, top1 comes second.
    top1->move(0, 60);
    realign(&parent);
    EXPECT_EQ(top2->geometry(), QRect(0, 0, 400, 40));
    EXPECT_EQ(top1->geometry(), QRect(0, 40, 400, 40));
    // A new size of the parent lays them out again; a hidden control takes no part.
    top2->hide();
    parent.resize(500, 200);
    QApplication::processEvents();
    EXPECT_EQ(bottom->geometry(), QRect(0, 160, 500, 40));
    EXPECT_EQ(client->geometry(), QRect(50, 40, 400, 120));
    EXPECT_EQ(alignOf(none), Align::None);
    EXPECT_EQ(alignOf(&parent), Align::None); // never aligned
}

TEST(Align, AControlFollowsItsNewParent) {
    QWidget a, b;
    a.resize(200, 100);
    b.resize(300, 150);
    auto* w = new QWidget(&a);
    setAlign(w, Align::Client);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 200, 100));
    w->setParent(&b);
    EXPECT_EQ(w->geometry(), QRect(0, 0, 300, 150));
}

TEST(Activation, ComesWithASwitchBetweenTheProgramsWindowsNotFromAnotherProgramOrAMessage) {
    QWidget first, second;
    first.setWindowTitle("first");
    second.setWindowTitle("second");
    int activations = 0;
    auto* watcher = new ActivationWatcher(&first, [&] { ++activations; });
    ASSERT_TRUE(uitest::showActive(&first));
    EXPECT_EQ(activations, 1);
    ASSERT_TRUE(uitest::showActive(&second));
    EXPECT_EQ(activations, 1);
    ASSERT_TRUE(uitest::showActive(&first));
    EXPECT_EQ(activations, 2);
    // Another program takes the focus and gives it back: no activation.
    watcher->focusWindowChanged(nullptr);
    watcher->focusWindowChanged(first.windowHandle());
    EXPECT_EQ(activations, 2);
    // A pop-up of the window closing: no activation either.
    QMenu popup;
    popup.winId();
    ASSERT_NE(popup.windowHandle(), nullptr);
    watcher->focusWindowChanged(popup.windowHandle());
    watcher->focusWindowChanged(first.windowHandle());
    EXPECT_EQ(activations, 2);
    // Nor a message box of the program closing over it, also when the box is
    // gone before the window has the focus again.
    {
        QMessageBox box(&first);
        box.winId();
        watcher->focusWindowChanged(box.windowHandle());
    }
    watcher->focusWindowChanged(first.windowHandle());
    EXPECT_EQ(activations, 2);
    // A message box over another window of the program, then that window:
    // coming back from it is an activation.
    {
        QMessageBox box(&second);
        box.winId();
        watcher->focusWindowChanged(box.windowHandle());
    }
    watcher->focusWindowChanged(second.windowHandle());
    watcher->focusWindowChanged(first.windowHandle());
    EXPECT_EQ(activations, 3);
}

} // namespace
