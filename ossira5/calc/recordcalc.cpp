/*
 * Recalculates one record in dependency order: marker row, scan row, then risk row. The MoMs
 * divide by the medians just written, and the risk updates read the marker and scan rows, so
 * moving a step up would feed it old values. The struct is const but holds references, so the rows
 * themselves change.
 */
#include "recordcalc.h"
#include "correctedmoms.h"
#include "maternalagerisk.h"
#include "medians.h"
#include "moms.h"
#include "ntmom.h"
#include "riskupdates.h"

namespace ossira5 {

void CalcRecordRisks(const TRecordDatasets& d) {
    d.mark.edit();
    CalcMedians(d.mark, d.preg, d.medLists);
    CalcMoMs(d.mark, QString());
    CalcCorrectedMoMs(d.preg, d.patient, d.weightRegr, d.mark);
    d.mark.post();
    d.scan.edit();
    UpdateNTMoM(d.scan, d.ntMedians, d.preg["GAMethod_ID"].asInteger(), d.scan["ID_NTMedian"].asInteger());
    d.scan.post();
    d.risk.edit();
    UpdateAgeRisk(d.preg, d.risk);
    UpdateBiochemRisk(d.preg, d.mark, d.scan, d.tests, d.calcs, d.risk);
    UpdateAgeRiskT18(d.preg, d.risk);
    UpdateBiochemRiskT18(d.preg, d.mark, d.tests, d.calcs, d.risk);
    UpdateCombinedRisk(d.preg, d.patient, d.mark, d.tests, d.calcs, d.scan, d.risk);
    UpdateCombinedRiskT18(d.preg, d.mark, d.tests, d.calcs, d.scan, d.risk);
    UpdateCorrespondingRiskAge(d.risk);
    UpdateNTDRisk(d.mark, d.preg, d.tests, d.calcs, d.risk);
    d.risk.post();
}

} // namespace ossira5
