#pragma once
// The data module's events of the referring-doctor, protocol, exclusion,
// date-mask and parameter rules. Each handler is a free function of the data
// module; the Bind functions attach them.
#include "calc/calcglobals.h"
#include "db/dataset.h"

#include <QString>
#include <initializer_list>

namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindReferRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindReferFieldRules(TDM& dm);

// A new doctor: the triple and double report designs -1 (the default design).
void TblReferNewRecord(TDM& dm);
// Saving a doctor: Exportflag 1; an empty DoctorCode (text 400503) and a
// DoctorCode that another doctor has (text 400029, compared by the database)
// refuse the save with DbError (ErrRefused), the row staying in edit state; a
// doctor without NTQualification loses ID_NTMedian, a qualified one without
// a set gets Settings.NTDefaultMedian.
void TblReferBeforePost(TDM& dm);
// Deleting a doctor that a pregnancy (Refer1_ID or Refer2_ID) or a scan
// (Ultrasoner_ID) names is refused with DbError (ErrRefused) whose message
// the window shows.
void TblReferBeforeDelete(TDM& dm);
// A save of `row` in a transaction that assigns it a referring doctor in one
// of `columns` (a doctor it did not name as stored) claims the doctor for
// the transaction and is refused (ErrRefused) when the doctor is gone: no
// examination is left naming a doctor that another workstation deleted.
void ClaimAssignedDoctors(TDM& dm, platform::db::Dataset& row, std::initializer_list<const char*> columns);

// The protocol table opened: its encryption, the row of Settings.Protocol
// made current (the first row when there is none) and ProtocolMarkers built
// from that row (ProtocolMarkersOf).
void TblProtocolsAfterOpen(TDM& dm);
void TblProtocolsCalcFields(TDM& dm);
// Every criterion saved through the exclusion dataset is the user's own: LoeschenErlaubt 1.
void tblExclusionBeforePost(TDM& dm);
void TblDateMasksCalcFields(TDM& dm);
// The parameter table is left encrypted with the second table password.
void TblOsParamBeforeClose(TDM& dm);

// The marker set of a protocol row: the seven decimal digits of Number, from
// the millions down, stand for AFP, HCG, uE3, PAPP-A, FB (FB 1st when Trim1,
// FB 2nd when Trim2), Inh and NT; a digit of 0 or 1 puts its marker in.
TMarkerSet ProtocolMarkersOf(qint64 number, bool trim1, bool trim2);

// The display text of a protocol: "Description (M1 - M2-M3-...)", the
// markers joined as the protocol table lists them (empty ones left out).
QString ProtocolDisplayText(const QString& description, const QStringList& markers);

} // namespace ossira5
