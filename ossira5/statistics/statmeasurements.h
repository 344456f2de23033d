#pragma once
// The measurements of a statistic's run, one row of Temp each: read from Temp,
// or on the local engine in the date-range mode straight from the record
// tables, without Temp.
//
// Straight from the records, the date table and the parameter's table are
// read each on its own, a stretch of pregnancies at a time in pregnancy order
// through their indexes by examination, and joined here: the engine's join
// looks every value up in its index from the index's root (about 1.3 us a
// measurement at 1,000,000 examinations), and Temp then costs the writing and
// the reading of every row again. stats_bench, 1,000,000 examinations, warm,
// under a load of about 5 on 8 cores: the median of the AFP MoM by month over
// all years 3.6-4.0 s through Temp (its filling 1.6-1.8 s), 1.2-1.3 s read
// straight. Within bounds the stretches run from the first to the last
// pregnancy the bounds hold; bounds holding fewer dates than a fifth of those
// pregnancies (a year lying all over the table) are read by the keys of their
// pregnancies instead, found through the date's index and put in order here,
// a list of keys a stretch; values without an index by examination are read
// from their table whole.
#include "statdefinition.h"

#include <QDateTime>
#include <functional>
#include <optional>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// One measurement as Temp holds it.
struct StatMeasurement {
    QDateTime date; // fDate; read only where the run asks for it
    double value = 0;
    std::optional<qint64> group; // fGroup; empty: none
    qint64 year = 0;             // fYear
    std::optional<qint64> ageRisk;
};
using StatMeasurementSink = std::function<void(const StatMeasurement&)>;

// Whether a run of the definition reads its measurements straight from the
// record tables: in the date-range mode (on the local engine through
// ReadRecordMeasurements, on the server in one statement a statistic that
// sums them up there, evaluation.h). Otherwise it fills Temp (FillTemp) and
// reads them from there.
bool ReadsRecordsStraight(platform::db::Connection& connection, const StatDefinition& definition);

// Every row of Temp, in no particular order; `withDates`: with fDate.
void ReadTempMeasurements(platform::db::Connection& connection, bool withDates, const StatMeasurementSink& sink);

// The measurements the definition's date-range selection would put into
// Temp, read from the record tables, in no particular order: the rows of the
// join of the date table and the parameter's table by pregnancy (with the
// grouping's table), date and value present and the value not 0, within the
// bounds that are set. Values that cannot be real measurements are left out
// (IsRealMeasurement) and counted in `leftOut` when given. Throws StatError
// for a parameter outside the records.
void ReadRecordMeasurements(platform::db::Connection& connection, const StatDefinition& definition, bool withDates,
                            const StatMeasurementSink& sink, qint64* leftOut = nullptr);

} // namespace ossira5
