#pragma once
// Medians of the serum markers at a gestational age, from the active median
// lists, and the median columns of a marker row.
#include "core/settings.h"
#include "db/dataset.h"

#include <QString>
#include <functional>
#include <optional>

namespace ossira5 {

// The medians of the seven serum markers at one gestational age; no value for
// a marker that has none there.
struct TMedianSet {
    std::optional<double> AFP;
    std::optional<double> HCG;
    std::optional<double> FB1st;
    std::optional<double> FB2nd;
    std::optional<double> PAPP;
    std::optional<double> uE3;
    std::optional<double> Inh;
};

// The member of `medians` for an analyte index (0 AFP, 1 HCG, 2 uE3, 3 FB 1st,
// 4 FB 2nd, 5 PAPP-A, 6 Inh); nullopt for any other index.
std::optional<double> MedianOf(const TMedianSet& medians, int analyteIndex);

// A median-list row: the function code and its coefficients.
struct TMedianCurve {
    QString Function;
    double A = 0, B = 0, C = 0, D = 0, E = 0;
};

// The curve of list `list` for the analyte text ("AFP", "HCG", "uE3", "FB1",
// "FB2", "PAPP", "Inh"; case does not matter); nullopt when there is none.
using MedianCurveLookup = std::function<std::optional<TMedianCurve>(qint32 list, const QString& analyte)>;

// The medians at `ga` (days): a marker has a median when it is switched on in
// `settings`, its active list is not -1 and exists, `ga` lies in the marker's
// window (ends included) and its curve has a value there.
TMedianSet MediansAtGA(int ga, const TConfig& settings, const MedianCurveLookup& lookup);

// The same from the median-list table `medianLists` (OsMedlists, open) and
// `Settings`; the table is left on the last row located.
TMedianSet MediansAtGA(int ga, platform::db::Dataset& medianLists);

// `mom` times the marker's median at `ga`, for the plausible-value limits of
// the settings (the ValueFromMoMFn of core/settings.h). 0 when the marker has
// no median at `ga` or the index is above 6: the limits store 0 for "none".
double ValueFromMoM(int ga, int marker, platform::db::Dataset& medianLists, double mom);

// The field is null or reads exactly 0.
bool IsNullOrZero(const platform::db::Field& field);

// The median columns of a marker row (null: nullopt).
struct TMarkerMedianColumns {
    std::optional<qint32> AFPMedianList, HCGMedianList, InhMedianList, FBMedianList, PAPPAMedianList,
        UE3MedianList;
    qint32 FBTrimester = 0;
    std::optional<double> AFPMedian, HCGMedian, InhMedian, FBMedian, PAPPMedian, UE3Median;
    bool operator==(const TMarkerMedianColumns&) const = default;
};

// The free beta-hCG trimester of a sample at `gaSample` days: 0 none, 1 first
// (Trim1FB and GAMinFB1st <= G < GAMinFB2nd), 2 second (Trim2FB and
// G >= GAMinFB2nd).
qint32 FBTrimesterOf(int gaSample, const TConfig& settings);

// Brings the columns up to date for a sample at `gaSample` days with the
// medians `medians` (taken at that age): an empty list column (null, 0 or -1)
// gets the active list; a median is rewritten when its list column names the
// active list or it is empty, and a median below 1e-10 in magnitude (or none)
// is written as null. A row whose list is not the active one keeps its
// stored median. FBMedian is null for FBTrimester 0.
void UpdateMedianColumns(TMarkerMedianColumns& row, int gaSample, const TMedianSet& medians,
                         const TConfig& settings);

// The marker row's median columns from the current rows of `markerRow` (in
// edit state) and `pregRow` (GASample), with the median lists `medianLists`
// and `Settings`. The caller posts the row.
void CalcMedians(platform::db::Dataset& markerRow, platform::db::Dataset& pregRow,
                 platform::db::Dataset& medianLists);

} // namespace ossira5
