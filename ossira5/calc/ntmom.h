#pragma once
// The nuchal-translucency median and MoM of a scan row, and the likelihood
// ratio of the nasal-bone finding.
#include "db/dataset.h"

#include <optional>

namespace ossira5 {

// 10^(a + b crl + c crl^2) (mm) for 38 <= crl <= 84 mm; 0 outside.
double NTMedianFromCRL(double crl, double a, double b, double c);

// The scan-row values the NT MoM depends on (null reads as 0).
struct TNTInputs {
    double NTMax = 0;
    double CRLUsed = 0;
    bool HasScanDateUsed = false;
    qint32 GAMethodID = 0;
    qint32 UltrasonerID = 0;
};

// The NT median and MoM: a median when NTMax and CRLUsed are not 0, the
// scan date is set, the method is 4, 9 or 10, a sonographer measured the NT
// (the median set is the sonographer's), a median set (a, b, c) exists and
// the CRL lies in 38 .. 84 mm; a MoM NTMax / median when there is a median.
// Without a sonographer there is neither: a median shown beside no MoM would
// read as one the risks use.
struct TNTResult {
    std::optional<double> NTMedian;
    std::optional<double> NTCorrMoM;
};
struct TNTMedianSet {
    double a = 0, b = 0, c = 0;
};
TNTResult NTMoMOf(const TNTInputs& in, const std::optional<TNTMedianSet>& medianSet);

// NTMedian and NTCorrMoM of the current scan row (in edit state; the caller
// posts it) with the OsNTMedians row whose ID is `idNTMedian`; both are
// cleared when no such row exists.
void UpdateNTMoM(platform::db::Dataset& scanRow, platform::db::Dataset& ntMedians, qint32 gaMethodID,
                 qint32 idNTMedian);

// The likelihood ratio of a nasal bone found (finding 1) from the logistic
// models of Params (OsCalcs 4121 unaffected, 4122 affected): r = 1 for
// ethnic group 2, dNT = ntMax (1 - 1 / ntCorrMoM). 0 when it cannot be
// computed (a model missing, ntCorrMoM 0, an overflow, an unaffected
// probability of 0).
double NasalBoneLR(qint32 raceID, double crl1, double ntMax, double ntCorrMoM);
// The same from Race_ID of the patient row and CRL1, NTMax, NTCorrMoM of the
// scan row.
double NasalBoneLR(platform::db::Dataset& patientRow, platform::db::Dataset& scanRow);

} // namespace ossira5
