#pragma once
// The measurements of a statistic's run, one row of Temp each: read from Temp,
// or on the local engine in the date-range mode straight from the record
// tables, without Temp.
//
// Straight from the records, the date table and the parameter's table are
// read each on its own, in the order their indexes give them, and joined here
// by pregnancy: the engine would look every value up in the index of its
// table (a descent of that index from its root for each measurement, about
// 1.3 us at 1,000,000 examinations), and then write each row into Temp and
// read it again. At 1,000,000 examinations (stats_bench, warm): the filling of
// Temp for the median of the AFP MoM by month over all years 1.5 to 1.8 s,
// and reading Temp back 0.4 s more; the two tables read on their own 0.3 s each.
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
// record tables: on the local engine in the date-range mode. Otherwise it
// fills Temp (FillTemp) and reads them from there.
bool ReadsRecordsStraight(platform::db::Connection& connection, const StatDefinition& definition);

// Every row of Temp, in no particular order; `withDates`: with fDate.
void ReadTempMeasurements(platform::db::Connection& connection, bool withDates, const StatMeasurementSink& sink);

// The measurements the definition's date-range selection would put into
// Temp, read from the record tables, in no particular order: the rows of the
// join of the date table and the parameter's table by pregnancy (with the
// grouping's table), date and value present and the value not 0, within the
// bounds that are set. Throws StatError for a parameter outside the records.
void ReadRecordMeasurements(platform::db::Connection& connection, const StatDefinition& definition, bool withDates,
                            const StatMeasurementSink& sink);

} // namespace ossira5
