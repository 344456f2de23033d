#pragma once
// What the program fills into the named components of a report template:
// the letterhead, the units, the risk-time texts, the cut-off statements, the
// version, the HCG or free beta-hCG column, the LMP line, the sonographer and
// the reasons of risks without a value. Each component is filled only where
// the loaded template has it.
#include <QString>

namespace ossira5 {

class Tf_reptriple;

struct TMarkerUnits {
    QString AFP, HCG, uE3, PAPP, FB, Inh;
};

void FillHeaderLines(Tf_reptriple& r);
void FillReportLabels(Tf_reptriple& r);
TMarkerUnits ReadMarkerUnits(Tf_reptriple& r);
QString GetNTQualification(Tf_reptriple& r);
// The title, first and last name of the scan's sonographer.
QString GetSonographerName(Tf_reptriple& r);
// The labels lb_NoRisk_<risk column> of a template: the reason the risk of
// that column of the risk row has no value ("not calculated: ..."), empty
// when it has one.
inline constexpr const char* kNoRiskPrefix = "lb_NoRisk_";
QString MissingRiskText(Tf_reptriple& r, const QString& riskColumn);
// 1: the stored risks are given at term, 0 at the sampling date: the basis
// of the risk row (StoredRiskAtTerm), which the page's age, texts and chart
// follow whatever the settings say since.
int RiskTimeFlag(Tf_reptriple& r);
QString GetRiskTimeText(Tf_reptriple& r);
QString GetRisksHeading(Tf_reptriple& r);
void SwitchHcgColumn(Tf_reptriple& r);
void UpdateLmpVisibility(Tf_reptriple& r);

// The cut-off statements ("above cut-off", "below CutOff" or empty) of a
// risk 1:N or the corrected AFP MoM against the settings' cut-offs: a risk
// at the cut-off (N equal to it) or higher, and a MoM at its cut-off or
// higher, is above it, as the main window and the statements have it.
QString Tri21CutOffText(int biochemRisk, int cutOffT21);
QString Tri18CutOffText(int combinedRiskT18, int cutOffT18);
QString NTDCutOffText(double afpCorrMoM, double ntdMoMCutOff);
QString NuchalCutOffText(int combinedRisk, int cutOffT21);


} // namespace ossira5
