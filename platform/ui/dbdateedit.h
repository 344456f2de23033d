#pragma once
// Data-aware date picker that can show no date: an empty field shows a
// blank box. Typing into a blank box starts from today's date; Delete or
// Backspace on the whole selected text makes it blank again. The date is
// written into the field when the focus leaves the picker (not when its
// calendar pops up).
#include "ui/datalink.h"

#include <QDateEdit>

namespace platform::ui {

class DBDateEdit : public QDateEdit, public DataControl {
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

    bool isBlank() const;
    void setBlank();
    // The date shown; invalid when blank.
    QDate shownDate() const;

    // The year the calendar shows when it pops up over a blank date (0: the
    // current year).
    void setPopupStartYear(int year) { m_popupStartYear = year; }
    int popupStartYear() const { return m_popupStartYear; }

    // When the calendar drops down, and when the user clicks the picker.
    std::function<void(QWidget* sender)> onDropDown;
    std::function<void(QWidget* sender)> onClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    void userChanged();
    bool m_loading = false;
    int m_popupStartYear = 0;
};

} // namespace platform::ui
