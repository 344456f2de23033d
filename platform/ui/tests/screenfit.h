#pragma once
// Whether a window is usable on a 1024 x 768 screen: its smallest size fits
// the screen's room for a window (less a task bar and the title bar), and at
// that room every button it shows lies inside it (controls in a scrolling
// area are reached by scrolling); and whether it opens so.
#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QAbstractScrollArea>
#include <QWidget>
#include <gtest/gtest.h>

namespace uitest {

// 1024 x 768 less the borders, a title bar of 28 and a task bar of 40 pixels.
inline constexpr QSize kSmallScreenRoom(1016, 700);

inline bool insideScrollArea(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p)) // a scrolling area, a list, a grid
            return true;
    return false;
}

// Every button the window shows outside a scrolling area lies inside it.
inline ::testing::AssertionResult buttonsInside(QWidget* window) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->window() != window || b->size().isEmpty() || insideScrollArea(b, window))
            continue;
        const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
        if (!window->rect().contains(at))
            return ::testing::AssertionFailure()
                   << window->objectName().toStdString() << ": the button " << b->objectName().toStdString() << " \""
                   << b->text().toStdString() << "\" at " << at.x() << "," << at.y() << " " << at.width() << "x"
                   << at.height() << " lies outside the window of " << window->width() << "x" << window->height();
    }
    return ::testing::AssertionSuccess();
}

// Resizes the window (shown) into the room and checks it.
inline ::testing::AssertionResult fitsSmallScreen(QWidget* window) {
    if (window->layout())
        window->layout()->activate();
    const QSize smallest = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QString name = window->objectName();
    if (smallest.width() > kSmallScreenRoom.width() || smallest.height() > kSmallScreenRoom.height())
        return ::testing::AssertionFailure() << name.toStdString() << ": smallest size " << smallest.width() << "x"
                                             << smallest.height() << " exceeds " << kSmallScreenRoom.width() << "x"
                                             << kSmallScreenRoom.height();
    window->resize(window->size().boundedTo(kSmallScreenRoom));
    if (!window->isVisible())
        window->show();
    QApplication::processEvents();
    return buttonsInside(window);
}

// The window as it opened (shown, not resized here) on a screen of 1024 x
// 768: maximised, or within the room with every button inside it.
inline ::testing::AssertionResult opensOnSmallScreen(QWidget* window) {
    QApplication::processEvents();
    if (window->isMaximized())
        return ::testing::AssertionSuccess();
    if (window->width() > kSmallScreenRoom.width() || window->height() > kSmallScreenRoom.height())
        return ::testing::AssertionFailure() << window->objectName().toStdString() << " opens " << window->width()
                                             << "x" << window->height() << ", more than the "
                                             << kSmallScreenRoom.width() << "x" << kSmallScreenRoom.height()
                                             << " a screen of 1024 x 768 leaves a window";
    return buttonsInside(window);
}

} // namespace uitest
