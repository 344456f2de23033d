/*
 * Tells a real switch to the watched window from a mere return of the focus, by comparing each
 * newly focused window with what was remembered of the previous one, and then runs the callback
 * through showErrorsOf.
 */
#include "ui/activation.h"
#include "ui/guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace platform::ui {

namespace {

bool isMessageBox(QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return qobject_cast<QMessageBox*>(w) != nullptr;
    return false;
}

} // namespace

ActivationWatcher::ActivationWatcher(QWidget* window, std::function<void()> activated)
    : QObject(window), m_window(window), m_activated(std::move(activated)) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ActivationWatcher::focusWindowChanged);
}

void ActivationWatcher::focusWindowChanged(QWindow* focusWindow) {
    if (!focusWindow)
        return; // another program: the window stays the program's active one
    const Qt::WindowType type = focusWindow->type();
    // Leaves the remembered window as it is, so when a drop-down list of the watched window
    // closes, wasMine is still true and nothing runs.
    if (type == Qt::Popup || type == Qt::ToolTip)
        return;
    const bool mine = m_window->windowHandle() == focusWindow;
    const bool wasMine = m_lastActive == focusWindow;
    const bool fromMessage = m_lastWasMessage;
    m_lastActive = focusWindow;
    m_lastWasMessage = !mine && isMessageBox(focusWindow);
    if (mine && !wasMine && !fromMessage && m_activated)
        showErrorsOf(m_activated);
}

} // namespace platform::ui
