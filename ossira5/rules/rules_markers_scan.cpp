// The scan row's rules: its default nasal-bone finding, the sonographer's
// name and NT median set (taken by the recalculation and at save), the anencephaly exclusion by the
// dating method, and the calculated week/day splits and texts.
#include "core/dm.h"
#include "core/recordtables.h"
#include "rules_markers.h"
#include "rules_patient.h"
#include "rules_refer.h"

#include <QDate>

namespace ossira5 {

using platform::db::Table;

namespace {

int gaMethodOf(TDM& dm) {
    return dm.TblPatPreg.active() && !dm.TblPatPreg.isEmpty() ? dm.TblPatPreg[QStringLiteral("GAMethod_ID")].asInteger()
                                                              : 0;
}

// Splits the day count of `column` into the two calculated fields (nothing for 0).
void split(Table& scan, const char* column, const char* weeks, const char* days) {
    if (const auto wd = splitGestationalDays(scan[QLatin1String(column)].asInteger())) {
        scan[QLatin1String(weeks)].setValue(wd->weeks);
        scan[QLatin1String(days)].setValue(wd->days);
    }
}

} // namespace

void TblPatScanNewRecord(TDM& dm) { dm.TblPatScan[QStringLiteral("Nasal1")].setValue(-1); }

void TakeSonographerFromDoctor(TDM& dm) {
    Table& scan = dm.TblPatScan;
    ClaimAssignedDoctors(dm, scan, {"Ultrasoner_ID"});
    const QVariant doctor = scan[QStringLiteral("Ultrasoner_ID")].value();
    if (doctor.isNull() || !dm.TblRefer.active())
        return;
    // Looked up without moving TblRefer (a move would end an edit of it).
    const auto of = [&](const char* column) {
        return dm.TblRefer.lookup(QStringLiteral("Refer_ID"), {doctor}, QLatin1String(column));
    };
    const QVariant code = of("DoctorCode");
    const QVariant id = of("Refer_ID"); // null when there is no such doctor
    if (id.isNull())
        return;
    const QString name = of("Title").toString() + QLatin1Char(' ') + of("LastName").toString();
    auto& ultrasoner = scan[QStringLiteral("Ultrasoner")];
    // A name longer than the column is cut to its width.
    ultrasoner.setValue((name.trimmed().isEmpty() ? code.toString() : name).left(ultrasoner.size()));
    if (!of("NTQualification").toString().isEmpty())
        scan[QStringLiteral("ID_NTMedian")].setValue(of("ID_NTMedian"));
}

void TblPatScanBeforePost(TDM& dm) {
    Table& scan = dm.TblPatScan;
    TakeSonographerFromDoctor(dm);
    int exclude = -1;
    switch (gaMethodOf(dm)) {
    case 1:
    case 4:
    case 5:
        exclude = 1;
        break;
    case 2:
    case 6:
    case 7:
        exclude = 0;
        break;
    default:
        break;
    }
    scan[QStringLiteral("ExcludeAnencephaly")].setValue(exclude);
}

void TblPatScanAfterPost(TDM& dm) { SetPatientExportFlag(dm); }

void TblPatScanCalcFields(TDM& dm) {
    Table& scan = dm.TblPatScan;
    scan[QStringLiteral("_UltrasTitleName")].setValue(scan[QStringLiteral("_UltrasTitle")].asString() +
                                                      QLatin1Char(' ') +
                                                      scan[QStringLiteral("_UltrasLastName")].asString());
    // _Nasal1 is the finding's text from OsNasal; a finding not entered reads
    // as unknown.
    const QVariant nasal = scan[QStringLiteral("Nasal1")].value();
    if (nasal.isNull() || nasal.toInt() == -1)
        scan[QStringLiteral("_Nasal1")].setValue(dm.NasalBoneTextUnknown);
    else if (nasal.toInt() == 0)
        scan[QStringLiteral("_Nasal1")].setValue(dm.NasalBoneText0);
    else if (nasal.toInt() == 1)
        scan[QStringLiteral("_Nasal1")].setValue(dm.NasalBoneText1);

    const int m = gaMethodOf(dm);
    if (m == 5) {
        split(scan, "GABPDScan", "_GAWBPDScan", "_GADIWBPDScan");
        split(scan, "GABPDSample", "_GAWBPDSample", "_GADIWBPDSample");
    } else if (m == 4) {
        split(scan, "GACRLScan", "_GAWCRLScan", "_GADIWCRLScan");
        split(scan, "GACRLSample", "_GAWCRLSample", "_GADIWCRLSample");
    } else if (m == 1) {
        const int gaScan = scan[QStringLiteral("GAScan")].asInteger();
        const QDate sample = dm.TblPatPreg[QStringLiteral("SampleDate")].asDate();
        const QDate scanned = scan[QStringLiteral("ScanDate")].asDate();
        if (gaScan != 0 && sample.isValid() && scanned.isValid())
            if (const auto wd = splitGestationalDays(gaScan + static_cast<int>(scanned.daysTo(sample)))) {
                scan[QStringLiteral("_GAWSample")].setValue(wd->weeks);
                scan[QStringLiteral("_GADIWSample")].setValue(wd->days);
            }
    }
}

} // namespace ossira5
