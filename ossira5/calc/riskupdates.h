#pragma once
// The risk columns of an examination's risk row, from the data module's
// current record rows. The recalculation calls them in this order:
// UpdateAgeRisk, UpdateBiochemRisk, UpdateAgeRiskT18, UpdateBiochemRiskT18,
// UpdateCombinedRisk, UpdateCombinedRiskT18, UpdateCorrespondingRiskAge,
// UpdateNTDRisk (the age risks are in maternalagerisk.h). The risk row is in
// edit state; the caller posts it. A risk that cannot be computed is written
// as null, also over an earlier value, together with its method text.
//
// `tests` is OsTests (open; left on the last row located), `calcs` OsCalcs.
// The analytes of a test are read from the corrected-MoM columns named by
// Analyte1 .. Analyte4 with "CorrMoM" appended, in the marker row or, for
// NT, the scan row; a name without such a column gives no risk.
#include "db/dataset.h"

namespace ossira5 {

// BioChemRisk and BiochemRiskMethod (trisomy 21, serum markers without NT).
// Rebuilds AvailableMarkers (mode 1).
void UpdateBiochemRisk(platform::db::Dataset& pregRow, platform::db::Dataset& markerRow,
                       platform::db::Dataset& scanRow, platform::db::Dataset& tests, platform::db::Dataset& calcs,
                       platform::db::Dataset& riskRow);
// BioChemRiskT18 with the marker set UpdateBiochemRisk left; pregRow is not
// read.
void UpdateBiochemRiskT18(platform::db::Dataset& pregRow, platform::db::Dataset& markerRow,
                          platform::db::Dataset& tests, platform::db::Dataset& calcs, platform::db::Dataset& riskRow);
// CombinedRisk and CombinedRiskMethod (trisomy 21 with NT and the nasal
// bone); pregRow is not read.
void UpdateCombinedRisk(platform::db::Dataset& pregRow, platform::db::Dataset& patientRow,
                        platform::db::Dataset& markerRow, platform::db::Dataset& tests, platform::db::Dataset& calcs,
                        platform::db::Dataset& scanRow, platform::db::Dataset& riskRow);
// CombinedRiskT18 and CombinedRiskMethodT18.
void UpdateCombinedRiskT18(platform::db::Dataset& pregRow, platform::db::Dataset& markerRow,
                           platform::db::Dataset& tests, platform::db::Dataset& calcs, platform::db::Dataset& scanRow,
                           platform::db::Dataset& riskRow);
// CorrespondingRiskAge from CombinedRisk, else BioChemRisk; null when
// neither is set.
void UpdateCorrespondingRiskAge(platform::db::Dataset& riskRow);
// NTDRisk from the AFP corrected MoM (AFP must be in AvailableMarkers).
void UpdateNTDRisk(platform::db::Dataset& markerRow, platform::db::Dataset& pregRow, platform::db::Dataset& tests,
                   platform::db::Dataset& calcs, platform::db::Dataset& riskRow);

} // namespace ossira5
