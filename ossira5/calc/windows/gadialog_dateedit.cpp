#include "calc/windows/gadialog_dateedit.h"

#include "ui/fieldtext.h"

namespace ossira5 {

GADateEdit::GADateEdit(QWidget* parent) : TypedDateEdit(parent) {
    setShownDate(QDate());
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (m_programSets)
            return;
        m_modified = true;
        if (onUserChange)
            onUserChange();
    });
}

void GADateEdit::setShownDate(const QDate& d) {
    m_programSets = true;
    setDate(d.isValid() ? d : blankDate());
    m_programSets = false;
    m_modified = false;
    m_dateBeforeTyping = d;
}

void GADateEdit::setFieldDisplayFormat(const QString& displayFormat) {
    if (displayFormat.isEmpty())
        return;
    const QString format = platform::ui::qtDateFormat(displayFormat);
    if (format != this->displayFormat())
        setDisplayFormat(format);
}

void GADateEdit::focusInEvent(QFocusEvent* event) {
    m_dateBeforeTyping = shownDate();
    TypedDateEdit::focusInEvent(event);
}

void GADateEdit::showDateAgain() {
    // A change by the user: the dialog stores the date shown again.
    setDate(m_dateBeforeTyping.isValid() ? m_dateBeforeTyping : blankDate());
}

} // namespace ossira5
