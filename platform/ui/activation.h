#pragma once
// Activation of a window as the forms library reports it: the window is
// activated when it becomes the active window of this program after another
// of the program's windows (or none yet) was active. Coming back from another
// program is no activation, and neither is closing a pop-up (menu, drop-down
// list, tool tip) of the window itself, nor a message box of the program: what
// the window does at its activation is not done again after each message it
// shows (a failure of that work would otherwise be shown again each time its
// message is closed).
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class QWindow;

namespace platform::ui {

class ActivationWatcher : public QObject {
public:
    // `activated` runs at each activation of `window`; the watcher is a child of it.
    ActivationWatcher(QWidget* window, std::function<void()> activated);

    // What the watcher does when the focus window of the program changes
    // (null: another program or no window took the focus).
    void focusWindowChanged(QWindow* focusWindow);

private:
    QWidget* m_window;
    std::function<void()> m_activated;
    QPointer<QWindow> m_lastActive; // the last of the program's own windows that had the focus
    bool m_lastWasMessage = false;  // ... and it was a message box (gone by the time the focus comes back)
};

} // namespace platform::ui
