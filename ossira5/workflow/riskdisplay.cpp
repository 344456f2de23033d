#include "riskdisplay.h"

#include "rules/riskbounds.h"

namespace ossira5 {

namespace {

bool isColumn(const QString& fieldName, const char* column) {
    return fieldName.compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
}

} // namespace

qint32 RiskCutOffFor(const TMinMax& cutOffs, const QString& fieldName) {
    if (isColumn(fieldName, "BioChemRiskT18") || isColumn(fieldName, "CombinedRiskT18"))
        return cutOffs.T18;
    if (isColumn(fieldName, "NTDRisk"))
        return cutOffs.NTDRiskCO;
    return cutOffs.T21;
}

TRiskDisplay FormatRiskDisplay(const TMinMax& cutOffs, const QString& fieldName, qint64 value,
                               const QString& plainText) {
    TRiskDisplay d;
    if (cutOffs.Max == -1 || cutOffs.Min == -1) {
        // A risk that was not computed is empty, never "0".
        d.Text = value == 0 ? QString() : plainText;
        return d;
    }
    if (value == 0) {
        d.kind = TRiskDisplay::Hidden;
        d.Color = platform::ui::clBtnFace;
        return d;
    }
    d.kind = TRiskDisplay::Shown;
    const bool keepsColor = isColumn(fieldName, "NTDRisk");
    const qint32 cutOff = RiskCutOffFor(cutOffs, fieldName);
    // The plain form with a blank before "1:", as wide as the clipped ones.
    const auto text = [value](const TRiskBounds& bounds) {
        const QString t = BoundedRiskText(value, bounds);
        return t.startsWith(QLatin1Char('1')) ? QLatin1Char(' ') + t : t;
    };
    if (cutOff == -1) {
        // Without a cut-off the risk is neither high nor low.
        if (!keepsColor)
            d.Color = platform::ui::clBtnFace;
        d.Text = text({cutOffs.Min, cutOffs.Max});
    } else if (value <= cutOff) {
        if (!keepsColor)
            d.Color = platform::ui::clRed;
        d.Text = text({-1, cutOffs.Max});
    } else {
        if (!keepsColor)
            d.Color = platform::ui::clLime;
        d.Text = text({cutOffs.Min, -1});
    }
    return d;
}

} // namespace ossira5
