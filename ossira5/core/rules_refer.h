#pragma once
// The data module's events of the referring-doctor, protocol, exclusion, date-mask and parameter rules.
namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindReferRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindReferFieldRules(TDM& dm);

} // namespace ossira5
