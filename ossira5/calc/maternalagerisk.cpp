/*
 * The code computes a probability from the mother's age, adjusts it, and converts it to the N of a
 * risk of one in N as the last step. Both trisomies start from the same term probability; T18 then
 * uses either a gestational divisor or a fixed ratio. Failure travels as 0 through the chain and
 * is turned into null when UpdateAgeRisk or UpdateAgeRiskT18 writes the risk row. RiskAtDelivery,
 * Settings and Params are shared inputs and must be set up before a call.
 */
#include "maternalagerisk.h"

#include "calcglobals.h"
#include "rowvalues.h"

#include "core/settings.h"

#include <cmath>
#include <optional>

namespace ossira5 {

namespace {

const TParamRec& AgeParam(int k) { return Params[analyte::Age][k]; }

// The probability after the previous-pregnancy increment of the three cases
// (at delivery; 98..160 days; 56..97 days), kinds first, first + 1, first + 2.
double WithIncrement(double p, int ga, int firstKind) {
    // The increment is added to the probability, not multiplied. At the sampling date, day 97 uses
    // firstKind + 2 and day 98 uses firstKind + 1; outside 56 to 160 days nothing is added.
    if (RiskAtDelivery == 1)
        return p + AgeParam(firstKind).K1;
    if (ga >= 98 && ga <= 160)
        return p + AgeParam(firstKind + 1).K1;
    if (ga >= 56 && ga <= 97)
        return p + AgeParam(firstKind + 2).K1;
    return p;
}

} // namespace

double LimitedAge(double age) {
    // Age 0 passes through unclamped instead of being raised to the lower limit.
    if (age == 0)
        return age;
    if (age < Settings.MinAgeWarning)
        return Settings.MinAgeWarning;
    if (age > Settings.MaxAgeWarning)
        return Settings.MaxAgeWarning;
    return age;
}

double TermProbability(double age) {
    const TParamRec& k = AgeParam(kind::AgeFormula);
    if (k.Missing)
        return 0.0;
    return k.K1 + std::exp(k.K2 + k.K3 * (age - 0.5));
}

double RiskFromProbability(double p) {
    // Written as a negation, the test also rejects NaN. A p of 0.004 gives 0.996 / 0.004 = 249; p
    // = 1 gives 0, the same value as a failure.
    if (!(p > 0 && p <= 1))
        return 0.0;
    const double n = (1 - p) / p;
    return std::isfinite(n) ? n : 0.0;
}

double AgeRiskT21AtTerm(double age) { return RiskFromProbability(TermProbability(LimitedAge(age))); }

double AdjustRiskToGA(int ga, double p) {
    if (!(ga > 0 && p > 0 && p <= 1))
        return p;
    const TParamRec& k = AgeParam(kind::T21GAAdjust);
    if (k.Missing)
        return 0.0;
    const double ln10 = std::log(10.0);
    const double L = std::log(ga / 7.0);
    // This is the power of ten written with natural logs, where log10 w = L / ln10. At 70 days w
    // is 10 and L equals ln10, so the factor is 10^(K1 + K2 + K3).
    return p * std::exp(k.K3 * ln10 + k.K2 * L + k.K1 * L * L / ln10);
}

double CalcAgeRiskT21(int ga, bool prevT21, double age) {
    if (AgeParam(kind::AgeFormula).Missing)
        return 0.0;
    double p = TermProbability(LimitedAge(age));
    // The simple adjustment returns early, so neither the gestational adjustment nor the increment
    // for a previous case applies. With p = 0.004 and K1 = 0.75 the result is 0.996 / 0.003 = 332.
    if (Settings.SimpleAdjustment) {
        const TParamRec& divisor = AgeParam(kind::SimpleAdjustDivisor);
        if (divisor.Missing || divisor.K1 == 0 || !(p > 0 && p <= 1))
            return 0.0;
        const double n = (1 - p) / (p * divisor.K1);
        return std::isfinite(n) && n > 0 ? n : 0.0;
    }
    if (RiskAtDelivery == 0)
        p = AdjustRiskToGA(ga, p);
    // This check has to precede the increment, which would otherwise turn a failed 0 into a
    // believable probability.
    if (!(p > 0)) // the adjustment's constants are missing
        return 0.0;
    if (prevT21)
        p = WithIncrement(p, ga, kind::PrevT21AtDelivery);
    return RiskFromProbability(p);
}

double AdjustRiskT18ToGA(int ga, double p) {
    if (!(p > 0 && p <= 1))
        return p;
    const TParamRec& k = AgeParam(kind::T18GAPolynomial);
    const double g = ga;
    const double divisor = k.K1 * g * g + k.K2 * g + k.K3;
    // A divisor of zero or below would give an infinite or negative probability. Unlike
    // AdjustRiskToGA, there is no test of ga, so ga = 0 divides by K3 alone.
    if (k.Missing || !(divisor > 0) || !std::isfinite(divisor))
        return 0.0;
    return p / divisor;
}

double AgeRiskT18AtTerm(double age) {
    const TParamRec& ratio = AgeParam(kind::T18T21Ratio);
    if (ratio.Missing)
        return 0.0;
    return RiskFromProbability(TermProbability(LimitedAge(age)) * ratio.K1);
}

double CalcAgeRiskT18(int ga, bool prevT18, double age) {
    if (AgeParam(kind::AgeFormula).Missing)
        return 0.0;
    double p = TermProbability(LimitedAge(age));
    if (RiskAtDelivery == 0) {
        p = AdjustRiskT18ToGA(ga, p);
    } else {
        // At term the T18 prior is the T21 term probability times the
        // T18/T21 ratio, as in AgeRiskT18AtTerm; the increment adds to that.
        const TParamRec& ratio = AgeParam(kind::T18T21Ratio);
        // A missing ratio becomes 0 so that the check below catches it together with a failed
        // polynomial.
        p = ratio.Missing ? 0.0 : p * ratio.K1;
    }
    if (!(p > 0)) // the polynomial's constants are missing or unusable
        return 0.0;
    if (prevT18)
        p = WithIncrement(p, ga, kind::PrevT18AtDelivery);
    return RiskFromProbability(p);
}

namespace {

std::optional<double> AsRiskValue(double n) { return n > 0 ? std::optional<double>(n) : std::nullopt; }

} // namespace

void UpdateAgeRisk(platform::db::Dataset& pregRow, platform::db::Dataset& riskRow) {
    platform::db::Field& target = riskRow.field(QStringLiteral("AgeRisk"));
    const double ageDelivery = pregRow.field(QStringLiteral("AgeDelivery")).asFloat();
    if (ageDelivery <= Settings.MinAge) {
        // Writing null clears a risk left from an earlier calculation.
        WriteIfChanged(target, std::optional<double>());
        return;
    }
    const bool prev = pregRow.field(QStringLiteral("PrevT21")).asInteger() == 1;
    const int ga = pregRow.field(QStringLiteral("GASample")).asInteger();
    double n = 0;
    // This case is tested first, so it applies even when RiskAtDelivery is 1. The added 0.5
    // cancels the 0.5 that TermProbability subtracts: an AgeSampling of 35 enters the exponent as
    // 35, unless the age limits intervene.
    if (Settings.SimpleAdjustment)
        n = CalcAgeRiskT21(ga, prev, pregRow.field(QStringLiteral("AgeSampling")).asFloat() + 0.5);
    else if (RiskAtDelivery == 1 && !prev)
        n = AgeRiskT21AtTerm(ageDelivery);
    else
        n = CalcAgeRiskT21(ga, prev, ageDelivery);
    WriteIfChanged(target, AsRiskValue(n));
}

void UpdateAgeRiskT18(platform::db::Dataset& pregRow, platform::db::Dataset& riskRow) {
    platform::db::Field& target = riskRow.field(QStringLiteral("AgeRiskT18"));
    const double ageDelivery = pregRow.field(QStringLiteral("AgeDelivery")).asFloat();
    if (ageDelivery <= Settings.MinAge) {
        WriteIfChanged(target, std::optional<double>());
        return;
    }
    const bool prev = pregRow.field(QStringLiteral("PrevT18")).asInteger() == 1;
    const int ga = pregRow.field(QStringLiteral("GASample")).asInteger();
    // T18 has no simple adjustment. The term function takes no account of a previous case, so a
    // previous T18 goes through CalcAgeRiskT18 even at delivery.
    const double n = (RiskAtDelivery == 1 && !prev) ? AgeRiskT18AtTerm(ageDelivery)
                                                    : CalcAgeRiskT18(ga, prev, ageDelivery);
    WriteIfChanged(target, AsRiskValue(n));
}

} // namespace ossira5
