#include "celleditor.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

namespace harvel {

CellEditor::CellEditor(QTableView* view) : QObject(view), m_view(view) {}

void CellEditor::open(int row, int column, const QString& text, const QStringList& choices) {
    close();
    const QRect cell = m_view->visualRect(m_view->model()->index(row, column));
    QWidget* editor = nullptr;
    if (choices.isEmpty()) {
        m_line = new QLineEdit(text, m_view->viewport());
        m_line->selectAll();
        connect(m_line, &QLineEdit::returnPressed, this, &CellEditor::commit);
        editor = m_line;
    } else {
        m_list = new QComboBox(m_view->viewport());
        m_list->addItems(choices);
        m_list->setCurrentIndex(std::max(0, static_cast<int>(choices.indexOf(text))));
        connect(m_list, &QComboBox::activated, this, [this](int) { commit(); });
        editor = m_list;
    }
    m_editor = editor;
    m_column = column;
    editor->setObjectName(QStringLiteral("CellEditor"));
    editor->installEventFilter(this);
    editor->setGeometry(cell);
    editor->show();
    editor->setFocus();
}

void CellEditor::close() {
    const bool wasOpen = m_editor != nullptr;
    if (m_editor) {
        m_editor->removeEventFilter(this);
        m_editor->hide();
        m_editor->deleteLater();
    }
    m_editor = nullptr;
    m_line = nullptr;
    m_list = nullptr;
    m_column = -1;
    if (wasOpen && onClosed)
        onClosed();
}

void CellEditor::commit() {
    if (!m_editor || m_committing)
        return;
    m_committing = true;
    const QString text = m_line ? m_line->text() : m_list->currentText();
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
            if (m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                commit();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_line && !m_committing && commitOnFocusOut) {
            commit();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace harvel
