// The marker row's rules: the active median and weight-regression lists of a
// new row, the display formats of the values and medians, and the statement
// code of the French customer variant.
#include "core/dm.h"
#include "rules_markers.h"
#include "rules_patient.h"
#include "core/settings.h"
#include "core/tablepasswords.h"

namespace ossira5 {

using platform::db::Table;

// The single FB columns take the second trimester's lists here.
void TblPatMarkNewRecord(TDM& dm) {
    const struct {
        const char* medianColumn;
        const char* weightColumn;
        qint32 medianList;
        qint32 weightList;
    } lists[] = {
        {"AFPMedianList", "AFPWeightList", Settings.MedianListAFP, Settings.WeightRegrListAFP},
        {"HCGMedianList", "HCGWeightList", Settings.MedianListHCG, Settings.WeightRegrListHCG},
        {"UE3MedianList", "UE3WeightList", Settings.MedianListuE3, Settings.WeightRegrListuE3},
        {"FBMedianList", "FBWeightList", Settings.MedianListFB2nd, Settings.WeightRegrListFB2nd},
        {"PAPPAMedianList", "PAPPAWeightList", Settings.MedianListPAPP, Settings.WeightRegrListPAPP},
        {"InhMedianList", "InhWeightList", Settings.MedianListInh, Settings.WeightRegrListInh},
    };
    for (const auto& l : lists) {
        // An id of 0 or below is not written, and the two lists are tested separately: median list
        // 5 with weight list -1 sets only the median column.
        if (l.medianList > 0)
            dm.TblPatMark[QLatin1String(l.medianColumn)].setValue(l.medianList);
        if (l.weightList > 0)
            dm.TblPatMark[QLatin1String(l.weightColumn)].setValue(l.weightList);
    }
}

void TblPatMarkAfterOpen(TDM& dm) {
    Table& mark = dm.TblPatMark;
    EnableTableEncryption(mark);
    // Gives a value column and its median the same format, for example AFP and AFPMedian. The
    // fields have to exist for this, which is why it happens after opening.
    const auto format = [&](const char* value, const QString& f) {
        mark[QLatin1String(value)].displayFormat = f;
        mark[QLatin1String(value) + QStringLiteral("Median")].displayFormat = f;
    };
    const auto& d = Settings.DisplayFormats;
    format("AFP", d.AFP);
    format("Inh", d.Inh);
    format("HCG", d.HCG);
    // Free beta-hCG has one value column for both trimesters; the first
    // trimester's format wins when both are measured.
    if (Settings.Trim2FB)
        format("FB", d.FB2nd);
    // Has to stay after the second trimester's call, because the later format overwrites the
    // earlier one. With neither trimester measured, the FB formats are left alone.
    if (Settings.Trim1FB)
        format("FB", d.FB1st);
    format("PAPP", d.PAPP);
    format("UE3", d.uE3);
}

void TblPatMarkAfterPost(TDM& dm) { SetPatientExportFlag(dm); }

void TblPatMarkCalcFields(TDM& dm) {
    // For other versions both calculated columns stay untouched.
    if (Settings.Language.Specialversion != 424)
        return;
    Table& mark = dm.TblPatMark;
    const QString code = MarkerFlagCode(dm);
    // Written before the test for an empty code, so a row with a missing MoM still gets the bare
    // letter Z.
    mark[QStringLiteral("_stCode2")].setValue(QStringLiteral("Z") + code);
    if (code.isEmpty())
        return;
    // Pairs each code with its comment in the order of MarkerFlagNumber, AFP varying fastest:
    // normal AFP with low hCG is 17 and takes ReportHCGLow. The pointers refer to the live data
    // module and Settings, so changed texts apply at the next calculation.
    const std::pair<const QString*, const QString*> comments[] = {
        {&dm.StatementCode16, &Settings.OssiraF.ReportAFPLowHCGLow},
        {&dm.StatementCode17, &Settings.OssiraF.ReportHCGLow},
        {&dm.StatementCode18, &Settings.OssiraF.ReportAFPHighHCGLow},
        {&dm.StatementCode19, &Settings.OssiraF.ReportAFPLow},
        {&dm.StatementCode20, &Settings.OssiraF.ReportAFPHCGNormal},
        {&dm.StatementCode21, &Settings.OssiraF.ReportAFPHigh},
        {&dm.StatementCode22, &Settings.OssiraF.ReportAFPLowHCGHigh},
        {&dm.StatementCode23, &Settings.OssiraF.ReportHCGHigh},
        {&dm.StatementCode24, &Settings.OssiraF.ReportAFPHighHCGHigh},
    };
    // The codes are compared as text, so if two members hold the same code the earlier pair
    // supplies the comment; a code that matches none sets no comment.
    for (const auto& [member, comment] : comments)
        if (code.compare(*member, Qt::CaseInsensitive) == 0) {
            mark[QStringLiteral("_stRiskComment2")].setValue(*comment);
            return;
        }
}

} // namespace ossira5
