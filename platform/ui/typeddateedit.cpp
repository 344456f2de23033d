#include "ui/typeddateedit.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <algorithm>

namespace platform::ui {

QDate TypedDateEdit::blankDate() { return QDate(kFirstTypedYear, 1, 1); }

TypedDateEdit::TypedDateEdit(QWidget* parent) : QDateEdit(parent) {
    setMinimumDate(blankDate());
    setSpecialValueText(QStringLiteral(" "));
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_watchedCalendar = calendarWidget();
    if (m_watchedCalendar)
        m_watchedCalendar->installEventFilter(this);
}

bool TypedDateEdit::isBlank() const { return date() == blankDate(); }

void TypedDateEdit::setBlank() { setDate(blankDate()); }

QDate TypedDateEdit::shownDate() const { return isBlank() ? QDate() : date(); }

static bool isSeparatorKey(const QKeyEvent* event) {
    const QString t = event->text();
    return t.size() == 1 && (t[0] == u'.' || t[0] == u'/' || t[0] == u'-');
}

void TypedDateEdit::keyPressEvent(QKeyEvent* event) {
    if (takeKeyFirst(event))
        return;
    if (!isReadOnly() && isSeparatorKey(event)) {
        // A separator ends the part being typed; after a part that filled
        // itself the picker is at the next part already.
        if (!m_sectionFilledItself && !isBlank() && currentSectionIndex() + 1 < sectionCount()) {
            if (currentSection() == QDateTimeEdit::YearSection && !finishTypedYear())
                return;
            setCurrentSectionIndex(currentSectionIndex() + 1);
            setSelectedSection(currentSection());
        }
        m_sectionFilledItself = false;
        return;
    }
    const bool all = lineEdit()->selectedText() == lineEdit()->text();
    if (!isReadOnly() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && (all || isBlank())) {
        if (mayChange()) {
            setBlank();
            blankedByUser();
        }
        return;
    }
    if (!isReadOnly() && isBlank() && !event->text().isEmpty() && event->text().at(0).isDigit()) {
        // Typing into a blank box starts from today, at the first section.
        if (!mayChange())
            return;
        setDate(QDate::currentDate());
        setCurrentSectionIndex(0);
        setSelectedSection(sectionAt(0));
    }
    const bool digit = !event->text().isEmpty() && event->text().at(0).isDigit();
    const int sectionBefore = currentSectionIndex();
    const bool inYear = currentSection() == QDateTimeEdit::YearSection;
    QDateEdit::keyPressEvent(event);
    if (!digit || isReadOnly()) {
        m_sectionFilledItself = false;
        m_yearDigits = 0;
        return;
    }
    m_yearDigits = inYear ? std::min(m_yearDigits + 1, 4) : 0;
    m_sectionFilledItself = currentSectionIndex() != sectionBefore;
}

bool TypedDateEdit::finishTypedYear() {
    const int typed = m_yearDigits;
    m_yearDigits = 0;
    if (typed == 0 || typed == 4 || sectionAt(0) == QDateTimeEdit::NoSection)
        return true;
    const QString yearFormat = displayFormat().contains(QLatin1String("yyyy")) ? QString() : QStringLiteral("yy");
    if (typed == 2 && yearFormat.isEmpty()) {
        // "14.03.88": the year of the window, not the year 88.
        const int yy = sectionText(QDateTimeEdit::YearSection).toInt() % 100;
        const int window = twoDigitYearWindow() > 0 ? twoDigitYearWindow() : kTypedDateYearWindow;
        const QDate d(expandTwoDigitYear(yy, window, QDate::currentDate().year()),
                      sectionText(QDateTimeEdit::MonthSection).toInt(), sectionText(QDateTimeEdit::DaySection).toInt());
        if (d.isValid()) {
            setDate(d);
            return true;
        }
    } else if (typed == 2) {
        return true; // the format itself has a two-digit year
    }
    const QString text = lineEdit()->text();
    showDateAgain();
    Dialogs::warning(notADateMessage(text, displayFormat()), {}, this);
    return false;
}

void TypedDateEdit::openCalendarAtToday() {
    if (!isBlank() || !calendarWidget())
        return;
    const QDate today = QDate::currentDate();
    calendarWidget()->setCurrentPage(m_popupStartYear > 0 ? m_popupStartYear : today.year(), today.month());
}

bool TypedDateEdit::eventFilter(QObject* watched, QEvent* event) {
    // However the calendar is opened, over a blank date it shows today's month.
    if (watched == m_watchedCalendar && event->type() == QEvent::Show)
        openCalendarAtToday();
    return QDateEdit::eventFilter(watched, event);
}

void TypedDateEdit::mousePressEvent(QMouseEvent* event) {
    if (onClick)
        onClick(this);
    if (calendarPopup() && calendarWidget()) {
        if (onDropDown)
            onDropDown(this);
        if (calendarWidget() != m_watchedCalendar) {
            m_watchedCalendar = calendarWidget();
            m_watchedCalendar->installEventFilter(this);
        }
    }
    QDateEdit::mousePressEvent(event);
    openCalendarAtToday();
}

void TypedDateEdit::focusInEvent(QFocusEvent* event) {
    m_sectionFilledItself = false;
    m_yearDigits = 0;
    QDateEdit::focusInEvent(event);
}

void TypedDateEdit::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason &&
        !finishTypedYear()) {
        QDateEdit::focusOutEvent(event);
        return; // refused: the picker keeps its date
    }
    QDateEdit::focusOutEvent(event);
    leftWithDate(event);
}

} // namespace platform::ui
