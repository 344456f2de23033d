#pragma once
// The data module's events of the marker, scan and risk rules.
namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindMarkerRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindMarkerFieldRules(TDM& dm);

} // namespace ossira5
