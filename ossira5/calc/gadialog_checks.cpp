/*
 * Turns the texts typed into the gestational-age dialog into numbers, checks them and builds the
 * messages that refuse them. The parsers return nothing for unusable text, and
 * CheckMeasurementText builds its verdict on one of them. The window messages take their limits
 * from the same divisions by 7 that define the accepted weeks. Nothing here keeps state.
 */
#include "calc/gadialog_checks.h"

#include "calc/gaformulas.h"
#include "core/numbertext.h"
#include "core/rangemessage.h"
#include "core/translation.h"

namespace ossira5 {

std::optional<qint32> WeeksFromText(const QString& text) {
    const std::optional<int> n = ParseIntText(text.trimmed());
    if (!n || *n < 0)
        return std::nullopt;
    return *n;
}

std::optional<qint32> DayFromText(const QString& text) {
    const std::optional<int> n = ParseIntText(text.trimmed());
    if (!n || *n < 0 || *n > 6)
        return std::nullopt;
    return *n;
}

std::optional<double> MeasurementFromText(const QString& text) {
    const FloatText f = TextToFloatAnySeparator(text.trimmed());
    if (!f.ok)
        return std::nullopt;
    return f.value;
}

TMeasurementCheck CheckMeasurementText(const QString& text, double low, double high) {
    if (text.trimmed().isEmpty())
        return TMeasurementCheck::Accepted;
    const std::optional<double> v = MeasurementFromText(text);
    if (!v)
        return TMeasurementCheck::NotANumber;
    // Both limits are accepted; low > high switches the range test off.
    if (low <= high && (*v < low || *v > high))
        return TMeasurementCheck::OutOfRange;
    return TMeasurementCheck::Accepted;
}

namespace {

// Floor and ceiling of a / 7 for any sign of a.
qint32 floorDiv7(qint32 a) { return a >= 0 ? a / 7 : -((-a + 6) / 7); }
// Integer division truncates toward zero, hence the detour for negatives: floorDiv7(-8) is -(14 /
// 7) = -2.
qint32 ceilDiv7(qint32 a) { return -floorDiv7(-a); }

} // namespace

// The lower limit rounds up and the upper down, so only whole weeks inside the window remain: 75
// to 97 days gives 11 to 13.
TWeeksRange AcceptedGAWeeks(qint32 minDays, qint32 maxDays) { return {ceilDiv7(minDays), floorDiv7(maxDays)}; }

QString FormatIntegers(QString text, std::initializer_list<qint32> values) {
    for (const qint32 v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        // Surplus values are dropped, and surplus placeholders stay in the text.
        if (at < 0)
            break;
        text.replace(at, 2, QString::number(v));
    }
    return text;
}

QString GAWeeksOutOfRangeMessage(qint32 minDays, qint32 maxDays) {
    const TWeeksRange r = AcceptedGAWeeks(minDays, maxDays);
    return FormatIntegers(GetText(400452, QStringLiteral("Gestation age out of range: Allowed range: %d-%d.")),
                          {r.low, r.high});
}

QString GADaysOutOfRangeMessage(qint32 minDays, qint32 maxDays) {
    // Subtracting the floored weeks keeps the day part within 0 to 6: 75 days reads 10+5 and 97
    // reads 13+6.
    return FormatIntegers(
        GetText(400592, QStringLiteral("Gestation age out of range: Allowed range: %d+%d to %d+%d (weeks + days).")),
        {floorDiv7(minDays), minDays - 7 * floorDiv7(minDays), floorDiv7(maxDays), maxDays - 7 * floorDiv7(maxDays)});
}

QString ValueRangeMessage(const QString& field, qint32 low, qint32 high) {
    TValueRange range;
    range.low = low;
    range.high = high;
    range.integers = true;
    range.field = field;
    range.unit = QStringLiteral("mm");
    return RangeMessage(GetText(400448, QStringLiteral("Value must be between %d and %d")), range);
}

// 28.5 becomes 28 and 29.5 becomes 30.
qint32 CycleLengthFromValue(double value) { return static_cast<qint32>(RoundHalfEvenInt(value)); }

} // namespace ossira5
