/*
 * Turns windows laid out with fixed coordinates into their right-to-left mirror image. A window
 * passes its events and a flag of its own to MirrorAtFirstActivation, which acts once per flag. A
 * value in g_override outranks the system language.
 */
#include "righttoleft.h"

#include <QDialog>
#include <QEvent>
#include <QLocale>
#include <QWidget>
#include <optional>

namespace ossira5 {

namespace {
std::optional<bool> g_override;

void mirrorChildren(QWidget* parent) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        const QRect g = w->geometry();
        // In a parent 500 wide, a control at x 10 with width 60 moves to 500 - 10 - 60 = 430. A
        // second pass would move it back.
        w->move(parent->width() - g.x() - g.width(), g.y());
        mirrorChildren(w);
    }
}
} // namespace

bool IsMiddleEastLocale() {
    if (g_override)
        return *g_override;
    switch (QLocale::system().language()) {
    case QLocale::Arabic:
    case QLocale::Hebrew:
    case QLocale::Persian:
    case QLocale::Urdu: return true;
    default: return false;
    }
}

void SetMiddleEastLocaleForTesting(bool middleEast) { g_override = middleEast; }
void ClearMiddleEastLocaleOverride() { g_override.reset(); }

void SetRightToLeftWindowStyle(QWidget* window) { window->setLayoutDirection(Qt::RightToLeft); }

void MirrorWindow(QWidget* window) {
    // Controls placed by coordinates do not follow the layout direction.
    mirrorChildren(window);
    window->setLayoutDirection(Qt::RightToLeft);
    if (qobject_cast<QDialog*>(window))
        FixDialogBorder(window);
}

void MirrorAtFirstActivation(QWidget* window, const QEvent* event, bool& mirrored) {
    if (event->type() == QEvent::WindowActivate && !mirrored && IsMiddleEastLocale()) {
        // Set before mirroring, because FixDialogBorder shows the window again, which can activate
        // it and lead back here.
        mirrored = true;
        MirrorWindow(window);
    }
}

void FixDialogBorder(QWidget* dialog) {
    // setWindowFlags hides a visible window, so its state is kept to show it again.
    const bool visible = dialog->isVisible();
    Qt::WindowFlags f = dialog->windowFlags();
    f &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    f |= Qt::MSWindowsFixedSizeDialogHint;
    dialog->setWindowFlags(f);
    dialog->setFixedSize(dialog->size());
    if (visible)
        dialog->show();
}

} // namespace ossira5
