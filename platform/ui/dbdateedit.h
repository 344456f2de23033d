#pragma once
// Data-aware date picker that can show no date: an empty field shows a
// blank box. Typing into a blank box starts from today's date; Delete or
// Backspace on the whole selected text makes it blank again. The date is
// written into the field when the focus leaves the picker (not when its
// calendar pops up).
//
// Typed dates read as typed: a full stop, slash or dash ends the part being
// typed (and is passed over after a part that filled itself), and a year of
// two digits is put into the two-digit-year window (datetext.h). A year of
// one or three digits, or one outside the dates the picker holds, is refused
// with a message and the picker shows the field's date again. The calendar
// of a blank picker opens at today (or at the popup start year).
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
    void focusInEvent(QFocusEvent* event) override;
    void loadFromField() override;
    void writeToField(db::Field& field) override;

private:
    void userChanged();
    // Puts a typed two-digit year into the window and refuses years of one
    // or three digits; false after a refusal (the message was shown).
    bool finishTypedYear();
    void openCalendarAtToday();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool m_loading = false;
    int m_popupStartYear = 0;
    bool m_sectionFilledItself = false; // the last digit moved on to the next part
    int m_yearDigits = 0;               // digits typed into the year in a row
    QObject* m_watchedCalendar = nullptr;
};

} // namespace platform::ui
