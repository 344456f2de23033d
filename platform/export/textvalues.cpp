/*
 * Turns typed values into the strings a text export writes and makes text fit for such a file. The
 * text writer calls textOf for each field, then passes strings through asSpreadsheetText first and
 * withoutControls second. That order matters: a leading tab or CR must still be there to earn its
 * apostrophe before it becomes a blank. The functions share no state.
 */
#include "textvalues.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

namespace platform::exportfile {

QString textOf(const QVariant& value, ValueKind kind) {
    if (value.isNull())
        return {};
    switch (kind) {
    case ValueKind::Integer: return QString::number(value.toLongLong());
    // QString::number ignores the locale, so there is one point at most to replace. Fifteen digits
    // hide binary noise: 0.1 + 0.2 gives 0,3.
    case ValueKind::Float: return QString::number(value.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case ValueKind::Date: return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case ValueKind::DateTime: return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case ValueKind::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case ValueKind::Text: break;
    }
    return value.toString();
}

QString withoutControls(const QString& text, bool keepLayout) {
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        const bool layout = c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        if (layout)
            out += keepLayout ? c : QLatin1Char(' ');
    }
    return out;
}

QString asSpreadsheetText(const QString& text) {
    if (text.isEmpty())
        return text;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return QLatin1Char('\'') + text;
    default: return text;
    }
}

} // namespace platform::exportfile
