#pragma once
// The display bounds of the risks: a risk 1:N is shown as it is between the
// bounds of its kind (Cut Off / T21MaxRisk .. T21MinRisk for the trisomy 21
// risks and the age risk, the T18 entries for the trisomy 18 risks, the NTD
// entries for the neural-tube-defect risk), a higher one as ">1:" and the
// upper bound, a lower one as "<1:" and the lower bound. The main window's
// risk displays, the report's risk lines and the statements quoting a risk
// all show it so.
#include <QChar>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace ossira5 {

struct TRiskBounds {
    qint32 Min = -1; // the largest N shown as it is (-1: no bound)
    qint32 Max = -1; // the smallest N shown as it is (-1: no bound)
};

// The bounds of the risk column `column` of the risk row (OsPatRisks) from
// the settings record; none for a column that holds no risk 1:N.
std::optional<TRiskBounds> RiskDisplayBounds(const QString& column);

// A risk 1:n within its bounds: the sign ('>' above the upper bound, '<'
// below the lower one, null within them) and the N shown.
struct TBoundedRisk {
    QChar sign;
    qint64 shown = 0;
};
TBoundedRisk BoundRisk(qint64 n, const TRiskBounds& bounds);

// "1:n", ">1:Max" or "<1:Min"; empty for n 0 or below (no risk).
QString BoundedRiskText(qint64 n, const TRiskBounds& bounds);

} // namespace ossira5
