/*
 * Tells whether a key press would alter an edit's text: the editing shortcuts are tried first,
 * then the deleting and line keys, then whatever yields a printable first character.
 */
#include "ui/textkeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace platform::ui {

bool keyChangesText(const QKeyEvent* e, bool multiLine) {
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo))
        return true;
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: return multiLine;
    default: break;
    }
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

} // namespace platform::ui
