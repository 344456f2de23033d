#pragma once
// A statistic as the statistics window defines it: one parameter of the
// examination records (a column of a record table, from the catalogue
// OsStatParams), a date kind with a date range or the last N measurements, a
// grouping with a calculation method, and a graph type. The lists of the
// window in their order, with their text ids and English captions.
#include <QDate>
#include <QString>
#include <optional>

namespace ossira5 {

enum class StatMethod { None, Median, Mean, Count, PositiveCount, NegativeCount, PositiveRate, NegativeRate };
enum class StatGrouping { None, Days, Weeks, Months, Quarter, Year, Physician1, Physician2, Origin, GAMethod, Each };
enum class StatGraph { Points, PointsWithLines, VerticalBars, HorizontalBars };
enum class StatRange { DateRange, LastN };

struct StatCaption {
    int textId;
    const char* text;
};

// The date kinds: caption, date column and the table that holds it.
struct StatDateKind {
    StatCaption caption;
    const char* column;
    const char* table;
};
inline constexpr StatDateKind kStatDateKinds[] = {
    {{400072, "Date of sampling"}, "SampleDate", "OsPatPreg"},
    {{330050, "Date of measurement"}, "MeasureDate", "OsPatMark"},
    {{400298, "Date of serum arrival"}, "ReceivedDate", "OsPatMark"},
    {{400346, "Date of report"}, "ReportDate", "OsPatPreg"},
    {{400307, "Date of scan"}, "ScanDate", "OsPatScan"},
};
inline constexpr int kStatDateKindCount = 5;

// The groupings in list order; the two physicians share a caption (the list
// appends " 1" and " 2"). "each" is offered in the last-N mode only.
inline constexpr StatCaption kStatGroupings[] = {
    {330055, "[none]"},  {5036, "days"},          {350106, "weeks"},
    {350107, "months"},  {400466, "quarter"},     {5103, "year"},
    {400005, "Physician"}, {400005, "Physician"}, {400119, "Ethnic origin"},
    {400440, "Gestation age determination method"}, {400467, "each"},
};
inline constexpr StatCaption kStatMethods[] = {
    {330055, "[none]"},        {5044, "Median"},          {350058, "Mean"},         {400468, "Count"},
    {400469, "Positive Count"}, {400470, "Negative Count"}, {5101, "Positive Rate"}, {400471, "Negative Rate"},
};
inline constexpr StatCaption kStatGraphs[] = {
    {400461, "Points"}, {400462, "Points with lines"}, {400463, "Vertical bars"}, {400464, "Horizontal bars"}};
inline constexpr StatCaption kStatRanges[] = {{5040, "Date"}, {400465, "Last"}};

inline constexpr int kStatMaxMeasurements = 100000;

// The table that marks a risk parameter: its values are the N of a risk 1:N.
inline constexpr const char* kRiskTable = "OsPatRisks";

// A parameter of the catalogue, its text columns trimmed.
struct StatParameter {
    int id = 0;
    QString description;
    QString table;           // ParameterTable
    QString field;           // ParameterField
    QString positiveCompare; // "Section.Entry" of the OsConfig row with the cut-off; empty: none
    bool isRisk() const { return table.compare(QLatin1String(kRiskTable), Qt::CaseInsensitive) == 0; }
};

struct StatDefinition {
    StatParameter parameter;
    int cutOff = 0; // the integer of the PositiveCompare row; 0 when none
    int dateKind = 0;
    StatRange range = StatRange::DateRange;
    std::optional<QDate> from; // bounds of the date-range mode; none: no bound
    std::optional<QDate> to;
    int last = 1; // N of the last-N mode
    int each = 1; // block size of the grouping "each"
    StatGrouping grouping = StatGrouping::None;
    StatMethod method = StatMethod::None;
    StatGraph graph = StatGraph::Points;
};

// Groupings 6 to 9 join Temp with a lookup table.
inline bool IsLookupGrouping(StatGrouping g) {
    return g == StatGrouping::Physician1 || g == StatGrouping::Physician2 || g == StatGrouping::Origin ||
           g == StatGrouping::GAMethod;
}
inline bool IsRateMethod(StatMethod m) { return m == StatMethod::PositiveRate || m == StatMethod::NegativeRate; }

} // namespace ossira5
