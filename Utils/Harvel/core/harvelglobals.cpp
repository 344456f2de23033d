/*
 * Gives the run-wide values their starting state: no export tried, scrolling allowed, the filter
 * slots empty.
 */
#include "harvelglobals.h"

namespace harvel {

QString ExportFileName;
bool NoSharedDbId = false;
bool ExportAllFlag = false;
bool ExportCodesFlag = false;
int ExportMode = 0;
bool ExportAttempted = false;
bool DelayElapsed = false;
int LotEditMarker = 0;
bool ScrollAllowed = true;
std::array<QString, 4> GridFilterParts;

} // namespace harvel
