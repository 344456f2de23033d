/*
 * The code computes the expected median of each marker at a gestational age from regression curves
 * and keeps the median columns of a marker row up to date. MediansAtGA walks a table of markers
 * and asks a lookup for each curve, so the calculation itself does not depend on a dataset.
 * CalcMedians copies the row into a structure, lets UpdateMedianColumns decide which lists and
 * medians change, and writes the result back. A median taken from a list that is no longer active
 * is kept unless it is empty.
 */
#include "medians.h"

#include "regression.h"
#include "rowvalues.h"

#include <QStringList>
#include <QVariantList>
#include <cmath>

namespace ossira5 {

using platform::db::Dataset;

namespace {

// Member pointers let one loop handle all markers: each entry names the settings to read, the
// analyte key of the curve and the field of TMedianSet to fill. FB has two entries, since its
// trimesters have separate limits, lists and keys.
struct MarkerCurve {
    bool TConfig::*enabled;
    qint32 TConfig::*gaMin;
    qint32 TConfig::*gaMax;
    qint32 TConfig::*list;
    const char* analyte;
    std::optional<double> TMedianSet::*member;
};

// In the order the lists are read.
const MarkerCurve markerCurves[] = {
    {&TConfig::Trim2AFP, &TConfig::GAMinAFP, &TConfig::GAMaxAFP, &TConfig::MedianListAFP, "AFP", &TMedianSet::AFP},
    {&TConfig::Trim2HCG, &TConfig::GAMinHCG, &TConfig::GAMaxHCG, &TConfig::MedianListHCG, "HCG", &TMedianSet::HCG},
    {&TConfig::Trim2Inh, &TConfig::GAMinInh, &TConfig::GAMaxInh, &TConfig::MedianListInh, "Inh", &TMedianSet::Inh},
    {&TConfig::Trim2FB, &TConfig::GAMinFB2nd, &TConfig::GAMaxFB2nd, &TConfig::MedianListFB2nd, "FB2",
     &TMedianSet::FB2nd},
    {&TConfig::Trim1FB, &TConfig::GAMinFB1st, &TConfig::GAMaxFB1st, &TConfig::MedianListFB1st, "FB1",
     &TMedianSet::FB1st},
    {&TConfig::Trim1PAPP, &TConfig::GAMinPAPP, &TConfig::GAMaxPAPP, &TConfig::MedianListPAPP, "PAPP",
     &TMedianSet::PAPP},
    {&TConfig::Trim2uE3, &TConfig::GAMinuE3, &TConfig::GAMaxuE3, &TConfig::MedianListuE3, "uE3", &TMedianSet::uE3},
};

// Null, 0 and -1 all count as no list chosen.
bool isEmptyList(const std::optional<qint32>& list) { return !list || *list == 0 || *list == -1; }

// A stored median, or nullopt for one too small to divide by.
std::optional<double> storedMedian(const std::optional<double>& median) {
    // The limit applies to the absolute value, and NaN fails the comparison too, so it is also
    // stored as empty.
    if (median && std::fabs(*median) >= 1e-10)
        return median;
    return std::nullopt;
}

bool isEmptyMedian(const std::optional<double>& median) { return !median || *median == 0; }

// Rewrites `median` when its list is the active one or it is empty.
void refreshMedian(std::optional<double>& median, const std::optional<qint32>& list, qint32 activeList,
                   const std::optional<double>& computed) {
    // An empty list never equals the active one. When the rewrite applies and nothing was
    // computed, the old median is cleared instead of being left stale.
    if (list == activeList || isEmptyMedian(median))
        median = storedMedian(computed);
}

} // namespace

// These index numbers are a separate order from markerCurves, where Inh is third and FB2nd
// precedes FB1st; an index into one must not be used for the other.
std::optional<double> MedianOf(const TMedianSet& medians, int analyteIndex) {
    switch (analyteIndex) {
    case 0: return medians.AFP;
    case 1: return medians.HCG;
    case 2: return medians.uE3;
    case 3: return medians.FB1st;
    case 4: return medians.FB2nd;
    case 5: return medians.PAPP;
    case 6: return medians.Inh;
    default: return std::nullopt;
    }
}

TMedianSet MediansAtGA(int ga, const TConfig& settings, const MedianCurveLookup& lookup) {
    TMedianSet medians;
    for (const MarkerCurve& m : markerCurves) {
        if (!(settings.*m.enabled))
            continue;
        const qint32 list = settings.*m.list;
        // Both age limits are inclusive. A marker skipped here, or one without a curve, keeps an
        // empty median, and the loop goes on with the next.
        if (list == -1 || ga < settings.*m.gaMin || ga > settings.*m.gaMax)
            continue;
        const std::optional<TMedianCurve> curve = lookup(list, QString::fromLatin1(m.analyte));
        if (!curve)
            continue;
        medians.*m.member =
            EvalRegression(curve->Function, curve->A, curve->B, curve->C, curve->D, curve->E, static_cast<double>(ga));
    }
    return medians;
}

TMedianSet MediansAtGA(int ga, Dataset& medianLists) {
    const QStringList key{QStringLiteral("MedianList"), QStringLiteral("Analyte")};
    return MediansAtGA(ga, Settings, [&](qint32 list, const QString& analyte) -> std::optional<TMedianCurve> {
        // The lookup moves medianLists to the matching row, and the coefficients below are read
        // from that position. A caller that needs its own position in this dataset must restore
        // it.
        if (!medianLists.locate(key, QVariantList{list, analyte}, platform::db::LocateOptions{.caseInsensitive = true}))
            return std::nullopt;
        auto f = [&](const char* name) { return medianLists.field(QLatin1String(name)).asFloat(); };
        return TMedianCurve{medianLists.field(QStringLiteral("Function")).asString(), f("A"), f("B"), f("C"), f("D"),
                            f("E")};
    });
}

double ValueFromMoM(int ga, int marker, Dataset& medianLists, double mom) {
    if (marker < 0 || marker > 6)
        return 0.0;
    // The medians of all markers are computed to pick one. With a median of 30, a MoM of 1.5 gives
    // 45; without a median the result is 0.
    const std::optional<double> median = MedianOf(MediansAtGA(ga, medianLists), marker);
    return median ? mom * *median : 0.0;
}

bool IsNullOrZero(const platform::db::Field& field) { return field.isNull() || field.asFloat() == 0; }

qint32 FBTrimesterOf(int gaSample, const TConfig& settings) {
    if (gaSample <= 0)
        return 0;
    // From GAMinFB2nd on, the answer is 2 or 0 and never falls back to 1, even when the second
    // trimester is switched off. The upper age limits are not tested here, so a trimester can be
    // reported for which MediansAtGA has no median.
    if (gaSample >= settings.GAMinFB2nd)
        return settings.Trim2FB ? 2 : 0;
    return (settings.Trim1FB && gaSample >= settings.GAMinFB1st) ? 1 : 0;
}

void UpdateMedianColumns(TMarkerMedianColumns& row, int gaSample, const TMedianSet& medians,
                         const TConfig& settings) {
    // A list already chosen for the row is kept. If the row holds list 3 and list 5 is active, 3
    // stays; an empty entry becomes 5.
    auto adopt = [](std::optional<qint32>& list, qint32 active) {
        if (isEmptyList(list))
            list = active;
    };
    adopt(row.AFPMedianList, settings.MedianListAFP);
    adopt(row.HCGMedianList, settings.MedianListHCG);
    adopt(row.InhMedianList, settings.MedianListInh);
    // The trimester must be known before the FB list is adopted, since both trimesters share one
    // list column and one median column.
    row.FBTrimester = FBTrimesterOf(gaSample, settings);
    if (row.FBTrimester == 1)
        adopt(row.FBMedianList, settings.MedianListFB1st);
    else if (row.FBTrimester == 2)
        adopt(row.FBMedianList, settings.MedianListFB2nd);
    adopt(row.PAPPAMedianList, settings.MedianListPAPP);
    adopt(row.UE3MedianList, settings.MedianListuE3);

    // The refresh comes after the adoption because it compares the lists: a row that has just
    // taken the active list now matches it and gets a new median. A row still on list 3 while 5 is
    // active keeps its non-zero median.
    refreshMedian(row.AFPMedian, row.AFPMedianList, settings.MedianListAFP, medians.AFP);
    refreshMedian(row.InhMedian, row.InhMedianList, settings.MedianListInh, medians.Inh);
    refreshMedian(row.HCGMedian, row.HCGMedianList, settings.MedianListHCG, medians.HCG);
    // With trimester 0 the FB median is cleared whatever its list is, while the list itself stays
    // as it was.
    if (row.FBTrimester == 1)
        refreshMedian(row.FBMedian, row.FBMedianList, settings.MedianListFB1st, medians.FB1st);
    else if (row.FBTrimester == 2)
        refreshMedian(row.FBMedian, row.FBMedianList, settings.MedianListFB2nd, medians.FB2nd);
    else
        row.FBMedian.reset();
    refreshMedian(row.PAPPMedian, row.PAPPAMedianList, settings.MedianListPAPP, medians.PAPP);
    refreshMedian(row.UE3Median, row.UE3MedianList, settings.MedianListuE3, medians.uE3);
}

namespace {

// Each entry ties a pair of structure fields to its column names, so that reading and writing in
// CalcMedians use the same mapping.
struct MedianColumns {
    std::optional<qint32> TMarkerMedianColumns::*list;
    std::optional<double> TMarkerMedianColumns::*median;
    const char* listColumn;
    const char* medianColumn;
};

const MedianColumns medianColumns[] = {
    {&TMarkerMedianColumns::AFPMedianList, &TMarkerMedianColumns::AFPMedian, "AFPMedianList", "AFPMedian"},
    {&TMarkerMedianColumns::HCGMedianList, &TMarkerMedianColumns::HCGMedian, "HCGMedianList", "HCGMedian"},
    {&TMarkerMedianColumns::InhMedianList, &TMarkerMedianColumns::InhMedian, "InhMedianList", "InhMedian"},
    {&TMarkerMedianColumns::FBMedianList, &TMarkerMedianColumns::FBMedian, "FBMedianList", "FBMedian"},
    {&TMarkerMedianColumns::PAPPAMedianList, &TMarkerMedianColumns::PAPPMedian, "PAPPAMedianList", "PAPPMedian"},
    {&TMarkerMedianColumns::UE3MedianList, &TMarkerMedianColumns::UE3Median, "UE3MedianList", "UE3Median"},
};

} // namespace

void CalcMedians(Dataset& markerRow, Dataset& pregRow, Dataset& medianLists) {
    TMarkerMedianColumns row;
    for (const MedianColumns& c : medianColumns) {
        row.*c.list = OptionalInteger(markerRow.field(QLatin1String(c.listColumn)));
        row.*c.median = OptionalFloat(markerRow.field(QLatin1String(c.medianColumn)));
    }
    // The stored trimester is only a starting value; UpdateMedianColumns always derives it again
    // from the gestational age.
    row.FBTrimester = markerRow.field(QStringLiteral("FBTrimester")).asInteger();
    const int ga = pregRow.field(QStringLiteral("GASample")).asInteger();
    // All decisions are made on the structure before the first write, so an exception while the
    // curves are read leaves markerRow unchanged.
    UpdateMedianColumns(row, ga, MediansAtGA(ga, medianLists), Settings);
    for (const MedianColumns& c : medianColumns)
        WriteIfChanged(markerRow.field(QLatin1String(c.listColumn)), row.*c.list);
    // The trimester is set unconditionally, unlike the lists and medians, which go through
    // WriteIfChanged.
    markerRow.field(QStringLiteral("FBTrimester")).setValue(row.FBTrimester);
    for (const MedianColumns& c : medianColumns)
        WriteIfChanged(markerRow.field(QLatin1String(c.medianColumn)), row.*c.median);
}

} // namespace ossira5
