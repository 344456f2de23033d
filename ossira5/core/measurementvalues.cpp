/*
 * Sorts stored numbers into usable and unusable ones and words the notice about the latter. The
 * column test answers what the value test takes as `positive`.
 */
#include "measurementvalues.h"

#include "markercolumns.h"
#include "translation.h"

#include <cmath>

namespace ossira5 {

bool IsRealMeasurement(double value, bool positive) { return std::isfinite(value) && (!positive || value > 0); }

bool IsPositiveMeasurementColumn(const QString& table, const QString& column) {
    const auto is = [](const QString& name, const char* other) {
        return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
    };
    // Tested before the table is looked at, so AFPCorrMoM counts whatever table holds it.
    if (column.endsWith(QLatin1String("MoM"), Qt::CaseInsensitive))
        return true;
    if (is(table, "OsPatPreg"))
        return is(column, "Weight");
    if (is(table, "OsPatMark"))
        for (const TMarkerRowColumns& m : MarkerRowColumns)
            if (is(column, m.value) || is(column, m.median))
                return true;
    return false;
}

QString LeftOutMeasurementsText(qint64 leftOut, qint64 kept) {
    if (leftOut <= 0)
        return {};
    // Reached only when something was left out: a run over no values at all (0 and 0) gets the
    // empty text, not this one.
    if (kept == 0)
        return GetText(635701, QStringLiteral("None of the %1 stored values can be a real measurement (they are at or "
                                              "below zero, or not a number): nothing is left to work with."))
            .arg(leftOut);
    return GetText(635700, QStringLiteral("%1 stored values that cannot be real measurements (at or below zero, or "
                                          "not a number) were left out."))
        .arg(leftOut);
}

} // namespace ossira5
