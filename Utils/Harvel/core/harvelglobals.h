#pragma once
// The program-wide values of the lot companion, kept for the whole run: what
// the main window's start found, and the flags its window, the lot rules and
// the close delay share.
#include <QString>
#include <array>

namespace harvel {

// The export container of this run: "IN" + prefix + the date as YYYYMMDD +
// ".oxp" (prefix: the parameter table's SharedDB_ID + "_", or "Param_").
extern QString ExportFileName;
extern bool NoSharedDbId;
extern bool ExportAllFlag;
extern bool ExportCodesFlag;
// 1 when the Export button started an export, 2 for the historical export.
extern int ExportMode;
// Set by an export, the historical export or a posted lot; cleared on every
// activation of the main window. The close delay is skipped while it is set.
extern bool ExportAttempted;
// Set when the close delay has run out.
extern bool DelayElapsed;
// The date cells edited in the current lot row: 1 for each StartDate edit, 2
// for each EndDate edit; cleared at every activation and post.
extern int LotEditMarker;
// While false the lot table refuses to move to another row.
extern bool ScrollAllowed;
// The filter conditions of the grid's filterable columns: 0 Marker, 1 Unit,
// 2 LotNumber, 3 Instrument.
extern std::array<QString, 4> GridFilterParts;

} // namespace harvel
