/*
 * Sends messages and questions down one path: the helpers fill a DialogRequest, show passes it to
 * the current handler and returns the answer. The handler is one pointer shared by the whole
 * program, with the message box standing in while it is null. The free functions derive order,
 * default button, escape button and captions from a request's values, so a handler can use them
 * instead of deciding for itself.
 */
#include "ui/dialogs.h"
#include "db/datasource.h"

namespace platform::ui {

namespace {

// Returns a reference, so that setHandler can assign through it. The pointer is not deleted here:
// whoever installs a handler must keep it alive while it is installed.
DialogHandler*& currentHandler() {
    static DialogHandler* handler = nullptr;
    return handler;
}

// This array, not the bit values, sets the order of buttonsInOrder. A button added to the enum
// must be added here too, or it is left out of the result.
constexpr Button kOrder[] = {Button::Yes,    Button::No,     Button::Ok,  Button::Cancel,
                             Button::Abort,  Button::Retry,  Button::Ignore, Button::All,
                             Button::NoToAll, Button::YesToAll, Button::Help};

DialogRequest makeRequest(DialogType type, const QString& text, const QString& caption, QWidget* parent) {
    DialogRequest r;
    r.type = type;
    r.text = text;
    r.caption = caption;
    r.parent = parent;
    return r;
}

} // namespace

std::vector<Button> buttonsInOrder(Buttons buttons) {
    std::vector<Button> result;
    for (Button b : kOrder)
        if (buttons.testFlag(b))
            result.push_back(b);
    return result;
}

// Retry with Cancel gives Cancel: neither Ok nor Yes is there, and Cancel stands before Retry in
// kOrder. An empty set gives None.
Button defaultButtonOf(Buttons buttons) {
    if (buttons.testFlag(Button::Ok))
        return Button::Ok;
    if (buttons.testFlag(Button::Yes))
        return Button::Yes;
    const auto ordered = buttonsInOrder(buttons);
    return ordered.empty() ? Button::None : ordered.front();
}

// Yes with No gives No, so closing such a question counts as a refusal. Abort, Retry and Ignore
// together give None.
Button escapeButtonOf(Buttons buttons) {
    for (Button b : {Button::Cancel, Button::No, Button::Ok})
        if (buttons.testFlag(b))
            return b;
    return Button::None;
}

QString standardCaption(DialogType type) {
    switch (type) {
    case DialogType::Plain: return {};
    case DialogType::Information: return QStringLiteral("Information");
    case DialogType::Warning: return QStringLiteral("Warning");
    case DialogType::Error: return QStringLiteral("Error");
    case DialogType::Confirmation: return QStringLiteral("Confirm");
    }
    return {};
}

QString buttonText(Button button) {
    switch (button) {
    case Button::None: return {};
    case Button::Yes: return QStringLiteral("Yes");
    case Button::No: return QStringLiteral("No");
    case Button::Ok: return QStringLiteral("OK");
    case Button::Cancel: return QStringLiteral("Cancel");
    case Button::Abort: return QStringLiteral("Abort");
    case Button::Retry: return QStringLiteral("Retry");
    case Button::Ignore: return QStringLiteral("Ignore");
    case Button::All: return QStringLiteral("All");
    case Button::NoToAll: return QStringLiteral("No to All");
    case Button::YesToAll: return QStringLiteral("Yes to All");
    case Button::Help: return QStringLiteral("Help");
    }
    return {};
}

Button Dialogs::show(const DialogRequest& request) {
    // The window behind the box shows the values as they are.
    db::DataSource::showWaitingValues();
    return handler()->ask(request);
}

void Dialogs::message(const QString& text, QWidget* parent) {
    show(makeRequest(DialogType::Plain, text, {}, parent));
}

void Dialogs::info(const QString& text, const QString& caption, QWidget* parent) {
    show(makeRequest(DialogType::Information, text, caption, parent));
}

void Dialogs::warning(const QString& text, const QString& caption, QWidget* parent) {
    show(makeRequest(DialogType::Warning, text, caption, parent));
}

void Dialogs::error(const QString& text, const QString& caption, QWidget* parent) {
    show(makeRequest(DialogType::Error, text, caption, parent));
}

// The captions follow the standard order, not the order in which the caller combined the flags:
// with No | Yes the first caption still goes to Yes.
Button Dialogs::question(const QString& text, const QString& caption, Buttons buttons,
                         const QStringList& buttonCaptions, QWidget* parent) {
    DialogRequest r = makeRequest(DialogType::Confirmation, text, caption, parent);
    r.buttons = buttons;
    r.buttonCaptions = buttonCaptions;
    return show(r);
}

DialogHandler* Dialogs::setHandler(DialogHandler* h) {
    // This is the raw pointer, null while the message box was in force, so handing it back later
    // restores the earlier state.
    DialogHandler* previous = currentHandler();
    currentHandler() = h;
    return previous;
}

DialogHandler* Dialogs::handler() {
    DialogHandler* h = currentHandler();
    return h ? h : &messageBoxHandler();
}

} // namespace platform::ui
