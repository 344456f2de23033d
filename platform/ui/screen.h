#pragma once
// Windows kept on the screen.
class QWidget;

namespace platform::ui {

// Makes `window` fit the available area of the screen that `near` (else the
// window itself) is on: it becomes no larger than that area and is moved
// inside it, keeping its place where it already fits.
void keepOnScreen(QWidget* window, const QWidget* near = nullptr);

} // namespace platform::ui
