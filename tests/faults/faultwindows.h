#pragma once
// What the fault tests do to a window: something is typed over the text of
// every edit and the next entry of every list is chosen, then every button
// and menu entry it has is pressed once, by a mouse click where the user
// could click it, while every
// window it opens over itself (a message of Qt's own, a file or colour
// chooser, a pop-up menu, another dialog) is closed again at once, as a user
// would cancel it; and the windows left open afterwards are closed.
#include "ui/tests/testinput.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace faulttest {

// Cancels every modal window and pop-up that opens over `window` while it lives.
class OtherWindowCloser {
public:
    explicit OtherWindowCloser(QWidget* window) : m_window(window) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { closeOthers(); });
        m_timer.start();
    }
    ~OtherWindowCloser() {
        m_timer.stop();
        closeOthers();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != m_window && !m_keep.contains(w))
                w->close();
    }
    // Windows that were open before (the main window under a dialog) stay.
    void keep(QWidget* w) { m_keep.append(w); }
    int closed() const { return m_closed; }

private:
    void closeOthers() {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            ++m_closed;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != m_window.data() && !m_keep.contains(modal)) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            ++m_closed;
        }
    }

    QPointer<QWidget> m_window;
    QList<QWidget*> m_keep;
    QTimer m_timer;
    int m_closed = 0;
};

// Types "7" over the whole text of every edit of `window` the user can type
// into (the text selected first, as a user does who types over a field) and
// leaves it by Tab, and chooses the next entry of every list from the
// keyboard. Returns how many controls were changed.
inline int enterSomething(QWidget* window) {
    int changed = 0;
    QList<QPointer<QWidget>> controls;
    for (QWidget* w : window->findChildren<QWidget*>())
        controls.append(w);
    for (const QPointer<QWidget>& w : controls) {
        if (!w || !w->isVisible() || !w->isEnabled())
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(w.data()); combo && combo->count() > 1) {
            combo->setFocus(Qt::TabFocusReason);
            uitest::keyClick(combo, Qt::Key_Down);
            ++changed;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w.data()); edit && !edit->isReadOnly() &&
                                                                   !qobject_cast<QComboBox*>(edit->parentWidget()) &&
                                                                   !qobject_cast<QAbstractSpinBox*>(edit->parentWidget())) {
            edit->setFocus(Qt::TabFocusReason);
            edit->selectAll();
            uitest::keyClick(edit, Qt::Key_7, QStringLiteral("7"));
            if (w)
                uitest::keyClick(w, Qt::Key_Tab);
            ++changed;
        }
        QApplication::processEvents();
    }
    return changed;
}

// Presses every enabled button of `window` once (a click at its middle when
// it is on the screen, its click otherwise: a button of a hidden tab page),
// then triggers every enabled menu entry and tool-bar action. Buttons and
// entries whose names are in `skip` are left alone. Returns how many were
// pressed.
inline int pressEverything(QWidget* window, const QStringList& skip = {}) {
    int pressed = 0;
    QList<QPointer<QAbstractButton>> buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        buttons.append(b);
    for (const QPointer<QAbstractButton>& b : buttons) {
        if (!b || !b->isEnabled() || (!b->objectName().isEmpty() && skip.contains(b->objectName())))
            continue;
        if (b->isVisible())
            uitest::mouseClick(b, b->rect().center());
        else
            b->click();
        ++pressed;
        QApplication::processEvents();
    }
    QList<QPointer<QAction>> actions;
    for (QAction* a : window->findChildren<QAction*>())
        actions.append(a);
    for (const QPointer<QAction>& a : actions) {
        if (!a || a->isSeparator() || a->menu() || !a->isEnabled() ||
            (!a->objectName().isEmpty() && skip.contains(a->objectName())))
            continue;
        a->trigger();
        ++pressed;
        QApplication::processEvents();
    }
    return pressed;
}

} // namespace faulttest
