#pragma once
// The record of the window benchmarks and screenshot drivers: a
// second-trimester quadruple test (16+0 weeks, 64 kg, AFP 30, hCG 60000,
// uE3 0.7, inhibin A 0.25) made by New in the real main window, saved and
// calculated once.
#include "core/dm.h"
#include "ui/scripteddialogs.h"
#include "workflow/mainform.h"

namespace benchsupport {

// Fills the record in `form`. On an installation that holds records
// (`filled`) the record is made by New, and a record of
// an earlier run (last name "Quadrat") is found and calculated again. Throws
// std::runtime_error when the record is not saved or gets no risk; messages
// shown on the way are printed.
void FillQuadrupleRecord(ossira5::TDM& dm, ossira5::TMainForm& form, bool filled,
                         const platform::ui::ScriptedDialogs& dialogs);

} // namespace benchsupport
