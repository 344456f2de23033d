/*
 * Checks the dialog functions with two kinds of handler. The first tests cover the button rules
 * and ScriptedDialogs, which takes the place of the current handler while it lives, answers from a
 * queue of replies and records what was asked, so no window opens. The later ones run the standard
 * handler with a real QMessageBox. There the call blocks until the box is closed, so the action on
 * the box has to be set up before the call.
 */
#include "ui/dialogs.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace platform::ui;

// A set of buttons keeps no order, so buttonsInOrder() has to supply a fixed one. In these cases
// the default is the first button of that order. Escape goes to Cancel, failing that to No, then
// to a lone Ok; Abort, Retry and Ignore have none.
TEST(Dialogs, ButtonOrderDefaultAndEscape) {
    struct Case {
        Buttons buttons;
        std::vector<Button> order;
        Button defaultButton;
        Button escapeButton;
    };
    const Case cases[] = {
        {Buttons(Button::No) | Button::Yes, {Button::Yes, Button::No}, Button::Yes, Button::No},
        {Buttons(Button::Cancel) | Button::No | Button::Yes, {Button::Yes, Button::No, Button::Cancel}, Button::Yes,
         Button::Cancel},
        {Buttons(Button::Ok), {Button::Ok}, Button::Ok, Button::Ok},
        {Buttons(Button::Cancel) | Button::Ok, {Button::Ok, Button::Cancel}, Button::Ok, Button::Cancel},
        {Buttons(Button::Ignore) | Button::Retry | Button::Abort, {Button::Abort, Button::Retry, Button::Ignore},
         Button::Abort, Button::None},
        {Buttons(Button::Help) | Button::YesToAll | Button::All,
         {Button::All, Button::YesToAll, Button::Help}, Button::All, Button::None},
        {Buttons(), {}, Button::None, Button::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buttonsInOrder(c.buttons), c.order);
        EXPECT_EQ(defaultButtonOf(c.buttons), c.defaultButton);
        EXPECT_EQ(escapeButtonOf(c.buttons), c.escapeButton);
    }
}

TEST(Dialogs, ScriptedRepliesAnswerInOrderAndEverythingShownIsRecorded) {
    ScriptedDialogs dialogs;
    // Two replies for four dialogs: the questions use them up, first No, then Cancel, and the
    // error and the message find the queue empty.
    dialogs.reply(Button::No).reply(Button::Cancel);

    EXPECT_EQ(Dialogs::question("Delete this record?", "question", Buttons(Button::Yes) | Button::No,
                                {"ja", "nein"}),
              Button::No);
    EXPECT_EQ(Dialogs::question("Save?", {}, Buttons(Button::Yes) | Button::No | Button::Cancel), Button::Cancel);
    Dialogs::error("open table OsPatient: the table does not exist");
    Dialogs::message("Backup successfully finished.");

    ASSERT_EQ(dialogs.shown().size(), 4u);
    EXPECT_EQ(dialogs.texts(), QStringList({"Delete this record?", "Save?",
                                            "open table OsPatient: the table does not exist",
                                            "Backup successfully finished."}));
    const DialogRequest& first = dialogs.shown()[0];
    EXPECT_EQ(first.type, DialogType::Confirmation);
    EXPECT_EQ(first.caption, "question");
    EXPECT_EQ(first.buttonCaptions, QStringList({"ja", "nein"}));
    EXPECT_EQ(dialogs.shown()[2].type, DialogType::Error);
    EXPECT_EQ(dialogs.shown()[3].buttons, Buttons(Button::Ok));
    // The two messages had no scripted reply and were answered with OK.
    EXPECT_EQ(dialogs.problems().size(), 2);
    // A reply left over would mean that an expected dialog never came up.
    EXPECT_EQ(dialogs.pendingReplies(), 0);
}

TEST(Dialogs, ScriptFaultsAreReported) {
    ScriptedDialogs dialogs;
    dialogs.reply(Button::Cancel);
    // Cancel is not offered: the code under test could never receive it.
    EXPECT_EQ(Dialogs::question("Proceed?"), Button::Cancel);
    // The reply is handed back although it was not offered; the fault shows up in problems(), with
    // the text of the question.
    ASSERT_EQ(dialogs.problems().size(), 1);
    EXPECT_TRUE(dialogs.problems()[0].contains("Proceed?"));
    // Without a reply the default button answers.
    EXPECT_EQ(Dialogs::question("Proceed?"), Button::Yes);
    EXPECT_EQ(dialogs.problems().size(), 2);
}

