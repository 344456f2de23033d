#pragma once
// The records the main window keeps about its design rows: the range limits
// of constrained fields and the cut-offs of the risk displays.
#include <QString>

namespace platform::db {
class Field;
}

namespace ossira5 {

// One limit kind of a constrained field: fixed limits, or limits read from
// the configuration at each check ("Section-Entry-Type", Type IntValue or
// FloatValue).
struct TFieldConstraints {
    qint32 fixMin = 0;
    qint32 fixMax = 0;
    QString varMin;
    QString varMax;
    QString ErrString;
    platform::db::Field* Field = nullptr;
    qint32 divider = 0;
    QString ControlName;
    QString Caption; // the field's caption on the window, for the refusal
};

// The cut-offs of one risk display.
struct TMinMax {
    qint32 Min = -1;
    qint32 Max = -1;
    QString DataField;
    QString ControlName;
    qint32 T21 = -1;
    qint32 T18 = -1;
    qint32 NTDRiskCO = -1;
    double NTDMoMCO = -1.0;
};

} // namespace ossira5
