#pragma once
// What the fault tests do to a window: something is typed over the text of
// every edit and the next entry of every list is chosen, then every button
// and menu entry it has is pressed once, by a mouse click where the user
// could click it, while every
// window it opens over itself (a message of Qt's own, a file or colour
// chooser, a pop-up menu, another dialog) is closed again at once, as a user
// would cancel it; and the windows left open afterwards are closed.
#include "ui/dialogs.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/testinput.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

namespace faulttest {

// While one lives, every message and question of the program is shown in the
// program's own message box, as the user sees it, and answered a moment later
// with its default button; what the event loop does meanwhile and once the
// box is gone (a window activated again, a focus change, a timer) runs as it
// does for the user. Records each box with the boxes open under it.
class RealMessageBoxes final : public platform::ui::DialogHandler {
public:
    struct Shown {
        platform::ui::DialogRequest request;
        int under = 0; // boxes still open when this one came
    };
    RealMessageBoxes() : m_previous(platform::ui::Dialogs::setHandler(this)) { ++active(); }
    ~RealMessageBoxes() override {
        platform::ui::Dialogs::setHandler(m_previous);
        --active();
    }
    RealMessageBoxes(const RealMessageBoxes&) = delete;
    RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;

    platform::ui::Button ask(const platform::ui::DialogRequest& request) override {
        m_shown.push_back({request, m_open});
        ++m_open;
        QTimer answer;
        answer.setInterval(5);
        QElapsedTimer since;
        since.start();
        QObject::connect(&answer, &QTimer::timeout, [&since] {
            // Answered once it has been on the screen a moment (activated,
            // where the platform activates windows).
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || since.elapsed() < 30)
                return;
            if (QAbstractButton* b = box->defaultButton())
                b->click();
            else
                box->reject();
        });
        answer.start();
        const platform::ui::Button pressed = platform::ui::messageBoxHandler().ask(request);
        --m_open;
        return pressed;
    }
    // The boxes shown since the last call.
    std::vector<Shown> take() { return std::exchange(m_shown, {}); }
    // Lets the event loop run until no box has come for a while: what a
    // closed box sets off comes within that. Boxes that keep coming end it
    // after a dozen.
    void settle() {
        for (size_t seen = size_t(-1); seen != m_shown.size() && m_shown.size() < 12;) {
            seen = m_shown.size();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 150)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // How many live: their boxes are left to them by OtherWindowCloser.
    static int& active() {
        static int n = 0;
        return n;
    }

private:
    platform::ui::DialogHandler* m_previous;
    std::vector<Shown> m_shown;
    int m_open = 0;
};

// The messages of each press of pressEverything: a press that shows more
// than one message other than a question reports one failure more than once.
class MessagesPerPress {
public:
    explicit MessagesPerPress(const platform::ui::ScriptedDialogs& dialogs)
        : m_dialogs(dialogs), m_seen(dialogs.shown().size()) {}
    // For pressEverything's `afterEach`.
    std::function<void(const QString&)> afterEach() {
        return [this](const QString& pressed) { take(pressed); };
    }
    // Each press that showed more than one message, with what it showed.
    const QStringList& repeated() const { return m_repeated; }

private:
    void take(const QString& pressed) {
        const auto& shown = m_dialogs.shown();
        QStringList messages;
        for (size_t i = m_seen; i < shown.size(); ++i)
            if (shown[i].type != platform::ui::DialogType::Confirmation)
                messages << shown[i].text;
        m_seen = shown.size();
        if (messages.size() > 1)
            m_repeated << pressed + QStringLiteral(":\n  ") + messages.join(QStringLiteral("\n  "));
    }
    const platform::ui::ScriptedDialogs& m_dialogs;
    size_t m_seen;
    QStringList m_repeated;
};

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
        if (RealMessageBoxes::active() > 0 && qobject_cast<QMessageBox*>(modal))
            return; // a message of the program, answered by RealMessageBoxes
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
// entries whose names are in `skip` are left alone; `afterEach` runs after
// each press with the name and caption of what was pressed. Returns how many
// were pressed.
inline int pressEverything(QWidget* window, const QStringList& skip = {},
                           const std::function<void(const QString&)>& afterEach = {}) {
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
        if (afterEach)
            afterEach(b ? b->objectName() + QLatin1Char(' ') + b->text() : QString());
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
        if (afterEach)
            afterEach(a ? a->objectName() + QLatin1Char(' ') + a->text() : QString());
    }
    return pressed;
}

} // namespace faulttest
