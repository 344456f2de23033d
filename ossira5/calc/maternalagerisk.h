#pragma once
// The prior risk of trisomy 21 and trisomy 18 from the mother's age: the risk
// of one in N at term or at the sampling date, with the increments of a
// previous affected pregnancy. The constants are those of `Params`
// (calcglobals.h, analyte::Age), the age limits and the simple-adjustment
// switch those of `Settings`, and the choice between term and sampling date
// is `RiskAtDelivery`.
//
// Every function returns 0 for a risk it cannot compute: a required constant
// of OsCalcs is missing (TParamRec::Missing), or the probability is 0, above
// 1 or not a finite number. Gestational ages are whole days.
#include "db/dataset.h"

namespace ossira5 {

// The age after the warning limits: an age other than 0 below MinAgeWarning
// becomes MinAgeWarning, one above MaxAgeWarning becomes MaxAgeWarning.
double LimitedAge(double age);

// The term probability K1 + e^(K2 + K3 (age - 0.5)) of the age-formula
// constants, for an already limited age; 0 when the constants are missing.
double TermProbability(double age);

// (1 - p) / p; 0 when p is not in (0, 1] or the result is not finite.
double RiskFromProbability(double p);

// The trisomy 21 risk N at term.
double AgeRiskT21AtTerm(double age);
// `p` times the gestational ratio 10^(K3 + K2 log10 w + K1 (log10 w)^2), w =
// ga / 7 weeks, when ga > 0 and 0 < p <= 1; otherwise `p` unchanged. 0 when
// the adjustment constants are missing.
double AdjustRiskToGA(int ga, double p);
// The trisomy 21 age risk N with the simple adjustment, the gestational
// adjustment (RiskAtDelivery 0) and the previous-T21 increment.
double CalcAgeRiskT21(int ga, bool prevT21, double age);
// `p` divided by K1 ga^2 + K2 ga + K3 when 0 < p <= 1; otherwise `p`
// unchanged. 0 when the polynomial's constants are missing or its value is
// not above 0.
double AdjustRiskT18ToGA(int ga, double p);
// The trisomy 18 risk N at term (the T21 term probability times the T18/T21
// ratio).
double AgeRiskT18AtTerm(double age);
// The trisomy 18 age risk N with the gestational adjustment (RiskAtDelivery
// 0) and the previous-T18 increment.
double CalcAgeRiskT18(int ga, bool prevT18, double age);

// AgeRisk of the risk row (in edit state; the caller posts it) from
// AgeDelivery, AgeSampling, GASample and PrevT21 of the pregnancy row; null
// when AgeDelivery <= MinAge or no risk can be computed.
void UpdateAgeRisk(platform::db::Dataset& pregRow, platform::db::Dataset& riskRow);
// AgeRiskT18 likewise, from AgeDelivery, GASample and PrevT18.
void UpdateAgeRiskT18(platform::db::Dataset& pregRow, platform::db::Dataset& riskRow);

} // namespace ossira5
