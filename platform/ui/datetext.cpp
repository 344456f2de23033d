/*
 * Reads dates typed by the user and explains why a text is not one. dateFormatParts reduces a date
 * format to the order, widths and separators of day, month and year. readTypedDate splits the
 * text, assigns the pieces in that order and records either a date or a fault, which
 * notADateMessage turns into a sentence. The short overloads fill in the current year and the
 * program-wide window for two-digit years. workstationDateFormat chooses a format whose month is a
 * number.
 */
#include "ui/datetext.h"

#include "db/field.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace platform::ui {

namespace {
// 0 or less means that no window was set; the short readTypedDate then takes kTypedDateYearWindow.
int g_window = 0;

char partLetter(QChar c) {
    if (c == u'd' || c == u'D')
        return 'd';
    if (c == u'M' || c == u'm')
        return 'M';
    if (c == u'y' || c == u'Y')
        return 'y';
    return 0;
}

} // namespace

// Walks through the format in runs of equal characters and stops after three parts. "dd.MM.yyyy"
// gives the order d, M, y, the widths 2, 2, 4 and two full stops as separators.
DateFormatParts dateFormatParts(const QString& format) {
    DateFormatParts p;
    int n = 0;
    QString between;
    bool seen[3] = {false, false, false};
    for (qsizetype i = 0; i < format.size() && n < 3;) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        const char l = partLetter(c);
        if (l == 'd' && run > 2) { // "ddd" is a day name, not a number
            i += run;
            continue;
        }
        if (l) {
            const int k = l == 'd' ? 0 : l == 'M' ? 1 : 2;
            // A letter that comes back later does not count a second time; the first run decides
            // the position and the width.
            if (!seen[k]) {
                seen[k] = true;
                if (l == 'M' && run > 2)
                    p.numeric = false; // a month written by name
                // The text gathered since the previous part is complete now that the next part
                // begins.
                if (n > 0)
                    p.separators[n - 1] = between;
                p.order[n] = l;
                p.widths[n] = l == 'y' ? (run <= 2 ? 2 : 4) : int(std::min<qsizetype>(run, 2));
                ++n;
                between.clear();
            }
        } else if (n > 0) {
            if (c == u'\'') { // quoted text
                qsizetype end = format.indexOf(u'\'', i + 1);
                // A quote that is not closed takes the rest of the format; run then reaches past
                // the end and the loop stops.
                if (end < 0)
                    end = format.size();
                between += format.mid(i + 1, end - i - 1);
                run = end - i + 1;
            } else {
                between += QString(run, c);
            }
        }
        i += run;
    }
    // An incomplete format still yields a usable order for readTypedDate, but it is marked as not
    // numeric, so workstationDateFormat passes it over.
    if (n != 3)
        return DateFormatParts{{'d', 'M', 'y'}, {2, 2, 4}, {QStringLiteral("."), QStringLiteral(".")}, false};
    return p;
}

int twoDigitYearWindow() { return g_window; }
void setTwoDigitYearWindow(int years) { g_window = years; }

// Places yy in the hundred years that begin window years before the current one. With window 50
// and the year 2024 that is 1974 to 2073: 80 gives 1980, while 30 gives 1930 first, which is too
// early, and so 2030.
int expandTwoDigitYear(int yy, int window, int currentYear) {
    const int first = currentYear - window; // the first year of the hundred
    int year = (first / 100) * 100 + yy;
    if (year < first)
        year += 100;
    return year;
}

TypedDate readTypedDate(const QString& text, const QString& format, int window, int currentYear) {
    TypedDate r;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        r.fault = TypedDateFault::Empty;
        return r;
    }
    DateFormatParts order = dateFormatParts(format);
    QStringList parts;
    // The two separators need not be the same: "1.2/2024" is taken.
    static const QRegularExpression separated(QStringLiteral("^([0-9]{1,4})[./-]([0-9]{1,4})[./-]([0-9]{1,4})$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (const auto m = separated.match(t); m.hasMatch()) {
        // Four digits in front can only be a year, so "2024-03-14" is read correctly even when the
        // format begins with the day.
        parts = {m.captured(1), m.captured(2), m.captured(3)};
        if (parts[0].size() == 4 && order.order[0] != 'y')
            order.order = {'y', 'M', 'd'}; // written as an ISO date
    } else if (digits.match(t).hasMatch()) {
        // Digits alone: day and month of two digits, the year of two or four.
        const int yearWidth = static_cast<int>(t.size()) - 4;
        // Six digits leave two for the year and eight leave four; other lengths cannot be divided
        // without guessing. With the order d, M, y, "140388" becomes 14, 03 and 88.
        if (yearWidth != 2 && yearWidth != 4) {
            r.fault = TypedDateFault::Form;
            return r;
        }
        qsizetype at = 0;
        for (int k = 0; k < 3; ++k) {
            const int w = order.order[k] == 'y' ? yearWidth : 2;
            parts << t.mid(at, w);
            at += w;
        }
    } else {
        r.fault = TypedDateFault::Form;
        return r;
    }
    // Remembered and not returned at once, so that a day or month with too many digits is reported
    // first, wherever the year stands.
    bool yearDigitsWrong = false;
    for (int k = 0; k < 3; ++k) {
        const QString& p = parts[k];
        const int v = p.toInt();
        switch (order.order[k]) {
        case 'd':
            if (p.size() > 2) {
                r.fault = TypedDateFault::Form;
                return r;
            }
            r.day = v;
            break;
        case 'M':
            if (p.size() > 2) {
                r.fault = TypedDateFault::Form;
                return r;
            }
            r.month = v;
            break;
        default:
            if (p.size() == 2)
                r.year = expandTwoDigitYear(v, window, currentYear);
            else if (p.size() == 4)
                r.year = v;
            else
                yearDigitsWrong = true;
        }
    }
    // The order of the tests matters: the day can be checked only against a valid year and month,
    // and the message for a wrong day calculates the length of that month. With a fault, r.date is
    // left as it was created.
    if (yearDigitsWrong)
        r.fault = TypedDateFault::YearDigits;
    else if (r.year < kFirstTypedYear || r.year > kLastTypedYear)
        r.fault = TypedDateFault::YearRange;
    else if (r.month < 1 || r.month > 12)
        r.fault = TypedDateFault::Month;
    else if (!QDate(r.year, r.month, r.day).isValid())
        r.fault = TypedDateFault::Day; // a day the month does not have
    else
        r.date = QDate(r.year, r.month, r.day);
    return r;
}

