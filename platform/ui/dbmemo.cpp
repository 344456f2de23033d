/*
 * Plain and rich multi-line editors that show one field's text and write edits back to it. A key
 * that would change the text must first pass beginChange; textChanged then marks the data
 * modified, except while m_loading shows that the change comes from loading the field.
 */
#include "ui/dbmemo.h"
#include "ui/guard.h"

#include "ui/textkeys.h"

#include "db/field.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace platform::ui {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent), DataControl(this) {
    connect(this, &QPlainTextEdit::textChanged, this, guarded([this] {
        if (!m_loading)
            setDataModified(true);
    }));
    loadFromField();
}

void DBMemo::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    // On a read-only control beginChange is not asked, and the key still reaches the base class.
    if (keyChangesText(event, true) && !isReadOnly() && !beginChange())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    focusLeft(event);
}

void DBMemo::loadFromField() {
    const db::Field* f = field();
    const QString shown = f ? f->asString() : QString();
    // Setting equal text again would reset the cursor and the undo history.
    if (shown == toPlainText())
        return;
    m_loading = true;
    setPlainText(shown);
    m_loading = false;
}

void DBMemo::writeToField(db::Field& f) {
    const QString t = toPlainText();
    // Emptied text clears the field instead of storing an empty string.
    t.isEmpty() ? f.clear() : f.setValue(t);
}

DBRichEdit::DBRichEdit(QWidget* parent) : QTextEdit(parent), DataControl(this) {
    connect(this, &QTextEdit::textChanged, this, guarded([this] {
        if (!m_loading)
            setDataModified(true);
    }));
    loadFromField();
}

void DBRichEdit::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    if (keyChangesText(event, true) && !isReadOnly() && !beginChange())
        return;
    QTextEdit::keyPressEvent(event);
}

void DBRichEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    focusLeft(event);
}

void DBRichEdit::loadFromField() {
    const db::Field* f = field();
    m_loading = true;
    const QString t = f ? f->asString() : QString();
    // Judged by its tags: "<b>x</b>" shows as a bold x.
    if (Qt::mightBeRichText(t))
        setHtml(t);
    else
        setPlainText(t);
    m_loading = false;
}

// Emptiness is tested on the plain text because toHtml returns markup even for an empty document.
void DBRichEdit::writeToField(db::Field& f) {
    // A memo column keeps the formatting; a text column of fixed width the text.
    if (toPlainText().isEmpty())
        f.clear();
    else
        f.setValue(f.dataType() == db::FieldType::Memo ? toHtml() : toPlainText());
}

} // namespace platform::ui
