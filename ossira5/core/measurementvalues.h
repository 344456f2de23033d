#pragma once
// Stored measurements that cannot be real. The windows and the import refuse
// them, but a maintenance script, migrated data or another program may have
// written them: a concentration, a median, a MoM or a maternal weight at or
// below zero, or any value that is not a finite number. The median, weight
// and statistic runs leave them out and say how many.
#include <QString>

namespace ossira5 {

// Whether `value` can be a real measurement: a finite number, and above zero
// when `positive` (a concentration, a median, a MoM, a weight).
bool IsRealMeasurement(double value, bool positive);

// Whether the column holds a concentration, a median, a MoM or a weight: the
// marker value columns of OsPatMark and their medians and MoMs, every other
// MoM column, the pregnancy's Weight (names without regard to case).
bool IsPositiveMeasurementColumn(const QString& table, const QString& column);

// What a run says of the values it left out: that `leftOut` values were left
// out, or, when `kept` is 0, that none of them is left to work with. Empty
// when nothing was left out.
QString LeftOutMeasurementsText(qint64 leftOut, qint64 kept);

} // namespace ossira5
