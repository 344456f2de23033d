/*
 * Lays one temporary widget over a table cell and reports its text through callbacks. open and
 * openDate create a line edit, list or date picker, and place positions it and starts filtering
 * its events. Enter, a choice or loss of focus leads to commitEdit, Escape straight to close.
 * m_editor tells whether an edit is open, and just one of m_line, m_list and m_date is set with
 * it.
 */
#include "celleditor.h"

#include "ui/datetext.h"
#include "ui/typeddateedit.h"
#include "ui/guard.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace harvel {

using platform::ui::guarded;

CellEditor::CellEditor(QTableView* view) : QObject(view), m_view(view) {}

void CellEditor::open(int row, int column, const QString& text, const QStringList& choices) {
    // An edit still open is dropped without a commit, though onClosed runs for it.
    close();
    if (choices.isEmpty()) {
        m_line = new QLineEdit(text, m_view->viewport());
        m_line->selectAll();
        connect(m_line, &QLineEdit::returnPressed, this, guarded([this] { commit(); }));
        place(m_line, row, column);
    } else {
        m_list = new QComboBox(m_view->viewport());
        m_list->addItems(choices);
        // A text missing from the choices gives -1, which becomes 0, the first choice. The signal
        // activated comes only from the user, so this line commits nothing.
        m_list->setCurrentIndex(std::max(0, static_cast<int>(choices.indexOf(text))));
        connect(m_list, &QComboBox::activated, this, guarded([this](int) { commit(); }));
        place(m_list, row, column);
    }
}

void CellEditor::openDate(int row, int column, const QDate& date, const QString& caption) {
    close();
    m_date = new platform::ui::TypedDateEdit(m_view->viewport());
    m_date->setDisplayFormat(platform::ui::workstationDateFormat());
    m_date->setFieldCaption(caption);
    if (date.isValid())
        m_date->setDate(date);
    else
        m_date->setBlank();
    place(m_date, row, column);
}

void CellEditor::place(QWidget* editor, int row, int column) {
    // The rectangle is in viewport coordinates, which is why the editors are children of the
    // viewport.
    const QRect cell = m_view->visualRect(m_view->model()->index(row, column));
    m_editor = editor;
    m_column = column;
    editor->setObjectName(QStringLiteral("CellEditor"));
    editor->installEventFilter(this);
    editor->setGeometry(cell);
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

void CellEditor::close() {
    const bool wasOpen = m_editor != nullptr;
    if (m_editor) {
        // Must come before hide, which takes the focus away: the filter would see that and commit
        // an edit being cancelled.
        m_editor->removeEventFilter(this);
        m_editor->hide();
        // Deletion waits because close is often called from the editor's own signal or event.
        m_editor->deleteLater();
    }
    m_editor = nullptr;
    m_line = nullptr;
    m_list = nullptr;
    m_date = nullptr;
    m_column = -1;
    // The members are cleared by now, so the handler can open another editor.
    if (wasOpen && onClosed)
        onClosed();
}

void CellEditor::commitEdit(bool leaving) {
    if (!m_editor || m_committing)
        return;
    // A message from finishTyping can take the focus and lead back here; the flag stops that
    // second commit.
    m_committing = true;
    if (m_date && !m_date->finishTyping()) {
        // Refused (the picker said why): nothing is committed.
        if (leaving)
            close();
        m_committing = false;
        return;
    }
    QString text;
    if (m_date)
        text = m_date->isBlank() ? QString() : m_date->date().toString(QStringLiteral("yyyy-MM-dd"));
    else
        text = m_line ? m_line->text() : m_list->currentText();
    // The text is read first, as close clears the pointers. onClosed therefore runs before
    // onCommit, and column() is already -1 in both.
    close();
    if (onCommit)
        onCommit(text);
    m_committing = false;
}

bool CellEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                close();
                return true;
            }
            if ((m_list || m_date) && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                commit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && (m_line || m_date) && !m_committing && commitOnFocusOut) {
            // The calendar of a date or a message over the window does not end the edit.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            // A line edit commits for any reason of leaving; a list never commits this way.
            if (m_line || (why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason))
                commitEdit(true);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace harvel
