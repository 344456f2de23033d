#include "ui/activation.h"
#include "ui/guard.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace platform::ui {

ActivationWatcher::ActivationWatcher(QWidget* window, std::function<void()> activated)
    : QObject(window), m_window(window), m_activated(std::move(activated)) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ActivationWatcher::focusWindowChanged);
}

void ActivationWatcher::focusWindowChanged(QWindow* focusWindow) {
    if (!focusWindow)
        return; // another program: the window stays the program's active one
    const Qt::WindowType type = focusWindow->type();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return;
    const bool mine = m_window->windowHandle() == focusWindow;
    const bool wasMine = m_lastActive == focusWindow;
    m_lastActive = focusWindow;
    if (mine && !wasMine && m_activated)
        showErrorsOf(m_activated);
}

} // namespace platform::ui
