#pragma once
// The age-risk constants of the default database (OsCalcs 27, 37, 60) in the
// parameter array, for the tests of the age risks and the risks built on them.
#include "calc/calcglobals.h"

namespace ossira5::test {

inline void SetDefaultAgeParams(TParams& p) {
    auto& age = p[analyte::Age];
    age[kind::AgeFormula] = TParamRec{0.000627, -16.2395, 0.286, 0, false};
    age[kind::T21GAAdjust] = TParamRec{0.2718, -1.023, 0.9425, 0, false};
    age[kind::T18T21Ratio] = TParamRec{0.125, 0, 0, 0, false};
    for (int k = kind::PrevT21AtDelivery; k <= kind::PrevT18GA56to97; ++k)
        age[k] = TParamRec{0, 0, 0, 0, false};
}

} // namespace ossira5::test
