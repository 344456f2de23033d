#pragma once
// The column family of each serum marker in the marker row (OsPatMark), in
// the order the MoM steps work through them.
#include <array>

namespace ossira5 {

struct TMarkerRowColumns {
    const char* value;
    const char* median;
    const char* mom;
    const char* corrMoM;
    const char* weightList;
};

inline constexpr std::array<TMarkerRowColumns, 6> MarkerRowColumns{{
    {"AFP", "AFPMedian", "AFPMoM", "AFPCorrMoM", "AFPWeightList"},
    {"HCG", "HCGMedian", "HCGMoM", "HCGCorrMoM", "HCGWeightList"},
    {"FB", "FBMedian", "FBMoM", "FBCorrMoM", "FBWeightList"},
    {"PAPP", "PAPPMedian", "PAPPMoM", "PAPPCorrMoM", "PAPPAWeightList"},
    {"UE3", "UE3Median", "UE3MoM", "UE3CorrMoM", "UE3WeightList"},
    {"Inh", "InhMedian", "InhMoM", "InhCorrMoM", "InhWeightList"},
}};

} // namespace ossira5
