/*
 * Shows that a handler set with onHelpRequest answers F1 pressed in a child control of its window,
 * and neither another key nor a key press in another window.
 */
#include "ui/helprequest.h"
#include "testinput.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace platform::ui;

TEST(HelpRequest, F1InAControlAsksItsOwnWindowOnly) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    int asked = 0;
    onHelpRequest(&window, [&] { ++asked; });
    QWidget other;
    int otherAsked = 0;
    onHelpRequest(&other, [&] { ++otherAsked; });

    ASSERT_TRUE(uitest::showActive(&window));
    field->setFocus();
    // The key goes to the field, not the window, so the request has to reach the handler from a
    // child.
    QTest::keyClick(field, Qt::Key_F1);
    EXPECT_EQ(asked, 1);
    QTest::keyClick(field, Qt::Key_F2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(otherAsked, 0);
}
