#pragma once
// Expected marker figures of the second-trimester quadruple record (16+0
// weeks, 64 kg; AFP 30, hCG 60000, uE3 0.7, inhibin A 0.25), computed by
// reference_figures.py (case E2E2) from the formulas and the default
// database's reference data: medians, MoMs and weight-corrected MoMs
// (expected MoM A + B / 64; inhibin has no regression).
#include <utility>

namespace ossira5::test {

inline constexpr std::pair<const char*, double> kQuadrupleMarkerFigures[] = {
    {"AFPMedian", 37.99998937039883},    {"HCGMedian", 30000.013780674337}, {"UE3Median", 1.0000002400000287},
    {"InhMedian", 0.17000010232844961},  {"AFPMoM", 0.7894739050471775},    {"HCGMoM", 1.9999990812887996},
    {"UE3MoM", 0.6999998320000201},      {"InhMoM", 1.4705873501004496},    {"AFPCorrMoM", 0.7244094827116841},
    {"HCGCorrMoM", 1.7731667276537002},  {"UE3CorrMoM", 0.661537621240107}, {"InhCorrMoM", 1.4705873501004496},
};

// The marker columns the quadruple record leaves empty.
inline constexpr const char* kQuadrupleEmptyMarkerColumns[] = {"FBMedian", "PAPPMedian", "FBCorrMoM", "PAPPCorrMoM"};

} // namespace ossira5::test
