#include "riskdisplay.h"

namespace ossira5 {

namespace {

bool isColumn(const QString& fieldName, const char* column) {
    return fieldName.compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
}

QString oneIn(const char* prefix, qint64 n) { return QLatin1String(prefix) + QString::number(n); }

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
    if (cutOff == -1) {
        // Without a cut-off the risk is neither high nor low.
        if (!keepsColor)
            d.Color = platform::ui::clBtnFace;
        d.Text = value < cutOffs.Max   ? oneIn(">1:", cutOffs.Max)
                 : value > cutOffs.Min ? oneIn("<1:", cutOffs.Min)
                                       : oneIn(" 1:", value);
        return d;
    }
    if (value <= cutOff) {
        if (!keepsColor)
            d.Color = platform::ui::clRed;
        d.Text = value < cutOffs.Max ? oneIn(">1:", cutOffs.Max) : oneIn(" 1:", value);
    } else {
        if (!keepsColor)
            d.Color = platform::ui::clLime;
        d.Text = value > cutOffs.Min ? oneIn("<1:", cutOffs.Min) : oneIn(" 1:", value);
    }
    return d;
}

} // namespace ossira5
