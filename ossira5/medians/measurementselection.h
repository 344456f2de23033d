#pragma once
// The selection of a marker's measurements from the examination records for
// the median and weight-regression calculations: the statement's lines with
// the exclusions, the sample-date range and the gestational-age bounds, and
// the binding of the dates.
#include <QDate>
#include <array>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace platform::db {
class Connection;
class Dataset;
class Query;
} // namespace platform::db

namespace ossira5 {

// The records left out; every box is on in a new window.
struct TMeasurementExclusions {
    bool Mult = true;   // twins and more
    bool Diab = true;   // diabetes
    bool IVF = true;
    bool Smoker = true;
    bool LMP = true;    // gestational age by the last period (method 2)
    bool Own = true;    // the laboratory's own criteria of osMedExcl
    bool Race = true;   // an origin other than the default one
    bool operator==(const TMeasurementExclusions&) const = default;
};

struct TMeasurementSelection {
    QString Analyte; // the marker column of OsPatMark: AFP, HCG, UE3, PAPP, FB, Inh
    TMeasurementExclusions Exclude;
    int DefaultRace = 5;
    std::optional<QDate> DateMin, DateMax; // sample-date range; none: open
    int FirstWeek = 0, LastWeek = 0;       // the marker's weeks
};

// Whether `column` is one of the marker columns a selection may name (case
// ignored). Only these reach the statement text.
bool IsMarkerValueColumn(const QString& column);

// The exclusion lines shared by the median and weight selections, in their
// order ("AND p4.Fetuses<=1", ..., "AND p4.gaMethod_ID<>2"). The race line
// needs the patient row as p5; `withRace` false leaves it out.
QStringList ExclusionLines(const TMeasurementSelection& selection, bool withRace);
// The sample-date lines of the dates that are set, with the parameters
// :DateMin and :DateMax (bound by BindSelectionDates).
QStringList DateLines(const TMeasurementSelection& selection);
// The laboratory's own exclusion criteria (after the gestational-age bounds).
QString OwnExclusionLine();

// The statement of the median measurements of `selection`: the values of the
// marker column with the gestational age at sampling, in no particular order
// (GroupByWeek sorts each week's values). Week 0: the whole display, without bounds of
// the gestational age; week w: the marker's weeks and that week's seven days.
// Throws std::invalid_argument for an analyte that is no marker column.
QStringList MedianQueryLines(const TMeasurementSelection& selection, int week);

// Both dates set and the start after the end.
bool DateRangeInverted(const TMeasurementSelection& selection);

// Binds :DateMin and :DateMax of the statement to the dates that are set.
void BindSelectionDates(platform::db::Query& query, const TMeasurementSelection& selection);

// The sample-date range of the current row of a median or weight list
// (DateMin, DateMax; an empty field leaves that end open).
void TakeSelectionDates(const platform::db::Dataset& list, TMeasurementSelection& selection);

// The measurements of a selection, read once: the statement `lines` runs on
// `query` forward-only with the selection's dates bound; on `archive` instead
// when it is given (connected first when it is not yet). The statement as run
// is written to `sqlLog` for the laboratory's support (a file that cannot be
// written does not stop the reading). The columns `xColumn` and `yColumn` of
// each row go into `x` and `y`, unless either cannot be a real measurement
// (IsRealMeasurement; above zero where `xPositive` or `yPositive` says so).
// Returns the rows left out so. `onPage`, when given, runs after each page
// of rows with the count of rows read so far (a window reports its progress
// there and lets the events through); what it throws ends the reading.
qint64 ReadMeasurements(platform::db::Query& query, platform::db::Connection* archive, const QStringList& lines,
                        const TMeasurementSelection& selection, const QString& sqlLog, const QString& xColumn,
                        bool xPositive, const QString& yColumn, bool yPositive, std::vector<double>& x,
                        std::vector<double>& y, const std::function<void(qint64 rowsRead)>& onPage = {});

// The median measurements of `selection` (MedianQueryLines of `week`), read
// as ReadMeasurements reads them: the gestational ages into `x`, the marker
// values into `y`, those that cannot be real measurements left out and
// counted. On the local engine the three indexes the statement joins are
// walked each once in its own order and joined here, which gives the
// statement's rows without its two lookups in an index for every pregnancy.
qint64 ReadMedianMeasurements(platform::db::Query& query, platform::db::Connection* archive,
                              const TMeasurementSelection& selection, int week, const QString& sqlLog,
                              std::vector<double>& x, std::vector<double>& y,
                              const std::function<void(qint64 rowsRead)>& onPage = {});

// What the exclusions of a selection leave out of its median measurements
// (the whole display, week 0): the measurements without any exclusion, and
// for each exclusion ticked those it leaves out on its own, in the order of
// TMeasurementExclusions (Mult, Diab, IVF, Smoker, LMP, Own, Race; 0 for a
// box not ticked). The statements run on `query`'s connection; `afterEach`,
// when given, runs after each (what it throws ends the counting).
struct TExclusionCounts {
    qint64 All = 0;
    std::array<qint64, 7> ByExclusion{};
};
TExclusionCounts CountExcludedMeasurements(platform::db::Query& query, const TMeasurementSelection& selection,
                                           const std::function<void()>& afterEach = {});

} // namespace ossira5
