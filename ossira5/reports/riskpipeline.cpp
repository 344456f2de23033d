/*
 * Prints a risk held within the display bounds of its column, and leaves nulls, columns without
 * bounds and risks rounding to zero or less to the wrapped dataset pipeline.
 */
#include "riskpipeline.h"

#include "calc/riskrounding.h"
#include "rules/riskbounds.h"

namespace ossira5 {

QString TRiskPipeline::text(const QString& field, const QString& format) const {
    const auto bounds = RiskDisplayBounds(field);
    const QVariant v = m_rows.value(field);
    if (!bounds || v.isNull())
        return m_rows.text(field, format);
    const qint64 n = ToNearest(v.toDouble());
    if (n <= 0)
        return m_rows.text(field, format);
    const TBoundedRisk shown = BoundRisk(n, *bounds);
    if (format.isEmpty())
        return BoundedRiskText(n, *bounds);
    // Formats the row's own value here, not the rounded n, so decimals the format asks for
    // survive.
    if (shown.sign.isNull())
        return m_rows.text(field, format);
    return shown.sign + platform::report::FormatNumber(format, static_cast<double>(shown.shown));
}

} // namespace ossira5
