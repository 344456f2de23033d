/*
 * Takes the place of the dialog handler for its lifetime and puts the former one back at the end,
 * so nested instances must be destroyed in reverse order. Requests consume the queued replies
 * oldest first.
 */
#include "ui/scripteddialogs.h"

namespace platform::ui {

ScriptedDialogs::ScriptedDialogs() : m_previous(Dialogs::setHandler(this)) {}

ScriptedDialogs::~ScriptedDialogs() { Dialogs::setHandler(m_previous); }

ScriptedDialogs& ScriptedDialogs::reply(Button button) {
    m_replies.push_back(button);
    return *this;
}

QStringList ScriptedDialogs::texts() const {
    QStringList t;
    for (const auto& r : m_shown)
        t << r.text;
    return t;
}

Button ScriptedDialogs::ask(const DialogRequest& request) {
    DialogRequest recorded = request;
    // The record outlives the call, and the parent may not.
    recorded.parent = nullptr;
    m_shown.push_back(recorded);
    if (m_replies.empty()) {
        m_problems << QStringLiteral("no reply scripted for \"%1\"").arg(request.text);
        return defaultButtonOf(request.buttons);
    }
    const Button b = m_replies.front();
    m_replies.pop_front();
    // A reply that does not fit is noted, yet still returned.
    if (!request.buttons.testFlag(b) || b == Button::None)
        m_problems << QStringLiteral("the reply %1 is not a button of \"%2\"").arg(buttonText(b), request.text);
    return b;
}

} // namespace platform::ui
