/*
 * Both binders have empty bodies and leave the module unchanged.
 */
#include "rules_patient.h"
#include "dm.h"

namespace ossira5 {

void BindPatientRules(TDM&) {}

void BindPatientFieldRules(TDM&) {}

} // namespace ossira5
