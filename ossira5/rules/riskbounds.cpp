/*
 * Turns a risk 1:N into the text shown, limited by the bounds in Settings. RiskDisplayBounds picks
 * the bounds by column name, ignoring case, BoundRisk limits N to them and BoundedRiskText adds
 * the sign.
 */
#include "riskbounds.h"

#include "core/settings.h"

namespace ossira5 {

namespace {

bool isOneOf(const QString& column, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (column.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

std::optional<TRiskBounds> RiskDisplayBounds(const QString& column) {
    if (isOneOf(column, {"NTDRisk", "NTDRiskMinus", "NTDRiskPlus"}))
        return TRiskBounds{Settings.NTDMinRisk, Settings.NTDMaxRisk};
    if (isOneOf(column, {"AgeRiskT18", "BioChemRiskT18", "CombinedRiskT18", "BioChemRiskT18_F2", "T18RiskMinus",
                         "T18RiskPlus"}))
        return TRiskBounds{Settings.T18MinRisk, Settings.T18MaxRisk};
    if (isOneOf(column, {"AgeRisk", "BioChemRisk", "CombinedRisk", "CombinedRisk_F2", "BioChemRisk_F2", "T21RiskMinus",
                         "T21RiskPlus", "TripleTest", "DoubleTest", "QuadrupleTest", "AFPAge", "HCGAge", "UE3Age",
                         "FBAge", "PAPPAge", "InhAge"}))
        return TRiskBounds{Settings.T21MinRisk, Settings.T21MaxRisk};
    return std::nullopt;
}

// A larger N is a smaller risk, so the signs run against the numbers. With Max 50 and Min 10000, N
// 20 gives >1:50, N 20000 gives <1:10000, and N 50 stays as it is. A bound of 0 or below is not
// applied.
TBoundedRisk BoundRisk(qint64 n, const TRiskBounds& b) {
    if (b.Max > 0 && n < b.Max)
        return {QLatin1Char('>'), b.Max};
    if (b.Min > 0 && n > b.Min)
        return {QLatin1Char('<'), b.Min};
    return {QChar(), n};
}

QString BoundedRiskText(qint64 n, const TRiskBounds& bounds) {
    if (n <= 0)
        return {};
    const TBoundedRisk r = BoundRisk(n, bounds);
    // A null QChar would still put a character into the string, hence the empty string.
    return (r.sign.isNull() ? QString() : QString(r.sign)) + QStringLiteral("1:") + QString::number(r.shown);
}

} // namespace ossira5
