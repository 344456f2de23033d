#pragma once
// The data module's events of the patient, pregnancy and birth rules and the
// edit lock (editlock.h). Each handler is a free function of the data module;
// the Bind functions attach them to the datasets, fields and data sources.
// Code that must bypass a rule detaches the event and attaches it again.
//
// A rule refuses a save by throwing platform::db::DbError (code ErrRefused)
// whose message is the translated text; PostAll shows it.
#include "db/dataset.h"
#include "db/dberror.h"

#include <QString>

class QWidget;

namespace ossira5 {

class TDM;

// Binds the dataset and data-source events; called before the tables open.
void BindPatientRules(TDM& dm);
// Binds the field events; called once the tables are open (the data fields
// exist from then on).
void BindPatientFieldRules(TDM& dm);

// The record's patient row gets Exportflag 1 (edit and post) when it holds 0,
// but not while New writes its empty rows (NewRecordFlag). Called by the
// after-post events of the pregnancy, birth, marker, scan and risk datasets.
void SetPatientExportFlag(TDM& dm);
// The current pregnancy row gets UserAbbrev := CurrentUserName (posted with
// the pregnancy's own insert, post, calculated-field and new-record events
// held back) when it differs and the row belongs to a patient (Pat_ID not 0).
void StampUserAbbrev(TDM& dm);

// True when no other patient (another Pat_ID than the row being posted) has a
// pregnancy with the same LastName, FirstName and DOB as the patient row and
// the same SampleDate as the current pregnancy row; a null value matches only
// null. The values go into the statement as parameters.
bool IsPatientUnique(TDM& dm, platform::db::Dataset& PatientRow);
// The same for a patient row's values (Pat_ID null for a row not stored yet)
// and the sample date of its pregnancy row, for work that saves records
// without the datasets.
bool IsPatientUnique(TDM& dm, const QVariant& LastName, const QVariant& FirstName, const QVariant& DOB,
                     const QVariant& PatID, const QVariant& SampleDate);
// The error with which the patient row's save refuses a duplicate (text 400476).
platform::db::DbError DuplicatePatientError();

// While one lives, IsPatientUnique asks the database once for the same
// values (names, date of birth, patient and sampling date) and gives that
// answer again: for a piece of work that writes the rows of the current
// record only (the recalculation), which the question does not read.
class TPatientCheckHeld {
public:
    TPatientCheckHeld();
    ~TPatientCheckHeld();
    TPatientCheckHeld(const TPatientCheckHeld&) = delete;
    TPatientCheckHeld& operator=(const TPatientCheckHeld&) = delete;
};

// Patient dataset.
void TblPatientNewRecord(TDM& dm);
void TblPatientBeforePost(TDM& dm); // Exportflag 1 (not while New writes); refuses a duplicate (text 400476)
void TblPatientAfterPost(TDM& dm);
void TblPatientBeforeScroll(TDM& dm); // PostAll; a failed PostAll stops the move (RuleAbort)
void TblPatientAfterScroll(TDM& dm);
void TblPatientCalcFields(TDM& dm);
void SrcPatDataChange(TDM& dm, platform::db::Field* changed);

// Pregnancy dataset.
void TblPatPregNewRecord(TDM& dm);
void TblPatPregAfterInsert(TDM& dm);
void TblPatPregBeforePost(TDM& dm);
void TblPatPregAfterPost(TDM& dm);
void TblPatPregAfterScroll(TDM& dm);
void TblPatPregCalcFields(TDM& dm);
// The age beside the stored risks (_AgeSampleTerm: the age at the basis of
// the record's risk row, see StoredRiskAtTerm) and the main window's display
// of that basis; the pregnancy's and the risk row's calculated fields call it.
void ShowStoredRiskBasis(TDM& dm);
void TblPatPregCigarettesChange(TDM& dm);
void TblPatPregSmokingChange(TDM& dm);
void SrcPatPregDataChange(TDM& dm, platform::db::Field* changed);

// Birth dataset.
void TblPatBirthNewRecord(TDM& dm);
void TblPatBirthAfterPost(TDM& dm);

// The main window (the top-level window named "MainForm"), null while there is none.
QWidget* FindMainForm();

} // namespace ossira5
