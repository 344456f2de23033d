#include "calc/windows/gadialog_dateedit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace ossira5 {

namespace {

// The date that stands for "no date": below every date a record holds.
const QDate kBlank(100, 1, 1);

} // namespace

GADateEdit::GADateEdit(QWidget* parent) : QDateEdit(parent) {
    setMinimumDate(kBlank);
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setShownDate(QDate());
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (m_programSets)
            return;
        m_modified = true;
        if (onUserChange)
            onUserChange();
    });
}

bool GADateEdit::isBlank() const { return date() == kBlank; }

QDate GADateEdit::shownDate() const { return isBlank() ? QDate() : date(); }

void GADateEdit::setShownDate(const QDate& d) {
    m_programSets = true;
    setDate(d.isValid() ? d : kBlank);
    m_programSets = false;
    m_modified = false;
}

void GADateEdit::keyPressEvent(QKeyEvent* event) {
    const bool all = lineEdit()->selectedText() == lineEdit()->text();
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && (all || isBlank())) {
        setDate(kBlank); // a change by the user
        return;
    }
    if (isBlank() && !event->text().isEmpty() && event->text().at(0).isDigit()) {
        setDate(QDate::currentDate());
        setCurrentSectionIndex(0);
        setSelectedSection(sectionAt(0));
    }
    QDateEdit::keyPressEvent(event);
}

} // namespace ossira5
