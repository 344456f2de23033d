/*
 * Turns a two-character day entry into a full date, choosing the latest such day that is not after
 * today. The short form supplies the workstation's format and the current date, while the long
 * form works from its arguments alone. Text that does not qualify comes back unchanged.
 */
#include "calendar.h"

#include "ui/datetext.h"

#include <QLocale>

namespace ossira5 {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysOfMonth(int year, int month) {
    switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return IsLeapYear(year) ? 29 : 28;
    default: return 0;
    }
}

// Takes the first character that is neither a letter nor a quote: "dd.MM.yyyy" gives '.'.
QChar DateSeparatorOf(const QString& pattern) {
    for (QChar c : pattern)
        if (!c.isLetter() && c != u'\'')
            return c;
    return u'/';
}

ShortDateFormat CurrentShortDateFormat() {
    const QString pattern = platform::ui::workstationDateFormat();
    return ShortDateFormat{pattern, DateSeparatorOf(pattern)};
}

QString CompleteDayEntry(const QString& text) {
    return CompleteDayEntry(text, CurrentShortDateFormat(), QDate::currentDate());
}

QString CompleteDayEntry(const QString& text, const ShortDateFormat& format, const QDate& today) {
    // The result is built as day, month, year, so the pattern must begin with the day.
    if (format.pattern.isEmpty() || (format.pattern.front() != u'd' && format.pattern.front() != u'D') ||
        text.size() != 2 || !today.isValid())
        return text;
    const QChar sep = format.separator;
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };

    int day = 0;
    QString head; // the text with the separator after the day
    if (digit(text[0]) && digit(text[1])) {
        day = text.toInt();
        // Two digits must fit the current month: "31" typed in April stays as it is, although
        // March has 31 days.
        if (day < 1 || day > DaysOfMonth(today.year(), today.month()))
            return text;
        head = text + sep;
    } else if (digit(text[0]) && text[1] == sep) {
        day = text[0].unicode() - u'0';
        if (day < 1)
            return text;
        head = text;
    } else {
        return text;
    }

    int year = today.year();
    int month = today.month();
    // On 5 January 2024 "28" becomes "28.12.2023" with '.' as separator, while "05" stays in
    // January.
    if (day > today.day()) {
        if (month == 1) {
            month = 12;
            --year;
        } else {
            --month;
        }
    }
    // The previous month can be shorter than this one (30 on 5 March).
    if (day > DaysOfMonth(year, month))
        return text;
    return head + QString::number(month) + sep + QString::number(year);
}

} // namespace ossira5
