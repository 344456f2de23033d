/*
 * Combines a prior risk with one to four MoMs into the N of a risk of one in N. For two to four
 * MoMs, RiskFromMoMs checks the input and hands over to the discriminant or the Gaussian model;
 * one MoM goes through OneAnalyteLR instead. The remaining functions apply a ratio to a prior,
 * join NTD risks, name the analytes used and find the age matching a risk. A result of 0 means no
 * risk could be given, so callers must not read it as a very high one.
 */
#include "risks.h"

#include "maternalagerisk.h"
#include "riskrounding.h"

#include <cmath>

namespace ossira5 {

namespace {

// The MinRisk and MaxRisk settings of the mode.
std::pair<double, double> RiskClamp(quint8 mode, const TConfig& s) {
    if (mode == riskmode::T18)
        return {s.T18MinRisk, s.T18MaxRisk};
    return {s.T21MinRisk, s.T21MaxRisk};
}

// The discriminant-model risk of the scores' MoMs (no truncation; the score
// capped where the ratio turns).
template <int N>
qint32 DiscriminantRisk(quint8 mode, double p, const std::array<double, N>& moms, const TLRParamsK<N>& params,
                        const TConfig& settings) {
    const auto& d = params.Discr;
    const double r = d.SDAffected / d.SDNormals;
    double score = 0;
    for (int i = 0; i < N; ++i)
        score += d.K[i] * Log10Of(moms[i]);
    // The exponent below is quadratic in the score and turns at this cap. For r below 1, a higher
    // score would make x rise again and the risk fall. MeanAffected 1 and r 0.5 give a cap of 1 /
    // 0.75 = 1.33. At r = 1 there is no turning point and the division would fail.
    if (r * r != 1) {
        const double cap = d.MeanAffected / (1 - r * r);
        if (score > cap)
            score = cap;
    }
    // x is the density of the score in normals, whose mean is 0, divided by its density in
    // affected cases. A small x therefore means a high risk.
    const double x =
        r * std::exp(((score - d.MeanAffected) * (score - d.MeanAffected) - r * r * score * score) /
                     (2 * d.SDAffected * d.SDAffected));
    const double denominator = p + (1 - p) * x;
    if (!std::isfinite(x) || denominator == 0)
        return 0;
    const double q = p / denominator;
    if (!std::isfinite(q))
        return 0;
    const auto [minRisk, maxRisk] = RiskClamp(mode, settings);
    // Both limits are N values, so MaxRisk is the smaller number. With limits 50 and 10000, q =
    // 0.05 exceeds 1/50 and gives 50, while q = 0.00005 is below 1/10000 and gives 10000.
    if (q > 1 / maxRisk)
        return static_cast<qint32>(maxRisk);
    if (q < 1 / minRisk)
        return static_cast<qint32>(minRisk);
    return RiskColumnValue(ToNearest(1 / q));
}

template <int N>
qint32 GaussianRisk(quint8 mode, double p, const std::array<double, N>& moms, const TLRParamsK<N>& params,
                    TMarkerSet markers, const TConfig& settings) {
    const auto& g = params.Gauss;
    TVektorK<N> x{};
    for (int i = 0; i < N; ++i)
        x[i] = TruncateMoM(moms[i], g.MeanAffected[i], g.MeanNormals[i], std::sqrt(g.CovAffected[i][i]),
                           std::sqrt(g.CovNormals[i][i]), g.Log[i],
                           MoMLimitOf(params.Analytes[i], mode, N, markers, settings));
    const std::optional<double> lr = LikelihoodRatio<N>(x, g.MeanAffected, g.MeanNormals, g.CovAffected, g.CovNormals);
    if (!lr)
        return 0;
    // The ratio multiplies the prior probability directly, without the conversion to odds that
    // PosteriorRisk makes: prior 1:250 and ratio 5 give 1 / 0.02 = 50.
    const double n = 1 / (p * TruncateLR(*lr, mode, settings));
    if (!std::isfinite(n))
        return 0;
    // A product above 1 can round to N = 0, which would read as no risk, so the result is at least
    // 1.
    return std::max<qint32>(1, RiskColumnValue(ToNearest(n)));
}

} // namespace

template <int N>
qint32 RiskFromMoMs(quint8 mode, double priorN, const std::array<double, N>& moms, const TLRParamsK<N>& params,
                    TMarkerSet markers, const TConfig& settings) {
    if (mode != riskmode::T21 && mode != riskmode::T18)
        return 0;
    for (double mom : moms)
        if (!(mom >= 0.000001))
            return 0;
    // A prior risk 1:N needs N > 0: no risk of a negative or missing prior.
    if (!(priorN > 0) || !std::isfinite(priorN))
        return 0;
    const double p = 1 / priorN;
    return params.Methode == 0 ? DiscriminantRisk<N>(mode, p, moms, params, settings)
                               : GaussianRisk<N>(mode, p, moms, params, markers, settings);
}

// The template body is in this source file, so a further number of MoMs needs its own
// instantiation here.
template qint32 RiskFromMoMs<2>(quint8, double, const std::array<double, 2>&, const TLRParamsK<2>&, TMarkerSet,
                                const TConfig&);
template qint32 RiskFromMoMs<3>(quint8, double, const std::array<double, 3>&, const TLRParamsK<3>&, TMarkerSet,
                                const TConfig&);
template qint32 RiskFromMoMs<4>(quint8, double, const std::array<double, 4>&, const TLRParamsK<4>&, TMarkerSet,
                                const TConfig&);

// A mode other than T18 selects the T21 set, but RiskFromMoMs still returns 0 unless the mode is
// T21 or T18.
qint32 RiskFromMoMs2(quint8 mode, double priorN, double mom1, double mom2) {
    return RiskFromMoMs<2>(mode, priorN, {mom1, mom2}, mode == riskmode::T18 ? T18LRSet2 : T21LRSet2);
}

qint32 RiskFromMoMs3(quint8 mode, double priorN, double mom1, double mom2, double mom3) {
    return RiskFromMoMs<3>(mode, priorN, {mom1, mom2, mom3}, mode == riskmode::T18 ? T18LRSet3 : T21LRSet3);
}

qint32 RiskFromMoMs4(quint8 mode, double priorN, double mom1, double mom2, double mom3, double mom4) {
    return RiskFromMoMs<4>(mode, priorN, {mom1, mom2, mom3, mom4}, mode == riskmode::T18 ? T18LRSet4 : T21LRSet4);
}

std::optional<double> OneAnalyteLR(double x, const TLRParams1& params) {
    const double sA = params.SDAffected;
    const double sN = params.SDNormals;
    if (sA == 0 || sN == 0)
        return std::nullopt;
    const double dA = x - params.MeanAffected;
    const double dN = x - params.MeanNormals;
    // The ratio of two normal densities, affected over normal; x must be on the same scale as the
    // means. With both deviations 1, means 1 and 0 and x = 1, it is e^0.5 = 1.65.
    const double lr = (sN / sA) * std::exp(-0.5 * (dA * dA / (sA * sA) - dN * dN / (sN * sN)));
    if (!std::isfinite(lr))
        return std::nullopt;
    return lr;
}

double RiskFromMoMs1(quint8 mode, double prior, double mom, const TLRParams1& params, TMarkerSet markers,
                     const TConfig& settings) {
    if (!(mom >= 0.000001) || !params.Usable || mode > riskmode::NTD)
        return 0.0;
    // Both a prior N and a prior probability must be above 0.
    if (!(prior > 0) || !std::isfinite(prior))
        return 0.0;
    // For NTD the prior is already a probability, otherwise it is an N: 0.001 for NTD and 1000 for
    // T21 both give p = 0.001, and a ratio of 4 makes either a risk of 250.
    const double p = mode == riskmode::NTD ? prior : 1 / prior;
    const double x = TruncateMoM(mom, params.MeanAffected, params.MeanNormals, params.SDAffected, params.SDNormals,
                                 params.Log, MoMLimitOf(params.Analyte, mode, 1, markers, settings));
    const std::optional<double> lr = OneAnalyteLR(x, params);
    if (!lr)
        return 0.0;
    const double t = p * TruncateLR(*lr, mode, settings);
    if (t == 0) // a prior probability of 0: no risk
        return 0.0;
    const double risk = 1 / t;
    return std::isfinite(risk) ? risk : 0.0;
}

double RiskFromMoMs1(quint8 mode, double prior, double mom) {
    const TLRParams1& set = mode == riskmode::T18 ? T18LRSet1 : mode == riskmode::T21 ? T21LRSet1 : NTDLRSet1;
    return RiskFromMoMs1(mode, prior, mom, set);
}

qint32 PosteriorRisk(qint32 n, double lr) {
    if (n < 1 || !(lr > 0))
        return 0;
    // One in n means n - 1 to 1 against; the ratio divides these odds and 1 is added back. n = 251
    // and ratio 5 give 250 / 5 + 1 = 51.
    const qint64 odds = ToNearest((n - 1.0) / lr);
    // At or beyond the 32-bit limit the 1 is left out, because adding it to a saturated 64-bit
    // value would overflow.
    return RiskColumnValue(odds >= std::numeric_limits<qint32>::max() ? odds : odds + 1);
}

double NTLikelihoodRatio(double ntMoM, const TLRParams1& params, const TConfig& settings) {
    // The 0 returned for a missing ratio makes PosteriorRisk return 0 as well.
    if (ntMoM == 0 || !params.Usable)
        return 0.0;
    const double x = TruncateMoM(ntMoM, params.MeanAffected, params.MeanNormals, params.SDAffected, params.SDNormals,
                                 params.Log, TMoMRange{settings.MoMTruncAFPMin, settings.MoMTruncAFPMax});
    if (!std::isfinite(x))
        return 0.0;
    return OneAnalyteLR(x, params).value_or(0.0);
}

double NTLikelihoodRatio(double ntMoM) { return NTLikelihoodRatio(ntMoM, T21LRSet1); }
double NTLikelihoodRatioT18(double ntMoM) { return NTLikelihoodRatio(ntMoM, T18LRSet1); }

QString RiskMethodText(qint32 risk, const QStringList& analytes) {
    if (risk == 0)
        return {};
    QStringList names;
    for (const QString& a : analytes)
        if (!a.trimmed().isEmpty())
            names << a.trimmed();
    return names.join(QStringLiteral(" - "));
}

QString RiskMethodText(qint32 risk, platform::db::Dataset& testRow) {
    if (risk == 0)
        return {};
    QStringList analytes;
    for (int i = 1; i <= 4; ++i)
        analytes << testRow.field(QStringLiteral("Analyte%1").arg(i)).asString();
    return RiskMethodText(risk, analytes);
}

qint32 CombineNTDRisks(double r1, double r2) {
    if (r2 == 0)
        return 0;
    // The two probabilities are added: 1000 and 1000 give 500. Without r1 the second risk stands
    // alone, but without r2 there is no result.
    const double v = r1 == 0 ? r2 : 1 / (1 / r1 + 1 / r2);
    if (r2 > 0 && v < 0.5)
        return 1;
    return RiskColumnValue(ToNearest(v));
}

double AgeForRisk(qint32 n) {
    if (n <= 0 || Params[analyte::Age][kind::AgeFormula].Missing)
        return 0.0;
    double age = 21;
    // Steps through whole years until the risk at term is at least as high as one in n, relying on
    // N falling with age. MaxAgeWarning ends the search when no age gets there.
    while (n < AgeRiskT21AtTerm(age) && age <= Settings.MaxAgeWarning)
        age += 1;
    // If N were 450 at 34, 400 at 34.5 and 350 at 35, n = 390 would stop the loop at 35, and 34.5
    // would win with a distance of 10.
    const double candidates[] = {age - 1, age, age - 0.5}; // on a tie the earlier wins
    double best = candidates[0];
    qint64 bestD = -1;
    for (double x : candidates) {
        const qint64 d = std::llabs(ToNearest(AgeRiskT21AtTerm(x)) - n);
        if (bestD < 0 || d < bestD) {
            best = x;
            bestD = d;
        }
    }
    return best;
}

} // namespace ossira5
