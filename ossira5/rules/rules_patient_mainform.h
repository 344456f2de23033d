#pragma once
// What the record rules show on the main window: the patient's position, the
// re-calculation button, the GA method control and the notice of a changed
// risk basis. Every control is found by its name without regard to case; a
// control the window lacks is skipped.
#include "db/dataset.h"

class QWidget;

namespace ossira5 {

// The control "Label6" shows the 1-based position of the current patient and
// the row count, "%d/%d". Errors of the count are ignored.
void ShowPatientPosition(QWidget& mainForm, platform::db::Dataset& patients);
// Enables the control "btnRecalc" (it is never disabled here).
void EnableRecalcButton(QWidget& mainForm);
// Disables the control "GAMethod_ID" on aqua.
void LockGAMethodControl(QWidget& mainForm);
// Locked: disabled on aqua; unlocked: enabled on white.
void SetControlLocked(QWidget& control, bool locked);

// True when the marker row uses a median or weight-regression list that is
// not the active one: AFP, Inh, HCG, uE3, PAPP-A lists of at least 1 against
// active lists of at least 1; FB by the row's FBTrimester (2: the FB 2nd
// lists, 1: the FB 1st lists, otherwise none), its median list above 0 and its
// weight list not 0 against active lists above 0.
bool MarkerRowUsesOtherLists(platform::db::Dataset& markRow);

// The main window's notice that the record needs a Re-calculate because the
// settings give its trimester another risk basis (at term or at the sampling
// date) than the one its stored risks were calculated with.
class TRiskBasisDisplay {
public:
    virtual ~TRiskBasisDisplay() = default;
    virtual void ShowRiskBasisNotice(bool needsRecalc) = 0;
};

} // namespace ossira5
