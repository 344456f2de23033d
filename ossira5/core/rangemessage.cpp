/*
 * Writes the limits of a range as its field shows numbers and sets them into the message that
 * refuses a value. limitTexts rounds and formats both limits for all three public functions, so
 * the single texts and the message agree. The texts are made with a point and get the field's
 * separator last.
 */
#include "core/rangemessage.h"

#include "db/field.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ossira5 {

namespace {

// The decimals a display format writes ("0.00" two, "#,##0.#" one).
int decimalsOf(const QString& format) {
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    int n = 0;
    if (dot >= 0)
        for (qsizetype i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i)
            ++n;
    return n;
}

// The value rounded to `decimals` decimals, up or down; a value that is a
// limit of that precision but for the binary fraction (0.1 * 10) stays.
double roundedTo(double v, int decimals, bool up) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = v * scale;
    // 1.15 * 100 gives 114.99999999999999, which a plain floor would turn into 1.14. The slack
    // grows with the value because the binary error does too.
    const double slack = 1e-9 * std::max(1.0, std::fabs(scaled));
    const double r = up ? std::ceil(scaled - slack) : std::floor(scaled + slack);
    return r / scale + 0.0; // no "-0"
}

QString withSeparator(QString text, QChar decimalSeparator) {
    if (decimalSeparator == QLatin1Char('.'))
        return text;
    // Both characters are exchanged in one pass: "1,234.5" becomes "1.234,5". Two replacements in
    // a row would merge them.
    const QChar thousands = decimalSeparator == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(',');
    for (QChar& c : text)
        if (c == QLatin1Char('.'))
            c = decimalSeparator;
        else if (c == QLatin1Char(','))
            c = thousands;
    return text;
}

std::pair<QString, QString> limitTexts(const TValueRange& r) {
    // Without a format nothing is rounded inwards; 15 significant digits hide the binary noise of
    // a double.
    if (r.displayFormat.isEmpty() && !r.integers)
        return {withSeparator(QString::number(r.low, 'g', 15), r.decimalSeparator),
                withSeparator(QString::number(r.high, 'g', 15), r.decimalSeparator)};
    const int shown = r.integers && r.displayFormat.isEmpty() ? 0 : decimalsOf(r.displayFormat);
    const QString format = r.displayFormat.isEmpty() ? QStringLiteral("0") : r.displayFormat;
    // Rounding inwards can make a narrow range cross: 0.121..0.124 with two decimals gives 0.13
    // and 0.12, so the next round writes 0.121 and 0.124. Limits given in reverse order do not ask
    // for more decimals.
    for (int decimals = shown; decimals <= 12; ++decimals) {
        const double low = roundedTo(r.low, decimals, true);
        const double high = roundedTo(r.high, decimals, false);
        if (low > high && r.low <= r.high && decimals < 12)
            continue;
        const auto text = [&](double v) {
            // The display format cannot show added decimals, so those rounds write plain fixed
            // digits.
            return decimals == shown ? platform::db::formatFloat(format, v) : QString::number(v, 'f', decimals);
        };
        return {withSeparator(text(low), r.decimalSeparator), withSeparator(text(high), r.decimalSeparator)};
    }
    return {}; // not reached: the last round returns
}

} // namespace

QString RangeLowText(const TValueRange& range) { return limitTexts(range).first; }
QString RangeHighText(const TValueRange& range) { return limitTexts(range).second; }

QString RangeMessage(const QString& text, const TValueRange& range) {
    // "%%" is matched as a unit, so the "%d" within "%%d" is not taken for a placeholder.
    static const QRegularExpression placeholder(QStringLiteral("%(%|[-+ 0#]*\\d*(?:\\.\\d*)?[dsfgeunmx])"));
    const auto [low, high] = limitTexts(range);
    QString out;
    qsizetype at = 0;
    // Placeholders filled so far: the first takes the lower limit, the second the upper one, and
    // later ones stay as written.
    int used = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        if (m.captured(1) == QLatin1String("%"))
            out += QLatin1Char('%');
        else if (used < 2)
            out += used++ == 0 ? low : high;
        else
            out += m.captured(0);
    }
    out += text.mid(at);
    const QString field = range.field.trimmed();
    if (field.isEmpty())
        return out;
    // The mark of a text without translation stays in front of the message.
    const QString untranslated = QStringLiteral("##");
    QString mark = out.startsWith(untranslated) ? untranslated : QString();
    out.remove(0, mark.size());
    if (field.startsWith(untranslated))
        mark.clear(); // marked already
    // The multi-argument arg() below fills its places in one pass, so a "%1" within the caption or
    // message stays as it is.
    const QString unit = range.unit.trimmed();
    if (unit.isEmpty() || field.contains(QLatin1Char('(') + unit + QLatin1Char(')'), Qt::CaseInsensitive))
        return QStringLiteral("%1%2: %3").arg(mark, field, out);
    return QStringLiteral("%1%2 (%3): %4").arg(mark, field, unit, out);
}

} // namespace ossira5
