/*
 * Shrinks a window to its screen's free area, then clamps its position, in that order because
 * std::clamp needs the upper bound not to fall below the lower.
 */
#include "ui/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace platform::ui {

void keepOnScreen(QWidget* window, const QWidget* near) {
    QScreen* screen = near && near->screen() ? near->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds is not known before the window is shown.
    const QSize size(std::min(window->width(), area.width()), std::min(window->height(), area.height()));
    if (size != window->size())
        window->resize(size);
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 to 1919 and a width of 400
    // allow x up to 1520.
    const int x = std::clamp(window->x(), area.left(), area.right() + 1 - size.width());
    const int y = std::clamp(window->y(), area.top(), area.bottom() + 1 - size.height());
    window->move(x, y);
}

} // namespace platform::ui
