#include "ui/datetext.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

namespace platform::ui {

namespace {
int g_window = 0;

struct Order {
    std::array<char, 3> parts{'d', 'M', 'y'};
    std::array<int, 3> widths{2, 2, 4};
};

// The order and widths of day, month and year in a Qt date format.
Order orderOf(const QString& format) {
    Order o;
    int n = 0;
    for (qsizetype i = 0; i < format.size() && n < 3;) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        const char l = c == u'd' || c == u'D' ? 'd' : c == u'M' || c == u'm' ? 'M' : c == u'y' || c == u'Y' ? 'y' : 0;
        if (l && !(l == 'd' && run > 2)) { // "ddd" is a day name, not a number
            bool seen = false;
            for (int k = 0; k < n; ++k)
                seen = seen || o.parts[k] == l;
            if (!seen) {
                o.parts[n] = l;
                o.widths[n] = l == 'y' ? (run == 2 ? 2 : 4) : 2;
                ++n;
            }
        }
        i += run;
    }
    if (n != 3)
        return Order{};
    return o;
}
} // namespace

int twoDigitYearWindow() { return g_window; }
void setTwoDigitYearWindow(int years) { g_window = years; }

int expandTwoDigitYear(int yy, int window, int currentYear) {
    const int first = currentYear - window; // the first year of the hundred
    int year = (first / 100) * 100 + yy;
    if (year < first)
        year += 100;
    return year;
}

QDate dateFromTypedText(const QString& text, const QString& format, int window, int currentYear) {
    const QString t = text.trimmed();
    const Order order = orderOf(format);
    QStringList parts;
    static const QRegularExpression separated(QStringLiteral("^([0-9]{1,4})[./-]([0-9]{1,4})[./-]([0-9]{1,4})$"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (const auto m = separated.match(t); m.hasMatch()) {
        parts = {m.captured(1), m.captured(2), m.captured(3)};
    } else if (digits.match(t).hasMatch()) {
        // Digits alone: the format's widths, the year with two or four digits.
        const int fixed = order.widths[0] + order.widths[1] + order.widths[2] -
                          order.widths[order.parts[0] == 'y' ? 0 : order.parts[1] == 'y' ? 1 : 2];
        const int yearWidth = static_cast<int>(t.size()) - fixed;
        if (yearWidth != 2 && yearWidth != 4)
            return {};
        qsizetype at = 0;
        for (int k = 0; k < 3; ++k) {
            const int w = order.parts[k] == 'y' ? yearWidth : order.widths[k];
            parts << t.mid(at, w);
            at += w;
        }
    } else {
        return {};
    }
    int day = 0, month = 0, year = 0;
    for (int k = 0; k < 3; ++k) {
        const QString& p = parts[k];
        const int v = p.toInt();
        switch (order.parts[k]) {
        case 'd':
            if (p.size() > 2)
                return {};
            day = v;
            break;
        case 'M':
            if (p.size() > 2)
                return {};
            month = v;
            break;
        default:
            if (p.size() == 2)
                year = expandTwoDigitYear(v, window, currentYear);
            else if (p.size() == 4)
                year = v;
            else
                return {};
        }
    }
    if (year < kFirstTypedYear || year > kLastTypedYear)
        return {};
    return QDate(year, month, day); // invalid for a day the month does not have
}

QDate dateFromTypedText(const QString& text, const QString& format) {
    return dateFromTypedText(text, format, g_window > 0 ? g_window : kTypedDateYearWindow,
                             QDate::currentDate().year());
}

QString notADateMessage(const QString& text, const QString& format) {
    return QStringLiteral("\"%1\" is not a date. Type the day, the month and the year as in %2, with full stops, "
                          "slashes or dashes between them and a year of two or four digits.")
        .arg(text, QDate(1988, 3, 14).toString(format));
}

} // namespace platform::ui
