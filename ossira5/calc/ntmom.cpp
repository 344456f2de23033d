/*
 * Relates a measured NT to the median expected for the CRL, and turns the result into a likelihood
 * ratio for the nasal bone. UpdateNTMoM gathers the inputs from the datasets, lets NTMoMOf decide
 * without database access, and writes both results back. NasalBoneLR reads the stored NTCorrMoM,
 * so UpdateNTMoM has to run before it on the same scan row.
 */
#include "ntmom.h"

#include "calcglobals.h"
#include "lrparams.h"
#include "rowvalues.h"

#include <cmath>

namespace ossira5 {

using platform::db::Dataset;

double NTMedianFromCRL(double crl, double a, double b, double c) {
    if (crl < 38 || crl > 84)
        return 0.0;
    return PowerOf(10, b * crl + a + c * crl * crl);
}

TNTResult NTMoMOf(const TNTInputs& in, const std::optional<TNTMedianSet>& medianSet) {
    TNTResult r;
    const bool dated = in.GAMethodID == 4 || in.GAMethodID == 9 || in.GAMethodID == 10;
    // Each condition can withhold the median on its own; the result then stays empty, so
    // UpdateNTMoM clears old values in the row.
    if (in.NTMax != 0 && in.CRLUsed != 0 && in.HasScanDateUsed && dated && in.UltrasonerID != 0 && medianSet) {
        const double median = NTMedianFromCRL(in.CRLUsed, medianSet->a, medianSet->b, medianSet->c);
        // NTMedianFromCRL returns 0 for a CRL outside its range. Dropping that and overflowed
        // values here keeps the division below away from a zero or infinite median.
        if (median != 0 && std::isfinite(median))
            r.NTMedian = median;
    }
    if (r.NTMedian)
        r.NTCorrMoM = in.NTMax / *r.NTMedian;
    return r;
}

void UpdateNTMoM(Dataset& scanRow, Dataset& ntMedians, qint32 gaMethodID, qint32 idNTMedian) {
    TNTInputs in;
    in.NTMax = scanRow.field(QStringLiteral("NTMax")).asFloat();
    in.CRLUsed = scanRow.field(QStringLiteral("CRLUsed")).asFloat();
    in.HasScanDateUsed = !scanRow.field(QStringLiteral("ScanDateUsed")).isNull();
    in.GAMethodID = gaMethodID;
    in.UltrasonerID = scanRow.field(QStringLiteral("Ultrasoner_ID")).asInteger();
    std::optional<TNTMedianSet> set;
    if (ntMedians.locate(QStringLiteral("ID"), idNTMedian))
        set = TNTMedianSet{ntMedians.field(QStringLiteral("a")).asFloat(),
                           ntMedians.field(QStringLiteral("b")).asFloat(),
                           ntMedians.field(QStringLiteral("c")).asFloat()};
    const TNTResult r = NTMoMOf(in, set);
    WriteIfChanged(scanRow.field(QStringLiteral("NTMedian")), r.NTMedian);
    WriteIfChanged(scanRow.field(QStringLiteral("NTCorrMoM")), r.NTCorrMoM);
}

double NasalBoneLR(qint32 raceID, double crl1, double ntMax, double ntCorrMoM) {
    const TParamRec& unaffected = Params[analyte::NasalBoneUnaffected][kind::NasalBone];
    const TParamRec& affected = Params[analyte::NasalBoneAffected][kind::NasalBone];
    if (unaffected.Missing || affected.Missing || ntCorrMoM == 0)
        return 0.0;
    const double r = raceID == 2 ? 1.0 : 0.0;
    // Since ntMax / ntCorrMoM is the median, this is the NT's excess over it in mm: 2.4 with a MoM
    // of 1.2 implies a median of 2.0 and gives 0.4.
    const double dNT = ntMax * (1 - 1 / ntCorrMoM);
    auto percent = [&](const TParamRec& k) {
        // A very large exponent makes e infinite and the quotient NaN, which the finite check
        // below catches. The factor 100 cancels in the ratio.
        const double e = std::exp(k.K1 + r * k.K2 + k.K3 * crl1 + k.K4 * dNT);
        return 100 * e / (1 + e);
    };
    const double pUnaffected = percent(unaffected);
    const double pAffected = percent(affected);
    if (!std::isfinite(pUnaffected) || !std::isfinite(pAffected) || !(pUnaffected > 0))
        return 0.0;
    const double lr = pAffected / pUnaffected;
    return std::isfinite(lr) ? lr : 0.0;
}

double NasalBoneLR(Dataset& patientRow, Dataset& scanRow) {
    return NasalBoneLR(patientRow.field(QStringLiteral("Race_ID")).asInteger(),
                       scanRow.field(QStringLiteral("CRL1")).asFloat(),
                       scanRow.field(QStringLiteral("NTMax")).asFloat(),
                       scanRow.field(QStringLiteral("NTCorrMoM")).asFloat());
}

} // namespace ossira5
