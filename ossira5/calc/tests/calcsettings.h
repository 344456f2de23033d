#pragma once
// A settings record with the defaults of the calculation settings the tests
// rely on (the configuration's defaults), and every marker switched on.
#include "core/settings.h"

namespace ossira5::test {

inline TConfig CalcSettings() {
    TConfig s;
    s.Trim2AFP = s.Trim2HCG = s.Trim2Inh = s.Trim2FB = s.Trim1FB = s.Trim1PAPP = s.Trim2uE3 = true;
    s.GAMinAFP = s.GAMinHCG = s.GAMinInh = s.GAMinFB2nd = s.GAMinuE3 = 98;
    s.GAMaxAFP = s.GAMaxHCG = s.GAMaxFB2nd = s.GAMaxuE3 = 126;
    s.GAMaxInh = 160;
    s.GAMinFB1st = s.GAMinPAPP = 56;
    s.GAMaxFB1st = s.GAMaxPAPP = 97;
    s.MedianListAFP = s.MedianListHCG = s.MedianListInh = s.MedianListFB1st = s.MedianListFB2nd =
        s.MedianListPAPP = s.MedianListuE3 = 1;
    s.DefaultRace = 5;
    s.MinWeightWarning = 30;
    s.MaxWeightWarning = 200;
    s.MinWeight = 40;
    s.MaxWeight = 130;
    return s;
}

} // namespace ossira5::test
