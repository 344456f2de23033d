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

// CalcSettings with the configuration's defaults of the age limits, the
// risk limits and the MoM and likelihood-ratio truncation.
inline TConfig RiskSettings() {
    TConfig s = CalcSettings();
    s.MinAge = 12;
    s.MinAgeWarning = 17;
    s.MaxAgeWarning = 50;
    s.T21MinRisk = s.T18MinRisk = 10000;
    s.T21MaxRisk = s.T18MaxRisk = 50;
    s.LRTruncT21Min = s.LRTruncT18Min = 0.05;
    s.LRTruncT21Max = s.LRTruncT18Max = 20.0;
    s.LRTruncNTDMin = 0.02;
    s.LRTruncNTDMax = 50.0;
    s.MoMTruncAFPMin = 0.3, s.MoMTruncAFPMax = 3.0;
    s.MoMTruncHCGMin = 0.2, s.MoMTruncHCGMax = 5.0;
    s.MoMTruncUE3Min = 0.4, s.MoMTruncUE3Max = 2.5;
    s.MoMTruncFB1stMin = 0.33, s.MoMTruncFB1stMax = 4.0;
    s.MoMTruncFB2ndMin = 0.2, s.MoMTruncFB2ndMax = 5.0;
    s.MoMTruncPAPPMin = 0.2, s.MoMTruncPAPPMax = 2.0;
    s.MoMTruncInhMin = 0.7, s.MoMTruncInhMax = 2.5;
    s.MoMTruncNTMin = 0.000001, s.MoMTruncNTMax = 10.0;
    s.MoMTruncAFPMinT18 = 0.33, s.MoMTruncAFPMaxT18 = 2.0;
    s.MoMTruncHCGMinT18 = 0.2, s.MoMTruncHCGMaxT18 = 2.5;
    s.MoMTruncUE3MinT18 = 0.4, s.MoMTruncUE3MaxT18 = 1.5;
    s.MoMTruncFBMinT181st = 0.1, s.MoMTruncFBMaxT181st = 3.0;
    s.MoMTruncFBMinT182nd = 0.1, s.MoMTruncFBMaxT182nd = 3.0;
    s.MoMTruncPAPPMinT18 = 0.1, s.MoMTruncPAPPMaxT18 = 3.0;
    s.MoMTruncNTMinT18 = 0.1, s.MoMTruncNTMaxT18 = 3.0;
    return s;
}

} // namespace ossira5::test