QDate dateFromTypedText(const QString& text, const QString& format, int window, int currentYear) {
    return readTypedDate(text, format, window, currentYear).date;
}

TypedDate readTypedDate(const QString& text, const QString& format) {
    // The current year is taken at each call, so the hundred years move along in a program that
    // runs over New Year.
    return readTypedDate(text, format, g_window > 0 ? g_window : kTypedDateYearWindow, QDate::currentDate().year());
}

QDate dateFromTypedText(const QString& text, const QString& format) { return readTypedDate(text, format).date; }

QString notADateMessage(const QString& caption, const QString& text, const TypedDate& r, const QString& format,
                        std::optional<QDate> kept) {
    QString why;
    switch (r.fault) {
    case TypedDateFault::YearDigits: why = QStringLiteral("the year has two or four digits"); break;
    case TypedDateFault::YearRange:
        why = QStringLiteral("the year lies between %1 and %2").arg(kFirstTypedYear).arg(kLastTypedYear);
        break;
    case TypedDateFault::Month: why = QStringLiteral("there is no month %1").arg(r.month); break;
    case TypedDateFault::Day:
        why = r.day < 1 ? QStringLiteral("there is no day %1").arg(r.day)
                        : QStringLiteral("month %1 of %2 has %3 days")
                              .arg(r.month)
                              .arg(r.year)
                              .arg(QDate(r.year, r.month, 1).daysInMonth());
        break;
    // readTypedDate does not set this fault. A caller that limits the dates sets it, together with
    // r.first and r.last.
    case TypedDateFault::Outside:
        why = QStringLiteral("the field takes dates from %1 to %2").arg(r.first.toString(format), r.last.toString(format));
        break;
    // Covers an empty text and one that has not the form of a date.
    default: why = QStringLiteral("a date has a day, a month and a year"); break;
    }
    QString message = caption.isEmpty() ? QString() : caption + QStringLiteral(": ");
    // The three texts go into one arg() call, so a "%2" typed by the user is not taken for a place
    // marker. The 14th cannot be a month, which makes the order of the sample date plain.
    message += QStringLiteral("\"%1\" is not a date (%2). Type the day, the month and the year as in %3, with full "
                              "stops, slashes or dashes between them.")
                   .arg(text.trimmed(), why, QDate(1988, 3, 14).toString(format));
    // Without a value nothing is said about the field; an invalid date stands for a field that was
    // empty before.
    if (kept)
        message += kept->isValid() ? QStringLiteral(" The date stays %1.").arg(kept->toString(format))
                                   : QStringLiteral(" The field stays empty.");
    return message;
}

// Reads the text again to find the fault, so this form cannot report a date outside the field's
// limits.
QString notADateMessage(const QString& caption, const QString& text, const QString& format, std::optional<QDate> kept) {
    return notADateMessage(caption, text, readTypedDate(text, format), format, kept);
}

namespace {

// A date format with a four-digit year.
QString withFullYear(QString format) {
    // Widens the first "yy", so "dd.MM.yy" becomes "dd.MM.yyyy"; a format that already has four is
    // left alone.
    const qsizetype at = format.indexOf(QLatin1String("yy"));
    if (at >= 0 && !format.contains(QLatin1String("yyyy")))
        format.replace(at, 2, QStringLiteral("yyyy"));
    return format;
}

} // namespace

QString workstationDateFormat() {
    // The database client's date format, as the program's settings chose it.
    QString client = db::clientDateFormat();
    // Qt tells the letters apart by case, and a small m means minutes. "DD/MM/YYYY" becomes
    // "dd/MM/yyyy".
    for (QChar& c : client)
        c = c == u'm' ? u'M' : c == u'D' ? u'd' : c == u'Y' ? u'y' : c;
    // A client format that lacks a part or names the month in letters is passed over in favour of
    // the system locale.
    if (!client.isEmpty() && dateFormatParts(client).numeric)
        return withFullYear(client);

    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!dateFormatParts(format).numeric)
        return QStringLiteral("dd.MM.yyyy"); // a month written by name is not typed
    return withFullYear(format);
}

} // namespace platform::ui
