#pragma once
// The dialog service's test mode: while a ScriptedDialogs lives, every
// message and question is recorded and answered from its script instead of
// being shown, so no test waits on a modal box.
#include "ui/dialogs.h"

#include <deque>
#include <vector>

namespace platform::ui {

class ScriptedDialogs final : public DialogHandler {
public:
    ScriptedDialogs();  // installs itself as the handler
    ~ScriptedDialogs() override; // puts the previous handler back
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queues the reply to the next request. A request without a queued reply
    // is answered with its default button (as if Enter were pressed).
    ScriptedDialogs& reply(Button button);

    // Every request shown so far, in order (parent cleared).
    const std::vector<DialogRequest>& shown() const { return m_shown; }
    QStringList texts() const;
    int pendingReplies() const { return static_cast<int>(m_replies.size()); }
    // Requests answered without a scripted reply, and scripted replies that
    // named a button the request did not offer; empty when the script fit.
    const QStringList& problems() const { return m_problems; }

    Button ask(const DialogRequest& request) override;

private:
    DialogHandler* m_previous;
    std::deque<Button> m_replies;
    std::vector<DialogRequest> m_shown;
    QStringList m_problems;
};

} // namespace platform::ui
