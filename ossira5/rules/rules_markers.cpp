/*
 * Connects the events of the marker, scan and risk tables to the functions that hold their rules.
 * The handlers ignore the dataset they are given and pass on the data module, through which the
 * rules reach the rows. Binding has to precede opening, or the marker table's afterOpen would be
 * missed.
 */
#include "rules_markers.h"
#include "core/dm.h"

namespace ossira5 {

using platform::db::Dataset;

void BindMarkerRules(TDM& dm) {
    // The handlers keep this bare pointer, so the data module must outlive them.
    TDM* m = &dm;
    dm.TblPatMark.onNewRecord = [m](Dataset&) { TblPatMarkNewRecord(*m); };
    dm.TblPatMark.afterOpen = [m](Dataset&) { TblPatMarkAfterOpen(*m); };
    dm.TblPatMark.afterPost = [m](Dataset&) { TblPatMarkAfterPost(*m); };
    dm.TblPatMark.onCalcFields = [m](Dataset&) { TblPatMarkCalcFields(*m); };

    dm.TblPatScan.onNewRecord = [m](Dataset&) { TblPatScanNewRecord(*m); };
    dm.TblPatScan.beforePost = [m](Dataset&) { TblPatScanBeforePost(*m); };
    dm.TblPatScan.afterPost = [m](Dataset&) { TblPatScanAfterPost(*m); };
    dm.TblPatScan.onCalcFields = [m](Dataset&) { TblPatScanCalcFields(*m); };

    dm.TblPatRisk.onNewRecord = [m](Dataset&) { TblPatRiskNewRecord(*m); };
    dm.TblPatRisk.beforePost = [m](Dataset&) { TblPatRiskBeforePost(*m); };
    dm.TblPatRisk.afterPost = [m](Dataset&) { TblPatRiskAfterPost(*m); };
    dm.TblPatRisk.onCalcFields = [m](Dataset&) { TblPatRiskCalcFields(*m); };
    // The data-change events of SrcPatMark and SrcPatScan do nothing.
}

void BindMarkerFieldRules(TDM&) {
    // These rows have no field events of their own.
}

} // namespace ossira5
