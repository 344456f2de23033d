#pragma once
// The record rules and the calculation wired to the main data module.

namespace ossira5 {

// Every main data module created afterwards binds the events of the patient,
// marker and referring-doctor rules and loads the calculation's settings and
// parameters (SetDataModuleWiring of core/dm.h). The program calls it before
// it creates the module, as do the test programs.
void InstallRecordRules();

} // namespace ossira5
