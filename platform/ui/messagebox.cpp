// The standard dialog handler: a modal QMessageBox.
#include "ui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <map>

namespace platform::ui {

namespace {

QMessageBox::Icon iconOf(DialogType type) {
    switch (type) {
    case DialogType::Plain: return QMessageBox::NoIcon;
    case DialogType::Information: return QMessageBox::Information;
    case DialogType::Warning: return QMessageBox::Warning;
    case DialogType::Error: return QMessageBox::Critical;
    case DialogType::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// All has no counterpart among Qt's standard buttons; NoButton tells ask to add a button with its
// own text.
QMessageBox::StandardButton standardButtonOf(Button b) {
    switch (b) {
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Abort: return QMessageBox::Abort;
    case Button::Retry: return QMessageBox::Retry;
    case Button::Ignore: return QMessageBox::Ignore;
    case Button::NoToAll: return QMessageBox::NoToAll;
    case Button::YesToAll: return QMessageBox::YesToAll;
    case Button::Help: return QMessageBox::Help;
    case Button::All:
    case Button::None: break;
    }
    return QMessageBox::NoButton;
}

// Builds a new QMessageBox for each request and keeps nothing between calls, so one shared
// instance is enough, even when a box is opened while another is showing.
class MessageBoxHandler final : public DialogHandler {
public:
    Button ask(const DialogRequest& request) override {
        QWidget* parent = request.parent ? request.parent : QApplication::activeWindow();
        QMessageBox box(parent);
        box.setIcon(iconOf(request.type));
        QString caption = request.caption;
        if (caption.isEmpty())
            caption = standardCaption(request.type);
        // A plain message has no standard caption, so the application's display name becomes the
        // title.
        if (caption.isEmpty())
            caption = QGuiApplication::applicationDisplayName();
        box.setWindowTitle(caption);
        box.setText(request.text);

        Buttons buttons = request.buttons;
        // Qt gives a box without buttons an OK of its own. That button would be missing from
        // pressed, and a click on it would be reported as Cancel.
        if (buttonsInOrder(buttons).empty())
            buttons = Button::Ok;
        // Leads from the clicked widget back to our Button, which also works for All, where Qt has
        // no standard value to return.
        std::map<QAbstractButton*, Button> pressed;
        int captionIndex = 0;
        for (Button b : buttonsInOrder(buttons)) {
            const auto standard = standardButtonOf(b);
            QPushButton* pb = standard != QMessageBox::NoButton
                                  ? box.addButton(standard)
                                  : box.addButton(buttonText(b), QMessageBox::AcceptRole);
            // Captions go by position: Yes, No and Cancel with two captions rename Yes and No,
            // while Cancel keeps its text.
            if (captionIndex < request.buttonCaptions.size())
                pb->setText(request.buttonCaptions[captionIndex]);
            ++captionIndex;
            pressed[pb] = b;
            // Compared with the corrected set, not request.buttons, so the OK put in for an empty
            // set becomes default and escape button too.
            if (b == defaultButtonOf(buttons))
                box.setDefaultButton(pb);
            if (b == escapeButtonOf(buttons))
                box.setEscapeButton(pb);
        }
        // Blocks in a nested event loop until the box is closed. The box lives on to the end of
        // ask, so the button pointers in pressed are still valid for the lookup.
        box.exec();
        const auto it = pressed.find(box.clickedButton());
        if (it != pressed.end())
            return it->second;
        // Closed without a button (no escape button): reported as Cancel.
        return Button::Cancel;
    }
};

} // namespace

// Built at the first call and kept until the program ends, so the pointer that Dialogs::handler
// takes of it stays valid between calls.
DialogHandler& messageBoxHandler() {
    static MessageBoxHandler handler;
    return handler;
}

} // namespace platform::ui
