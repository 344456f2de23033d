#pragma once
// The date picker as the user types into it: a date edit that can show no
// date (a blank box). Typing into a blank box starts from today's date;
// Delete or Backspace on the whole selected text makes it blank again.
//
// Typed dates read as typed, in the order of the display format: a full
// stop, slash or dash ends the part being typed (and is passed over after a
// part that filled itself), and a year of two digits is put into the
// two-digit-year window (datetext.h). A year of one or three digits, or a
// date the picker cannot hold, is refused with a message, and the picker
// shows its date from before the typing again. The calendar of a blank
// picker opens at today (or at the popup start year).
//
// The data-aware picker (dbdateedit.h) and the pickers of windows that keep
// their dates themselves are both made of this one.
#include <QDateEdit>
#include <functional>

namespace platform::ui {

class TypedDateEdit : public QDateEdit {
public:
    explicit TypedDateEdit(QWidget* parent = nullptr);

    bool isBlank() const;
    // Blanks the picker as a change by the user would.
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
    // The date that stands for "no date": below every date a record holds.
    static QDate blankDate();

    // Whether the key is taken before the picker reads it (true: consumed).
    virtual bool takeKeyFirst(QKeyEvent*) { return false; }
    // Asked before the user's key changes the date; false: the key is ignored.
    virtual bool mayChange() { return true; }
    // The user blanked the picker with Delete or Backspace.
    virtual void blankedByUser() {}
    // A typed date was refused: the picker shows its date from before again.
    virtual void showDateAgain() = 0;
    // The focus left, after the typed date was read (not after a refusal).
    virtual void leftWithDate(QFocusEvent*) {}

    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // Puts a typed two-digit year into the window and refuses years of one
    // or three digits; false after a refusal (the message was shown).
    bool finishTypedYear();
    void openCalendarAtToday();
    bool eventFilter(QObject* watched, QEvent* event) override;
    int m_popupStartYear = 0;
    bool m_sectionFilledItself = false; // the last digit moved on to the next part
    int m_yearDigits = 0;               // digits typed into the year in a row
    QObject* m_watchedCalendar = nullptr;
};

} // namespace platform::ui
