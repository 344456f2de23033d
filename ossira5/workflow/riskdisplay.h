#pragma once
// The risk displays of the main window: a risk of one in N written as "1:N",
// clipped to the configured bounds and coloured by the cut-off of its kind.
// The formatting works on plain values; the window applies the result to
// the display control.
#include "fieldconstraints.h"

#include "ui/colors.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ossira5 {

// What a risk display shows for one value.
struct TRiskDisplay {
    enum Kind {
        Plain,  // the bounds are not configured: the field's own text, the control untouched
        Hidden, // no risk: empty text, the control hidden (width 0) in the button face colour
        Shown   // the risk as "1:N", the control shown
    };
    Kind kind = Plain;
    QString Text;
    // The control's new colour; empty when it keeps its colour.
    std::optional<platform::ui::TColor> Color;
};

// The cut-off that applies to the risk column `fieldName`: T18 for the
// trisomy 18 risks, NTDRiskCO for the neural-tube-defect risk, T21 for every
// other column (-1 when not configured).
qint32 RiskCutOffFor(const TMinMax& cutOffs, const QString& fieldName);

// The display of the risk N = `value` (0 when the column is empty) of the
// column `fieldName`; `plainText` is the column's own text.
// At or below the cut-off the risk is high (red, smaller N than Max shown as
// ">1:" Max), above it low (green, larger N than Min shown as "<1:" Min); the
// neural-tube-defect display keeps its colour. Without a configured cut-off
// the display is not coloured (button face) and clipped at both bounds.
TRiskDisplay FormatRiskDisplay(const TMinMax& cutOffs, const QString& fieldName, qint64 value,
                               const QString& plainText);

} // namespace ossira5
