#pragma once
// The date picker of the gestational-age dialog: the program's date picker
// (typing, blanking and the calendar of typeddateedit.h, as in the main
// window) over a date the dialog keeps itself rather than a bound field.
//
// `onUserChange` runs when the user changes the date (not when the program
// sets it with setShownDate / setBlank); `isModified` tells whether the user
// changed it since the program last set it (a program may also mark it).
#include "ui/typeddateedit.h"

#include <QDate>
#include <functional>

namespace ossira5 {

class GADateEdit : public platform::ui::TypedDateEdit {
public:
    explicit GADateEdit(QWidget* parent = nullptr);

    // Sets the date (blank for an invalid date) as the program: no change
    // event, not modified; a date being typed is dropped.
    void setShownDate(const QDate& date);
    void setBlank() { setShownDate(QDate()); }
    // Shows dates in the order and form of a field's display format (the
    // database layer's letters); an empty format keeps the picker's.
    void setFieldDisplayFormat(const QString& displayFormat);

    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    std::function<void()> onUserChange;

private:
    bool m_programSets = false;
    bool m_modified = false;
};

} // namespace ossira5
