#pragma once
// Data-aware single-line edit: shows the field's display text and writes
// the typed text into the field when the focus leaves it. The first key that
// changes the text puts the dataset into edit mode.
#include "ui/datalink.h"

#include <QLineEdit>

namespace platform::ui {

class DBEdit : public QLineEdit, public DataControl {
public:
    explicit DBEdit(QWidget* parent = nullptr);

    // Runs at every change of the text, by the user or by the field.
    std::function<void(QWidget* sender)> onChange;
    // The text the edit shows of its field's value (for example a figure
    // rounded for reading); none: the field's display text. What the user
    // types is written as typed.
    std::function<QString(const db::Field& field)> shownText;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;
};

// The edit the right-to-left screens use; it behaves as DBEdit.
class DBAltEdit : public DBEdit {
public:
    using DBEdit::DBEdit;
};

} // namespace platform::ui
