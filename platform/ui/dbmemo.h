#pragma once
// Data-aware multi-line texts: the memo (plain text) and the rich edit
// (formatted text, stored as HTML in a memo column, as plain text in a text
// column). Both write on leaving, like DBEdit.
#include "ui/datalink.h"

#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform::ui {

class DBMemo : public QPlainTextEdit, public DataControl {
public:
    explicit DBMemo(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    bool m_loading = false;
};

class DBRichEdit : public QTextEdit, public DataControl {
public:
    explicit DBRichEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    bool m_loading = false;
};

} // namespace platform::ui
