#pragma once
// The weekly figures of a median display: the marker's weeks, the weekly
// percentiles and counts of its measurements, the proposed curve and its
// value and MoM at each week's representative day (7·w + 3).
#include "calc/fitting.h"
#include "core/settings.h"

#include <QString>
#include <vector>

namespace ossira5 {

struct TWeekRange {
    int FirstWeek = 0, LastWeek = 0;
    int weeks() const { return LastWeek - FirstWeek + 1; }
};

// The days of pregnancy on which a median list of the marker (1 AFP .. 7
// inhibin) gives medians: its first and last day in the settings (GAMinMax).
// {0, -1} (no days) for another number.
struct TDayRange {
    int First = 0, Last = -1;
};
TDayRange MarkerDayRange(int marker, const TConfig& settings);

// The marker's weeks from its first and last day in the settings, whole days
// divided by 7. {0, -1} (no weeks) for another number.
TWeekRange MarkerWeekRange(int marker, const TConfig& settings);

struct TMedianData {
    int ListId = 0;
    QString Analyte;
    QString Function;
    QString FunctionFull;
    std::vector<int> Weeks;
    std::vector<double> Regression;
    std::vector<double> Low, Mid, High;
    std::vector<int> Counts;
    std::vector<double> MoM;
    int FirstWeek = 0, LastWeek = 0;
    TFitResult Fit;

    int weeks() const { return LastWeek - FirstWeek + 1; }
    // The index of week w in the arrays.
    size_t at(int week) const { return static_cast<size_t>(week - FirstWeek); }
    // Empties every figure and sizes the arrays to the weeks of `range`
    // (each display starts from nothing: no figure of an earlier display or
    // marker is shown, printed or stored).
    void reset(const TWeekRange& range);
};

// The measurement values of each week of the range, ascending (index w - first).
using TWeekValues = std::vector<std::vector<double>>;
// Sorts the measurement points (gestational age in days, value) into the
// weeks of `range`; points outside it are left out.
TWeekValues GroupByWeek(const std::vector<double>& ga, const std::vector<double>& values, const TWeekRange& range);

// Linear interpolation between closest ranks of the ascending `sorted` at
// the fraction p; 0 for no value, the single value for one.
double PercentileOfSorted(const std::vector<double>& sorted, double p);

// Fills the percentile of `kind` ('L', 'M' or 'H') at `levelPercent` and
// the counts of every week; a level of 0 changes nothing.
void CalcWeekPercentiles(TMedianData& data, const TWeekValues& weeks, char kind, double levelPercent);

// The settings' minimum record count of week w (MedianCalc / MinRecord<w>);
// 0 for a week whose minimum is not loaded.
int WeekMinimum(int week, const TConfig& settings);
// Every week of the data has at least its minimum of measurements.
bool CheckWeekMinimums(const TMedianData& data, const TConfig& settings);

} // namespace ossira5
