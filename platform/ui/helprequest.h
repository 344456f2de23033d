#pragma once
// The platform's help request: F1 (the help key of the desktop) in a window
// or any of its controls asks that window for its help, as its Help button
// does.
#include <QWidget>
#include <functional>

namespace platform::ui {

// F1 in `window` calls `handler` (once per key press, while the window is
// the active one). The request lives as long as the window.
void onHelpRequest(QWidget* window, std::function<void()> handler);

} // namespace platform::ui
