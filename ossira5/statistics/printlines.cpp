/*
 * Builds four independent lines of text for a statistic: the definition's modes choose the
 * wording, the captions supply names and dates.
 */
#include "printlines.h"

#include "core/calendar.h"

namespace ossira5 {

namespace {
// An invalid date gives an empty text, leaving only the separators around it.
QString shortDate(const QDate& d) { return d.toString(CurrentShortDateFormat().pattern); }
} // namespace

QString StatRangeTitle(const StatDefinition& d, const StatCaptions& c) {
    if (d.range == StatRange::LastN)
        return QStringLiteral("Last %1 measurements").arg(d.last);
    return shortDate(c.fromShown) + QLatin1Char('-') + shortDate(c.toShown);
}

QString StatParameterLine(const StatDefinition& d, const StatCaptions& c) {
    // Both texts go in with one arg call, so a "%1" inside a caption stays as it is.
    return QStringLiteral("%1 %2").arg(d.method == StatMethod::None ? QString() : c.method, c.parameter);
}

QString StatDateRangeLine(const StatDefinition& d, const StatCaptions& c) {
    if (d.range == StatRange::LastN)
        return QStringLiteral("Last %1 measurements").arg(d.last);
    return QStringLiteral("%1: %2 - %3").arg(c.dateKind, shortDate(c.fromShown), shortDate(c.toShown));
}

QString StatGroupingLine(const StatDefinition& d, const StatCaptions& c) {
    if (d.grouping == StatGrouping::None)
        return {};
    // Block size 20 gives "Grouped by each 20 measurements"; in date-range mode this grouping
    // falls through to its caption.
    if (d.range == StatRange::LastN && d.grouping == StatGrouping::Each)
        return QStringLiteral("Grouped by each %1 measurements").arg(d.each);
    return QStringLiteral("Grouped by: %1").arg(c.grouping);
}

} // namespace ossira5
