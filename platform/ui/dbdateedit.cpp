#include "ui/dbdateedit.h"
#include "ui/fieldtext.h"

#include "db/field.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

namespace platform::ui {

namespace {

// The date that stands for "no date": below every date a record holds.
const QDate kBlank(100, 1, 1);

} // namespace

DBDateEdit::DBDateEdit(QWidget* parent) : QDateEdit(parent), DataControl(this) {
    setMinimumDate(kBlank);
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    connect(this, &QDateEdit::dateChanged, this, [this] { userChanged(); });
    loadFromField();
}

bool DBDateEdit::isBlank() const { return date() == kBlank; }

void DBDateEdit::setBlank() { setDate(kBlank); }

QDate DBDateEdit::shownDate() const { return isBlank() ? QDate() : date(); }

void DBDateEdit::userChanged() {
    if (m_loading)
        return;
    if (!beginChange())
        return;
    setDataModified(true);
}

void DBDateEdit::keyPressEvent(QKeyEvent* event) {
    if (filterKey(event))
        return;
    const bool all = lineEdit()->selectedText() == lineEdit()->text();
    if (!isReadOnly() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && (all || isBlank())) {
        if (beginChange()) {
            setBlank();
            setDataModified(true);
        }
        return;
    }
    if (!isReadOnly() && isBlank() && !event->text().isEmpty() && event->text().at(0).isDigit()) {
        // Typing into a blank box starts from today, at the first section.
        if (!beginChange())
            return;
        setDate(QDate::currentDate());
        setCurrentSectionIndex(0);
        setSelectedSection(sectionAt(0));
    }
    QDateEdit::keyPressEvent(event);
}

void DBDateEdit::mousePressEvent(QMouseEvent* event) {
    if (onClick)
        onClick(this);
    if (calendarPopup() && calendarWidget()) {
        if (onDropDown)
            onDropDown(this);
        if (isBlank()) {
            const QDate today = QDate::currentDate();
            calendarWidget()->setCurrentPage(m_popupStartYear > 0 ? m_popupStartYear : today.year(), today.month());
        }
    }
    QDateEdit::mousePressEvent(event);
}

void DBDateEdit::focusOutEvent(QFocusEvent* event) {
    QDateEdit::focusOutEvent(event);
    focusLeft(event);
}

void DBDateEdit::loadFromField() {
    const db::Field* f = field();
    m_loading = true;
    const QDate d = f && !f->isNull() ? f->asDate() : QDate();
    setDate(d.isValid() ? d : kBlank);
    if (f && !f->displayFormat.isEmpty()) {
        const QString format = qtDateFormat(f->displayFormat);
        if (format != displayFormat())
            setDisplayFormat(format);
    }
    m_loading = false;
}

void DBDateEdit::writeToField(db::Field& f) {
    const QDate d = shownDate();
    d.isValid() ? f.setValue(d) : f.clear();
}

} // namespace platform::ui
