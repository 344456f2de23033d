/*
 * Tells a date changed by the user from one set through setShownDate, so that the latter neither
 * runs onUserChange nor leaves the picker modified.
 */
#include "calc/windows/gadialog_dateedit.h"

#include "ui/fieldtext.h"
#include "ui/guard.h"

namespace ossira5 {

using platform::ui::guarded;

GADateEdit::GADateEdit(QWidget* parent) : TypedDateEdit(parent) {
    setShownDate(QDate());
    connect(this, &QDateEdit::dateChanged, this, guarded([this] {
        if (m_programSets)
            return;
        m_modified = true;
        if (onUserChange)
            onUserChange();
    }));
}

void GADateEdit::setShownDate(const QDate& d) {
    // setDate emits dateChanged before it returns, so the flag must be up before the call and down
    // after it.
    m_programSets = true;
    cancelTyping();
    setDate(d.isValid() ? d : blankDate());
    m_programSets = false;
    m_modified = false;
}

void GADateEdit::setFieldDisplayFormat(const QString& displayFormat) {
    if (displayFormat.isEmpty())
        return;
    const QString format = platform::ui::qtDateFormat(displayFormat);
    if (format != this->displayFormat())
        setDisplayFormat(format);
}

} // namespace ossira5
