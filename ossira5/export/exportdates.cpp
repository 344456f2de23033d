/*
 * Turns the typed from- and to-dates into dates by the current short date format, checks them as a
 * range and builds the WHERE line with its parameters. BuildDateCondition does not check the texts
 * itself, so CheckDateRange has to return 0 for them first.
 */
#include "exportdates.h"

#include "core/calendar.h"

#include "ui/datetext.h"

namespace ossira5 {

QDate ExportDateOf(const QString& text) {
    return platform::ui::dateFromTypedText(text.trimmed(), CurrentShortDateFormat().pattern);
}

bool IsExportDate(const QString& text) { return ExportDateOf(text).isValid(); }

int CheckDateRange(const QString& from, const QString& to) {
    const bool fromBad = !from.trimmed().isEmpty() && !IsExportDate(from);
    const bool toBad = !to.trimmed().isEmpty() && !IsExportDate(to);
    // Tested before the single cases, which would otherwise report only one of the two dates.
    if (fromBad && toBad)
        return 3;
    if (fromBad)
        return 1;
    if (toBad)
        return 2;
    if (!from.trimmed().isEmpty() && !to.trimmed().isEmpty() && ExportDateOf(from) > ExportDateOf(to))
        return 4;
    return 0;
}

TDateCondition BuildDateCondition(int kind, const QString& from, const QString& to) {
    TDateCondition c;
    // A kind outside the table falls back to the first one, the date of sampling.
    if (kind < 0 || kind >= int(kExportDateKinds.size()))
        kind = 0;
    const QString column =
        QLatin1String(kExportDateKinds[kind].Table) + QLatin1Char('.') + QLatin1String(kExportDateKinds[kind].Column);
    QStringList parts;
    if (!from.trimmed().isEmpty()) {
        parts << column + QStringLiteral(" >= :DateFrom");
        c.Params.insert(QStringLiteral("DateFrom"), ExportDateOf(from));
    }
    if (!to.trimmed().isEmpty()) {
        parts << column + QStringLiteral(" <= :DateTo");
        c.Params.insert(QStringLiteral("DateTo"), ExportDateOf(to));
    }
    if (!parts.isEmpty())
        c.Line = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return c;
}

} // namespace ossira5
