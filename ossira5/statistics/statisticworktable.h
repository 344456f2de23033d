#pragma once
// StatError
// The work table Temp and its filling. Temp is a temporary table of the
// connection: every workstation has its own, so a run never sees or deletes
// the rows of another. A run that fills it (every run on the server, the
// last-N mode on the local engine; statmeasurements.h) empties it and fills
// it with one row per measurement of the chosen parameter: fDate (the date of the chosen kind),
// fValue (the value, never empty or 0), fGroup (the group key), fYear (the
// year of the group, 0 where the grouping has none) and fAgeRisk (the age
// risk, for the grouping [none] only).
#include "statdefinition.h"

#include <QStringList>
#include <stdexcept>

namespace platform::db {
class Connection;
}

namespace ossira5 {

// A statistic that cannot run as defined; the message is for the user.
class StatError : public std::runtime_error {
public:
    explicit StatError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The record tables whose columns a statistic may take its values from.
const QStringList& StatRecordTables();

// The parameter's table and column as the catalogue names them, checked: the
// table must be one of StatRecordTables() and have the column. Returns the
// two names as the database spells them; throws StatError otherwise. Names
// from the catalogue reach SQL only through this check, and quoted.
struct CheckedColumn {
    QString table;
    QString field;
};
CheckedColumn CheckParameterColumn(platform::db::Connection& connection, const StatParameter& parameter);

// What a grouping selects of each measurement, in the selection's aliases:
// the group and the year from the date (dt.<date>), the group from the
// pregnancy (pp) or the patient (p), the age risk from the risks (r); an
// empty expression stands for 0.
enum class StatGroupSource { None, Date, Pregnancy, Patient };
struct StatGroupExpressions {
    QString group;
    QString year;
    QString ageRisk;
    StatGroupSource source = StatGroupSource::None; // the group's
};
StatGroupExpressions GroupExpressions(StatGrouping grouping, const QString& dateColumn);

// Creates Temp on the connection when it does not have it yet.
void EnsureTempTable(platform::db::Connection& connection);

// The selection of a run, one line an item, for the checked column. The
// date-range mode inserts into Temp with :from and :to for the bounds that
// are set; the last-N mode selects the newest N rows by the chosen date
// (then by pregnancy id). With `valueByIndex` (see ValueByIndex) the date
// table leads the join (CROSS JOIN) and every value is also compared with
// minus infinity, which keeps every value that is not empty and lets the
// engine find the values through their index by examination; without date
// bounds the rows are then also selected in examination order.
// The last-N selection takes only values that can be real measurements
// (RealValueCondition); the date-range mode takes every value (see
// LeaveOutUnrealMeasurements). TempSelection::LeftOut makes it the count of
// the values that cannot be real instead: the date-range mode within its
// bounds (:from, :to), the last-N mode from the date :since.
// TempSelection::Rows is the date-range selection without the insert: the
// rows Temp would take, for a statement that sums them up where they lie.
enum class TempSelection { Measurements, LeftOut, Rows };
QStringList TempSelectionLines(const StatDefinition& definition, const CheckedColumn& column,
                               bool valueByIndex = false, TempSelection what = TempSelection::Measurements);

// The SQL condition that `value` can be a real measurement (IsRealMeasurement,
// core/measurementvalues.h) on both engines: a finite number, and above zero
// when `positive`.
QString RealValueCondition(const QString& value, bool positive);

// The values of the definition's selection that cannot be real measurements,
// which the run left out: within the date range, or (last-N mode) dated from
// the oldest measurement Temp holds on.
qint64 CountLeftOutMeasurements(platform::db::Connection& connection, const StatDefinition& definition);
// After FillTemp: the values that cannot be real measurements are deleted
// from Temp (date-range mode; the last-N mode never took them, and they are
// counted). Returns how many were left out.
qint64 LeaveOutUnrealMeasurements(platform::db::Connection& connection, const StatDefinition& definition);

// Whether the selection of the definition reads its values through an index
// by examination: on the local engine, for a date of the pregnancy, when the
// parameter's table has an index of PatPreg_ID and the column (PATPREG_AFP,
// PATPREG_AFPMOM, PATPREG_BIOCHEMRISK, PATPREG_AGERISK and the others). The pregnancies are then walked in
// examination order and each value looked up in that small index instead of
// reading every page of the record table. The server's planner needs no such
// help; its statement stays the plain join.
// The grouping [none] reads the age risks through their index by examination
// as well (kAgeRiskIndex), and takes this form only when the risks have it.
inline constexpr const char* kAgeRiskIndex = "PATPREG_AGERISK";

// The name of the table's index of PatPreg_ID and the column (named `name`
// unless that is empty); empty when it has none.
QString IndexByExamination(platform::db::Connection& connection, const QString& table, const QString& field,
                           const QString& name = {});
bool HasIndexByExamination(platform::db::Connection& connection, const QString& table, const QString& field,
                           const QString& name = {});
bool ValueByIndex(platform::db::Connection& connection, const StatDefinition& definition,
                  const CheckedColumn& column);

// Empties Temp and fills it for the definition. Returns the rows inserted.
qint64 FillTemp(platform::db::Connection& connection, const StatDefinition& definition);

// The last-N filling: reads at most N rows of the selection, newest first;
// a row without a group key is skipped (it still counts toward N) except in
// the grouping "each", whose rows get the block numbers (c div Each) + 1 with
// c running from N - 1 down. All rows are inserted in one transaction.
qint64 FillTempLastMeasurements(platform::db::Connection& connection, const StatDefinition& definition,
                                const CheckedColumn& column);

} // namespace ossira5
