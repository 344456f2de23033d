#pragma once
// The date picker of the gestational-age dialog: a date edit that can hold no
// date (it then shows a blank box). Delete or Backspace over the whole text
// blanks it; typing a digit into a blank box starts from today.
//
// `onUserChange` runs when the user changes the date (not when the program
// sets it with setShownDate / setBlank); `isModified` tells whether the user
// changed it since the program last set it (a program may also mark it).
#include <QDate>
#include <QDateEdit>
#include <functional>

namespace ossira5 {

class GADateEdit : public QDateEdit {
public:
    explicit GADateEdit(QWidget* parent = nullptr);

    bool isBlank() const;
    // The date shown; invalid when blank.
    QDate shownDate() const;
    // Sets the date (blank for an invalid date) as the program: no change
    // event, not modified.
    void setShownDate(const QDate& date);
    void setBlank() { setShownDate(QDate()); }

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    std::function<void()> onUserChange;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_programSets = false;
    bool m_modified = false;
};

} // namespace ossira5
