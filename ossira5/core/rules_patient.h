#pragma once
// The data module's events of the patient, pregnancy and birth rules and the edit lock.
namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindPatientRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindPatientFieldRules(TDM& dm);

} // namespace ossira5