TEST(Dialogs, NestedScriptsRestoreTheOuterOne) {
    ScriptedDialogs outer;
    {
        // The inner script becomes the handler when it is constructed and puts the outer one back
        // when it is destroyed, so scripts have to end in the reverse order of their start.
        ScriptedDialogs inner;
        inner.reply(Button::No);
        EXPECT_EQ(Dialogs::question("inner"), Button::No);
        EXPECT_EQ(Dialogs::handler(), &inner);
    }
    EXPECT_EQ(Dialogs::handler(), &outer);
    outer.reply(Button::Yes);
    EXPECT_EQ(Dialogs::question("outer"), Button::Yes);
    // The question asked under the inner script does not appear in the outer record.
    EXPECT_EQ(outer.texts(), QStringList({"outer"}));
}

// The standard handler shows a real message box; a timer plays the user.
class MessageBoxTest : public ::testing::Test {
protected:
    // Runs `user` on the box once it is on screen.
    void whenShown(std::function<void(QMessageBox&)> user) {
        // The timer fires inside the event loop of the modal box, while the test itself waits in
        // the dialog call. It tries every 10 ms until a message box is the active modal widget.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, user] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Stopped before the action runs, so that it cannot fire a second time. It is
                // deleted later because its own signal is still being delivered.
                timer->stop();
                timer->deleteLater();
                user(*box);
            }
        });
        timer->start();
    }
    // Compares the whole caption and gives nullptr when no button has it.
    static QPushButton* buttonWithText(QMessageBox& box, const QString& text) {
        for (auto* b : box.buttons())
            if (b->text() == text)
                return qobject_cast<QPushButton*>(b);
        return nullptr;
    }
};

TEST_F(MessageBoxTest, CaptionsGoToTheButtonsInStandardOrderAndThePressedButtonIsReturned) {
    // With a script still installed no box would appear and the action below would never run.
    ASSERT_EQ(Dialogs::handler(), &messageBoxHandler());
    QString title, text;
    QStringList captions;
    QString defaultText;
    whenShown([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        for (auto* b : box.buttons())
            captions << b->text();
        defaultText = box.defaultButton() ? box.defaultButton()->text() : QString();
        buttonWithText(box, "nein")->click();
    });
    // Two captions for three buttons: in standard order "ja" goes to Yes and "nein" to No, and
    // none is left for Cancel.
    const Button pressed = Dialogs::question("Delete this record?", "question",
                                             Buttons(Button::Yes) | Button::No | Button::Cancel, {"ja", "nein"});
    EXPECT_EQ(pressed, Button::No);
    EXPECT_EQ(title, "question");
    EXPECT_EQ(text, "Delete this record?");
    // The layout of the buttons depends on the platform, so the captions are sorted before
    // comparing; capitals come first.
    captions.sort();
    EXPECT_EQ(captions, QStringList({"Cancel", "ja", "nein"})); // the surplus button keeps its caption
    EXPECT_EQ(defaultText, "ja");
}

TEST_F(MessageBoxTest, ClosingPressesTheEscapeButton) {
    // Closing the box presses no button, so the answer is the escape button: No for the plain
    // question, Cancel once that is offered.
    whenShown([](QMessageBox& box) { box.close(); });
    EXPECT_EQ(Dialogs::question("Proceed?"), Button::No);
    whenShown([](QMessageBox& box) { box.close(); });
    EXPECT_EQ(Dialogs::question("Proceed?", {}, Buttons(Button::Yes) | Button::No | Button::Cancel),
              Button::Cancel);
}

TEST_F(MessageBoxTest, TypedMessagesGetTheirStandardCaption) {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenShown([&](QMessageBox& box) {
        // Copied out while the box exists, as the checks run after the call has returned.
        title = box.windowTitle();
        icon = box.icon();
        box.buttons().front()->click();
    });
    Dialogs::warning("Value not accepted");
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(icon, QMessageBox::Warning);
}
