// Binding of the referring-doctor, protocol, exclusion, date-mask and
// parameter rules to the data module.
#include "rules_refer.h"
#include "core/dm.h"

namespace ossira5 {

using namespace platform::db;

void BindReferRules(TDM& dm) {
    TDM* m = &dm;
    dm.TblRefer.onNewRecord = [m](Dataset&) { TblReferNewRecord(*m); };
    dm.TblRefer.beforePost = [m](Dataset&) { TblReferBeforePost(*m); };
    dm.TblRefer.beforeDelete = [m](Dataset&) { TblReferBeforeDelete(*m); };
    // The unique code and the delete guard are checked in the transaction
    // that writes the doctor (see ClaimForTransaction).
    dm.TblRefer.setWritesInOwnTransaction(true);
    // The doctor's after-delete event does nothing.
    dm.TblProtocols.afterOpen = [m](Dataset&) { TblProtocolsAfterOpen(*m); };
    dm.TblProtocols.onCalcFields = [m](Dataset&) { TblProtocolsCalcFields(*m); };
    dm.tblExclusion.beforePost = [m](Dataset&) { tblExclusionBeforePost(*m); };
    dm.TblDateMasks.onCalcFields = [m](Dataset&) { TblDateMasksCalcFields(*m); };
    dm.TblOsParam.beforeClose = [m](Dataset&) { TblOsParamBeforeClose(*m); };
}

// The change event of the doctor's NT median set does nothing: nothing to bind.
void BindReferFieldRules(TDM&) {}

} // namespace ossira5
