// Binding of the patient, pregnancy and birth rules to the data module.
#include "rules_patient.h"
#include "core/dm.h"

namespace ossira5 {

using namespace platform::db;

void BindPatientRules(TDM& dm) {
    // The handlers keep this pointer after the function returns, so the data module must outlive
    // every event its datasets can raise. They ignore the dataset passed in and reach the rows
    // through the module.
    TDM* m = &dm;
    Table& pat = dm.TblPatient;
    pat.onNewRecord = [m](Dataset&) { TblPatientNewRecord(*m); };
    pat.beforePost = [m](Dataset&) { TblPatientBeforePost(*m); };
    pat.afterPost = [m](Dataset&) { TblPatientAfterPost(*m); };
    pat.beforeScroll = [m](Dataset&) { TblPatientBeforeScroll(*m); };
    pat.afterScroll = [m](Dataset&) { TblPatientAfterScroll(*m); };
    pat.onCalcFields = [m](Dataset&) { TblPatientCalcFields(*m); };
    // Unlike the dataset events, this one passes its field on, so the rule can tell what changed.
    dm.SrcPat.onDataChange = [m](DataSource&, Field* f) { SrcPatDataChange(*m, f); };

    Table& preg = dm.TblPatPreg;
    preg.onNewRecord = [m](Dataset&) { TblPatPregNewRecord(*m); };
    preg.afterInsert = [m](Dataset&) { TblPatPregAfterInsert(*m); };
    preg.beforePost = [m](Dataset&) { TblPatPregBeforePost(*m); };
    preg.afterPost = [m](Dataset&) { TblPatPregAfterPost(*m); };
    preg.afterScroll = [m](Dataset&) { TblPatPregAfterScroll(*m); };
    preg.onCalcFields = [m](Dataset&) { TblPatPregCalcFields(*m); };
    dm.SrcPatPreg.onDataChange = [m](DataSource&, Field* f) { SrcPatPregDataChange(*m, f); };

    // Only these two birth events are assigned; its other events stay as they were.
    Table& birth = dm.TblPatBirth;
    birth.onNewRecord = [m](Dataset&) { TblPatBirthNewRecord(*m); };
    birth.afterPost = [m](Dataset&) { TblPatBirthAfterPost(*m); };
}

void BindPatientFieldRules(TDM& dm) {
    TDM* m = &dm;
    // These handlers hang on the field objects, not on the dataset, so they have to be attached
    // separately from the events above.
    dm.TblPatPreg["Cigarettes"].onChange = [m](Field&) { TblPatPregCigarettesChange(*m); };
    dm.TblPatPreg["Smoking"].onChange = [m](Field&) { TblPatPregSmokingChange(*m); };
}

} // namespace ossira5
