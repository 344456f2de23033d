// The gestational-age inputs of the main window.
#include "core/dm.h"
#include "rules_patient_mainform.h"

#include "ui/components.h"

#include <QWidget>

namespace ossira5 {

using namespace platform::db;

namespace {

QObject* findComponent(const QWidget& form, const QString& name) { return platform::ui::findComponent(&form, name); }

// A control the form does not have is skipped.
void lockControl(QWidget& form, const char* name, bool locked) {
    // The cast gives null both for a missing component and for one that is not a widget, so
    // neither is touched.
    if (auto* w = qobject_cast<QWidget*>(findComponent(form, QLatin1String(name))))
        SetControlLocked(*w, locked);
}

} // namespace

bool TDM::HasComponentNamed(const QWidget& Form, const QString& Name) { return findComponent(Form, Name) != nullptr; }

void TDM::SetScanGAControls(QWidget& Form, bool CRLLocked, bool ScanDateLocked, bool ScanGALocked) {
    lockControl(Form, "DBEDTCRLUsed", CRLLocked);
    lockControl(Form, "dbdtp_ScandateUsed", ScanDateLocked);
    lockControl(Form, "DBEDTGAWScanUsed", ScanGALocked);
    lockControl(Form, "DBEDTGADIWScanUsed", ScanGALocked);
}

void TDM::SetSampleGAControls(QWidget& Form, bool Locked) {
    lockControl(Form, "DBEDTGAWSample", Locked);
    lockControl(Form, "DBEDTGADIWSample", Locked);
}

void TDM::UpdateGAMethodControls(QWidget& Form) const {
    const Field* method = TblPatPreg.active() ? TblPatPreg.findField("GAMethod_ID") : nullptr;
    // A closed table, a missing column and a null method all become 0, which unlocks every input
    // below.
    const int id = method && !method->isNull() ? method->asInteger() : 0;
    switch (id) {
    case 4: // the CRL with the built-in formula dates the pregnancy
        // The CRL and the scan date stay open because the dating is worked out from them; the
        // gestational ages are locked.
        SetScanGAControls(Form, false, false, true);
        SetSampleGAControls(Form, true);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        // Under these methods neither the scan inputs nor the sample ages can be typed.
        SetScanGAControls(Form, true, true, true);
        SetSampleGAControls(Form, true);
        break;
    case 0:
    case 3:
    case 10:
        // Without a method (0), and for methods 3 and 10, everything is open. Each branch sets all
        // six controls, so no lock of the previous record survives.
        SetScanGAControls(Form, false, false, false);
        SetSampleGAControls(Form, false);
        break;
    // An id outside 0 to 10 leaves the controls as the last call set them.
    default: break;
    }
}

} // namespace ossira5
