/*
 * Turns a marker's measurements into weekly figures. The day limits in the settings give the week
 * range, reset sizes the arrays to it, GroupByWeek sorts the values into weeks, and
 * CalcWeekPercentiles writes percentiles and counts that CheckWeekMinimums then tests. The same
 * range must be used throughout, because all arrays are indexed from its first week.
 */
#include "mediandata.h"

#include <algorithm>
#include <cmath>

namespace ossira5 {

TDayRange MarkerDayRange(int marker, const TConfig& s) {
    switch (marker) {
    case 1: return {s.GAMinAFP, s.GAMaxAFP};
    case 2: return {s.GAMinHCG, s.GAMaxHCG};
    case 3: return {s.GAMinuE3, s.GAMaxuE3};
    case 4: return {s.GAMinPAPP, s.GAMaxPAPP};
    case 5: return {s.GAMinFB1st, s.GAMaxFB1st};
    case 6: return {s.GAMinFB2nd, s.GAMaxFB2nd};
    case 7: return {s.GAMinInh, s.GAMaxInh};
    default: return {};
    }
}

TWeekRange MarkerWeekRange(int marker, const TConfig& s) {
    // Needed because -1 / 7 is 0 in integer division: the empty day range {0, -1} would otherwise
    // become one week, week 0.
    if (marker < 1 || marker > 7)
        return TWeekRange{0, -1};
    const TDayRange days = MarkerDayRange(marker, s);
    return TWeekRange{days.First / 7, days.Last / 7};
}

void TMedianData::reset(const TWeekRange& range) {
    FirstWeek = range.FirstWeek;
    LastWeek = range.LastWeek;
    // An inverted range gives empty arrays; a negative count cast to size_t would be huge. ListId
    // and Analyte are left as they are.
    const size_t n = static_cast<size_t>(std::max(0, range.weeks()));
    Weeks.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
        Weeks[i] = FirstWeek + static_cast<int>(i);
    Regression.assign(n, 0);
    Low.assign(n, 0);
    Mid.assign(n, 0);
    High.assign(n, 0);
    Counts.assign(n, 0);
    MoM.assign(n, 0);
    Function.clear();
    FunctionFull.clear();
    Fit = TFitResult{};
}

TWeekValues GroupByWeek(const std::vector<double>& ga, const std::vector<double>& values, const TWeekRange& range) {
    TWeekValues weeks(static_cast<size_t>(std::max(0, range.weeks())));
    const size_t n = std::min(ga.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
        // Whole days decide: for weeks 14 to 20, day 146.9 counts as 146 and falls in week 20,
        // while 147 is left out.
        const double day = std::floor(ga[i]);
        if (day < 7.0 * range.FirstWeek || day > 7.0 * range.LastWeek + 6)
            continue;
        weeks[static_cast<size_t>(static_cast<int>(day) / 7 - range.FirstWeek)].push_back(values[i]);
    }
    for (auto& w : weeks)
        if (!std::is_sorted(w.begin(), w.end()))
            std::sort(w.begin(), w.end());
    return weeks;
}

double PercentileOfSorted(const std::vector<double>& x, double p) {
    const size_t n = x.size();
    if (n == 0)
        return 0;
    // The rank counts from 1: five values at p = 0.1 give h = 1.4, so the result lies 0.4 of the
    // way from the first value to the second.
    const double h = (static_cast<double>(n) - 1) * p + 1;
    const size_t k = static_cast<size_t>(std::floor(h));
    // Covers p = 1 and a single value, where x[k] would be past the end.
    if (k >= n)
        return x[n - 1];
    if (k < 1)
        return x[0];
    return x[k - 1] + (h - static_cast<double>(k)) * (x[k] - x[k - 1]);
}

void CalcWeekPercentiles(TMedianData& data, const TWeekValues& weeks, char kind, double levelPercent) {
    if (levelPercent == 0)
        return;
    std::vector<double>* target = kind == 'L' ? &data.Low : kind == 'M' ? &data.Mid : kind == 'H' ? &data.High : nullptr;
    if (!target)
        return;
    static const std::vector<double> none;
    for (int w = data.FirstWeek; w <= data.LastWeek; ++w) {
        const size_t i = data.at(w);
        // A week beyond the grouped values counts as empty and gets percentile 0 and count 0.
        const std::vector<double>& values = i < weeks.size() ? weeks[i] : none;
        (*target)[i] = PercentileOfSorted(values, levelPercent / 100.0);
        data.Weeks[i] = w;
        data.Counts[i] = static_cast<int>(values.size());
    }
}

int WeekMinimum(int week, const TConfig& settings) {
    return TWeekCounts::hasWeek(week) ? settings.MinRecords[week] : 0;
}

bool CheckWeekMinimums(const TMedianData& data, const TConfig& settings) {
    for (int w = data.FirstWeek; w <= data.LastWeek; ++w)
        if (data.Counts[data.at(w)] < WeekMinimum(w, settings))
            return false;
    return true;
}

} // namespace ossira5
