#pragma once
// The catalogue of statistic parameters (OsStatParams, read only) and the
// saved statistic definitions (OsStats, one row per save).
#include "statdefinition.h"

#include <QDateTime>
#include <optional>

namespace platform::db {
class Connection;
class Dataset;
} // namespace platform::db

namespace ossira5 {

// The parameter list of the window: id and description of every enabled
// catalogue row, by id.
inline constexpr const char* kStatParameterListSql =
    "SELECT StatParam_ID AS id, Description FROM OsStatParams WHERE Enabled = TRUE ORDER BY StatParam_ID";

// The catalogue row of a parameter, its text columns trimmed; none when the
// catalogue has no such row.
std::optional<StatParameter> ReadStatParameter(platform::db::Connection& connection, int id);

// The cut-off of a PositiveCompare text "Section.Entry" (a text without "."
// is the entry of any section): the IntValue of the first OsConfig row whose
// section ends with the section and whose entry is the entry; 0 when none.
struct CutOffKey {
    QString section;
    QString entry;
};
CutOffKey SplitPositiveCompare(const QString& positiveCompare);
int ReadCutOff(platform::db::Connection& connection, const QString& positiveCompare);

// The zero date of OsStats: no bound.
inline QDate StatZeroDate() { return QDate(1899, 12, 30); }

// One saved definition as OsStats holds it (list positions of the window).
struct StatRecord {
    int param = 0;
    int type = 0;
    int range = 0;
    QDate fromDate; // the zero date: no lower bound
    QDate toDate;
    int last = 1;
    int groupField = 0;
    int each = 1;
    int method = 0;
    int color = 255; // a Windows colour value (red in the low byte)
    QString name;
    QDateTime created;
};

// Appends the definition to OsStats, every value a statement parameter.
void SaveStatRecord(platform::db::Connection& connection, const StatRecord& record);
// The definition on the dataset's current row of OsStats.
StatRecord StatRecordOf(platform::db::Dataset& row);

} // namespace ossira5
