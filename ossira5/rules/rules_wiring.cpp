/*
 * Gathers the record rules and the calculation's loaders as callbacks in one TDMWiring and
 * registers it; the lambdas touch a data module's tables only when invoked with that module.
 */
#include "rules_wiring.h"
#include "rules_markers.h"
#include "rules_patient.h"
#include "rules_refer.h"

#include "calc/calcglobals.h"
#include "calc/medians.h"
#include "core/dm.h"

namespace ossira5 {

void InstallRecordRules() {
    TDMWiring wiring;
    wiring.BindRules = [](TDM& dm) {
        BindPatientRules(dm);
        BindMarkerRules(dm);
        BindReferRules(dm);
    };
    wiring.BindFieldRules = [](TDM& dm) {
        BindPatientFieldRules(dm);
        BindMarkerFieldRules(dm);
        BindReferFieldRules(dm);
    };
    wiring.ValueFromMoM = ValueFromMoM;
    wiring.LoadCalculationParams = [](TDM& dm) {
        LoadWeightRegrCoefficients(dm.TblWeightRegr);
        LoadParams(dm.TblCalcs);
        // The letterhead is set before anything prints.
        LoadLetterheadLines(dm.TblConfig);
    };
    // The lambdas capture nothing, so they outlive this function. Assign further members above,
    // since wiring is moved from here.
    SetDataModuleWiring(std::move(wiring));
}

} // namespace ossira5
