#pragma once
// Likelihood-ratio risks of trisomy 21, trisomy 18 and neural-tube defects on
// plain values, with the current parameter sets of lrparams.h. A risk is the
// N of a risk of one in N; 0 means no risk could be computed (the update
// routines then clear the column).
#include "lrparams.h"

#include "db/dataset.h"

#include <QString>
#include <QStringList>

namespace ossira5 {

// The K-analyte risk of `priorN` (the age risk N) and the MoMs in the order
// of the set's analytes, with the set `params` and the settings `settings`:
// 0 when a MoM is below 0.000001 or priorN is not above 0 or the model cannot be
// evaluated. Discriminant sets: the posterior clamped to MaxRisk .. MinRisk
// of the mode; Gaussian sets: the MoMs truncated, the ratio truncated, N =
// round(1 / (p LR)) of at least 1 (at most 2147483647).
template <int N>
qint32 RiskFromMoMs(quint8 mode, double priorN, const std::array<double, N>& moms, const TLRParamsK<N>& params,
                    TMarkerSet markers = AvailableMarkers, const TConfig& settings = Settings);

// The same with the current set of the mode (T21LRSet2 .. T21LRSet4 for
// riskmode::T21, T18LRSet2 .. T18LRSet4 for riskmode::T18).
qint32 RiskFromMoMs2(quint8 mode, double priorN, double mom1, double mom2);
qint32 RiskFromMoMs3(quint8 mode, double priorN, double mom1, double mom2, double mom3);
qint32 RiskFromMoMs4(quint8 mode, double priorN, double mom1, double mom2, double mom3, double mom4);

// The one-analyte likelihood ratio (sdN / sdA) exp(-0.5 ((x - meanA)^2 /
// sdA^2 - (x - meanN)^2 / sdN^2)) of a prepared value x; nullopt when it is
// not a finite number.
std::optional<double> OneAnalyteLR(double x, const TLRParams1& params);

// The one-analyte risk, not made whole: for T21 and T18 `prior` is the prior
// N and the result is priorN / LR; for NTD `prior` is the prior probability
// and the result 1 / (p LR). 0.0 when the MoM is below 0.000001, the prior
// is not above 0, the set is not usable or the ratio cannot be evaluated. Callers take
// ToNearest of it.
double RiskFromMoMs1(quint8 mode, double prior, double mom, const TLRParams1& params,
                     TMarkerSet markers = AvailableMarkers, const TConfig& settings = Settings);
// The same with T18LRSet1, T21LRSet1 or NTDLRSet1.
double RiskFromMoMs1(quint8 mode, double prior, double mom);

// The prior risk 1:n after a likelihood ratio: round((n - 1) / lr) + 1; 0
// when n < 1 or lr <= 0.
qint32 PosteriorRisk(qint32 n, double lr);

// The NT likelihood ratio of the sequential combined risk, with T21LRSet1
// (T18LRSet1): the NT MoM clamped into the T21 AFP truncation range narrowed
// by the set's turning point, not truncated itself; 0 for an NT MoM of 0 or
// a ratio that cannot be evaluated.
double NTLikelihoodRatio(double ntMoM);
double NTLikelihoodRatioT18(double ntMoM);
double NTLikelihoodRatio(double ntMoM, const TLRParams1& params, const TConfig& settings = Settings);

// The analyte names joined with " - " (empty names skipped); empty for risk 0.
QString RiskMethodText(qint32 risk, const QStringList& analytes);
// The same with Analyte1 .. Analyte4 of the current row of `testRow`.
QString RiskMethodText(qint32 risk, platform::db::Dataset& testRow);

// The NTD risk N of the two components' risks r1 (0: none) and r2: 0 when r2
// is 0; else v = r2, or 1 / (1/r1 + 1/r2) when r1 is not 0; 1 when v < 0.5,
// else round(v).
qint32 CombineNTDRisks(double r1, double r2);

// The maternal age at term whose trisomy 21 age risk matches `n` (a whole or
// half year from 20 to MaxAgeWarning + 1); 0 when n is 0 or the age formula
// is missing.
double AgeForRisk(qint32 n);

} // namespace ossira5
