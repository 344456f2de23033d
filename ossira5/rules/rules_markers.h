#pragma once
// The data module's events of the marker, scan and risk rules: new rows take
// the active median and weight-regression lists and the risk-date settings;
// the scan row takes the sonographer's name and NT median set; every save of
// the risk row records which test of the current protocol produced each risk,
// the cut-offs, the alternative risks with fewer markers and the calculation
// date; the calculated fields give the risk texts, the week/day splits, the
// nasal-bone text and the statement codes of the French customer variant.
// The risks themselves come from the risk calculation (calc/).
#include "calc/calcglobals.h"

#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindMarkerRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindMarkerFieldRules(TDM& dm);

// The protocol's test column for a marker set: T21 (isT21) or T18, the first
// line whose markers the set contains; empty when none fits.
QString ProtocolTestColumn(TMarkerSet markers, bool isT21);
// Positions TblProtocols on the row of Settings.Protocol (exact); false when
// the table is closed or the protocol has no row.
bool LocateProtocolRow(TDM& dm);

// The display text of a risk 1:n: empty for n 0 (or below), ">1:MaxRisk" for
// n up to MaxRisk, "<1:MinRisk" from MinRisk on, otherwise " 1:n".
QString RiskText(qint32 minRisk, qint32 maxRisk, qint64 n);

// How a corrected MoM lies against its cut-offs; 0 is missing, never low.
enum class TMoMClass { Missing, Low, Normal, High };
TMoMClass ClassifyMoM(double mom, double cutOffMin, double cutOffMax);
// The statement number 16..24 of an AFP / hCG pair (AFP varies fastest:
// low-low 16, normal-low 17, high-low 18, low-normal 19 ... high-high 24); 0
// when either is missing.
int MarkerFlagNumber(TMoMClass afp, TMoMClass hcg);

// Statement codes of the French customer variant (special version 424), from
// the data module's StatementCode16 .. StatementCode26.
// StatementCode25 for a screen-positive BioChemRisk (not 0, at or above the
// risk of Cut Off/T21: N at most the cut-off), else StatementCode26.
QString T21StatementCode(TDM& dm);
// The code of the AFP / hCG corrected MoMs of the marker row; empty when one
// of them is missing.
QString MarkerFlagCode(TDM& dm);

// Marker dataset.
void TblPatMarkNewRecord(TDM& dm);
void TblPatMarkAfterOpen(TDM& dm);
void TblPatMarkAfterPost(TDM& dm);
void TblPatMarkCalcFields(TDM& dm);

// Scan dataset.
// The sonographer of the scan row (Ultrasoner_ID, a referring doctor): her
// name into Ultrasoner and, when she has an NT qualification, her NT median
// set into ID_NTMedian. The row is in edit state; an unknown doctor changes
// nothing. The recalculation takes them before the NT MoM, whatever was
// typed first, and every save of the row again.
void TakeSonographerFromDoctor(TDM& dm);
void TblPatScanNewRecord(TDM& dm);
void TblPatScanBeforePost(TDM& dm);
void TblPatScanAfterPost(TDM& dm);
void TblPatScanCalcFields(TDM& dm);

// The rows a risk row's save reads and writes: the risk row's values and the
// marker row's corrected MoMs, as the data module's datasets hold them or as
// plain values (the analyser import's set form).
class TRiskRowValues {
public:
    virtual ~TRiskRowValues() = default;
    virtual QVariant Risk(const QString& column) = 0;
    // A null value clears the column.
    virtual void SetRisk(const QString& column, const QVariant& value) = 0;
    // The marker row's value of the column as a number (0 for none).
    virtual double Mark(const QString& column) = 0;
};
// What the risk row's save (TblPatRiskBeforePost) does, on those values.
void SaveRiskRow(TDM& dm, TRiskRowValues& row);

// Risk dataset.
void TblPatRiskNewRecord(TDM& dm);
void TblPatRiskBeforePost(TDM& dm);
void TblPatRiskAfterPost(TDM& dm);
void TblPatRiskCalcFields(TDM& dm);

} // namespace ossira5
