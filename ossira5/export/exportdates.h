#pragma once
// The date range of the export: the five date kinds, the check of the typed
// from- and to-dates and the condition that limits the records to them.
#include <QDate>
#include <QString>
#include <QVariantMap>
#include <array>

namespace ossira5 {

struct TExportDateKind {
    int TextId;
    const char* Caption;
    const char* Table;
    const char* Column;
};
inline constexpr std::array<TExportDateKind, 5> kExportDateKinds = {{
    {400072, "Date of sampling", "OsPatPreg", "SampleDate"},
    {330050, "Date of measurement", "OsPatMark", "MeasureDate"},
    {400298, "Date of serum arrival", "OsPatMark", "ReceivedDate"},
    {400346, "Date of report", "OsPatPreg", "ReportDate"},
    {400307, "Date of scan", "OsPatScan", "ScanDate"},
}};

// The date of a typed text in the short date format; invalid when it is none.
QDate ExportDateOf(const QString& text);
// True when the text converts to a date.
bool IsExportDate(const QString& text);

// 0 valid, 1 from-date invalid, 2 to-date invalid, 3 both invalid, 4 from-date
// after to-date. An empty text is no bound and valid; equal dates are valid.
int CheckDateRange(const QString& from, const QString& to);

struct TDateCondition {
    QString Line;       // empty when neither date is given
    QVariantMap Params; // "DateFrom" and/or "DateTo", as dates
};
// The condition on the column of date kind `kind` (0..4): at or after the
// from-date and at or before the to-date, each only when given.
TDateCondition BuildDateCondition(int kind, const QString& from, const QString& to);

} // namespace ossira5
