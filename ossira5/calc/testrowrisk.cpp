/*
 * Computes the risk for the test row under the cursor. TestRowRisk picks the global parameter set
 * by syndrome and analyte count, loads it from the row, reads the MoMs by analyte name and passes
 * both to the risk formula. Callers must position `tests` first, and the loaded set stays behind
 * in the global.
 */
#include "testrowrisk.h"

#include "lrparams.h"
#include "riskrounding.h"
#include "risks.h"

namespace ossira5 {

using platform::db::Dataset;

std::optional<double> AnalyteMoM(const QString& name, Dataset& markerRow, Dataset* scanRow) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString column = trimmed + QLatin1String("CorrMoM");
    // The marker row wins when both rows have the column.
    platform::db::Field* f = markerRow.findField(column);
    if (!f && scanRow)
        f = scanRow->findField(column);
    if (!f)
        return std::nullopt;
    // A null MoM becomes 0, which the risk functions reject as too small, so it ends as risk 0
    // too.
    return f->asFloat();
}

namespace {

template <int N>
std::optional<std::array<double, N>> AnalyteMoMs(Dataset& tests, const TTestRowSources& sources) {
    std::array<double, N> moms{};
    for (int i = 0; i < N; ++i) {
        const std::optional<double> mom = AnalyteMoM(tests.field(QStringLiteral("Analyte%1").arg(i + 1)).asString(),
                                                     sources.markerRow, sources.scanRow);
        // One unreadable analyte voids the whole test; no risk is formed from the remaining ones.
        if (!mom)
            return std::nullopt;
        moms[i] = *mom;
    }
    return moms;
}

template <int N>
qint32 RiskOfK(quint8 mode, double prior, Dataset& tests, const TTestRowSources& sources, TLRParamsK<N>& set) {
    // N is fixed at compile time, so only the loader matching the set's type is compiled in.
    if constexpr (N == 2)
        LoadLRParams2(tests, set);
    else if constexpr (N == 3)
        LoadLRParams3(tests, set);
    else
        LoadLRParams4(tests, set);
    const std::optional<std::array<double, N>> moms = AnalyteMoMs<N>(tests, sources);
    return moms ? RiskFromMoMs<N>(mode, prior, *moms, set) : 0;
}

} // namespace

qint32 TestRowRisk(quint8 mode, double prior, Dataset& tests, const TTestRowSources& sources, TFirstAnalyte first) {
    const bool t18 = mode == riskmode::T18;
    switch (tests.field(QStringLiteral("NumberOfAnalytes")).asInteger()) {
    case 1: {
        TLRParams1& set = t18 ? T18LRSet1 : T21LRSet1;
        LoadLRParams1(0, 0, tests, sources.calcs, set);
        // This follows the load so that the row's own analyte cannot replace NT.
        if (first == TFirstAnalyte::AlwaysNT)
            set.Analyte = TTestAnalyte::NT;
        const std::optional<double> mom =
            first == TFirstAnalyte::AlwaysNT
                ? AnalyteMoM(QStringLiteral("NT"), sources.markerRow, sources.scanRow)
                : AnalyteMoM(tests.field(QStringLiteral("Analyte1")).asString(), sources.markerRow, sources.scanRow);
        // The one-analyte formula returns a fraction, so it is rounded here, 250.4 to 250. The
        // larger sets already return whole numbers.
        return mom ? RiskColumnValue(ToNearest(RiskFromMoMs1(mode, prior, *mom, set))) : 0;
    }
    case 2: return RiskOfK<2>(mode, prior, tests, sources, t18 ? T18LRSet2 : T21LRSet2);
    case 3: return RiskOfK<3>(mode, prior, tests, sources, t18 ? T18LRSet3 : T21LRSet3);
    case 4: return RiskOfK<4>(mode, prior, tests, sources, t18 ? T18LRSet4 : T21LRSet4);
    default: return 0;
    }
}

} // namespace ossira5
