#pragma once
// The evaluation of a statistic over Temp (filled by statisticworktable.h), apart from
// any chart: the scatter of the single values as three dated series, and for
// a grouping one point per group with its label, value and mark text, by the
// method (median, mean, count, positive or negative count or rate).
#include "chainlists.h"
#include "statdefinition.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace platform::db {
class Connection;
}

namespace ossira5 {

struct StatPoint {
    QString label;
    double value = 0;
    QString markText; // what the point's mark shows: the value, a rate with "%"
};

struct StatScatterPoint {
    QDateTime date;
    double value = 0; // a risk 1:N as its probability 1/N
};

struct StatScatterSeries {
    QString title;
    QColor color;
    std::vector<StatScatterPoint> points;
};

struct StatEvaluation {
    std::vector<StatPoint> points;           // grouped methods, in group order
    std::vector<StatScatterSeries> scatter;  // method [none]: "Above Cut-off", "Below Age Risk", "Above Age Risk"
    qint64 leftOut = 0;                      // values that cannot be real measurements, left out (EvaluateRun)
    // The values evaluated (EvaluateRun; where it left values out).
    qint64 measurements = 0;
    // The first and the last date of the measurements evaluated (EvaluateRun,
    // in the date-range mode where a bound is not set); invalid without any.
    QDate firstDate, lastDate;
};

// The date range a date-range run used: each bound that is set, else the
// first or the last date of its measurements.
std::pair<QDate, QDate> StatRangeUsed(const StatDefinition& definition, const StatEvaluation& evaluation);

// The median of a list whose values are in ascending order (at least one).
double MedianOfList(const Chain::TChainArr& list);

// A rate of `selected` among `all` in per cent with at most two decimals,
// halves rounded to even; 0 when `all` is 0.
double RatePercent(qint64 selected, qint64 all);

// The text of a value on its mark and in the printout: the workstation's
// decimal separator, up to 15 significant digits.
QString StatValueText(double value);

// The title of the group axis: the group caption, "Doctor", "Race" or
// "GAMethod" for the lookup groupings, and for "each" the caption, a blank
// and the block size.
QString StatGroupTitle(const StatDefinition& definition, const QString& groupCaption);

// Evaluates Temp for the definition. Statements use fixed column aliases;
// the captions of the window are titles only. Doctors, origins and methods
// are grouped by their ids and labelled by their names (a name that two
// groups share is told apart by the doctor's first name, else the id);
// measurements without a row in the lookup table drop out. The measurements
// are gathered by group in memory; on the server the means, counts and rates
// are summed up there.
// `progress`, when given, hears the count of the measurements read so far,
// every few thousand, on both engines and for every kind of statistic read
// here, and on a server kStatServerWorking every few tens of milliseconds
// while the run waits for the server's answer; it may end the run by
// throwing StatRunCancelled (a statement the server is working on is
// cancelled), which leaves the connection ready for the next run.
using StatProgress = std::function<void(qint64 measurementsRead)>;
constexpr qint64 kStatServerWorking = -1;

// A run ended by its user (the progress window's Cancel).
class StatRunCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the statistic was cancelled"; }
};

StatEvaluation EvaluateStatistic(platform::db::Connection& connection, const StatDefinition& definition,
                                 const StatProgress& progress = {});

// Evaluates a run: the measurements straight from the record tables where
// the run reads them so (ReadsRecordsStraight, statmeasurements.h), else Temp
// as FillTemp filled it, less the values that cannot be real measurements
// (LeaveOutUnrealMeasurements). The same points either way, and the same
// count of the values left out.
StatEvaluation EvaluateRun(platform::db::Connection& connection, const StatDefinition& definition,
                           const StatProgress& progress = {});

// The whole of "Run Statistic" without the chart: Temp filled where the run
// needs it, then EvaluateRun.
StatEvaluation RunStatistic(platform::db::Connection& connection, const StatDefinition& definition);
// The most rows of single values a run on the server reads in one answer
// (beyond them the run reads them through a cursor); 0 gives back the
// program's own number. For tests.
void SetStatMeasurementsReadAtOnce(qint64 rows);

} // namespace ossira5
