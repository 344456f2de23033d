#pragma once
// Keyboard and mouse input for headless window tests: events sent to the
// real widgets as the window system would deliver them.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace uitest {

inline int keyOf(QChar c) {
    if (c.isDigit())
        return Qt::Key_0 + c.digitValue();
    if (c.isLetter() && c.toLatin1() != 0)
        return Qt::Key_A + (c.toUpper().toLatin1() - 'A');
    switch (c.toLatin1()) {
    case ' ': return Qt::Key_Space;
    case '.': return Qt::Key_Period;
    case ',': return Qt::Key_Comma;
    case '-': return Qt::Key_Minus;
    case '/': return Qt::Key_Slash;
    default: return Qt::Key_unknown;
    }
}

inline void keyClick(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

inline void keyClicks(QWidget* w, const QString& text) {
    for (QChar c : text)
        keyClick(w, keyOf(c), QString(c));
}

inline void mouseClick(QWidget* w, QPoint pos) {
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Runs `action` once, at the first turn of the event loop at which the
// window `window` gives is shown: a modal window that what the caller runs
// next opens, after the turns of the loop that let events through before it.
inline void whenShown(std::function<QWidget*()> window, std::function<void()> action) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, window = std::move(window), action = std::move(action)] {
        const QWidget* w = window();
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        const std::function<void()> run = action; // the timer and its copy go
        run();
    });
    timer->start();
}

// Shows and activates the window; false when it did not become active within 20 seconds.
inline bool showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QElapsedTimer t, asked;
    t.start();
    asked.start();
    // Asked again now and then, as a user clicks a window another one took
    // the activation from (on a loaded machine a window of the start may
    // close after the request); up to 20 s.
    while (!window->isActiveWindow() && t.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!window->isActiveWindow() && asked.elapsed() > 250) {
            window->activateWindow();
            asked.restart();
        }
    }
    return window->isActiveWindow();
}

} // namespace uitest
