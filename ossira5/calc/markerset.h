#pragma once
// The usable markers of a record (`AvailableMarkers`, calcglobals.h) and the
// choice of the risk test (the OsTests row, by its Index) for a marker set.
#include "calcglobals.h"

#include "db/dataset.h"

namespace ossira5 {

// The corrected MoMs of a record (0: none; a null column reads as 0).
struct TMarkerMoMs {
    double AFP = 0;
    double HCG = 0;
    double uE3 = 0;
    double FB = 0; // free beta-hCG of either trimester
    double PAPP = 0;
    double Inh = 0;
    double NT = 0; // NTCorrMoM of the scan row
};

// The markers with a corrected MoM other than 0: FB 1st and PAPP below
// `gaMinFB2nd` days; AFP, Inh, FB 2nd, uE3 and HCG from `gaMinFB2nd` on (HCG
// displaces FB 2nd); NT at any age.
TMarkerSet AvailableMarkersOf(int gaSample, const TMarkerMoMs& moms, qint32 gaMinFB2nd);

// Rebuilds `AvailableMarkers` from the current marker, scan and pregnancy
// rows (GASample) with Settings.GAMinFB2nd; mode 1 keeps only members of
// `ProtocolMarkers`.
void DetermineAvailableMarkers(quint8 mode, platform::db::Dataset& markerRow, platform::db::Dataset& scanRow,
                               platform::db::Dataset& pregRow);

// The test id for the set (0: no test fits).
qint32 SelectT21Test(TMarkerSet markers = AvailableMarkers);
qint32 SelectT21CombinedTest(TMarkerSet markers = AvailableMarkers);
qint32 SelectT18Test(TMarkerSet markers = AvailableMarkers);
qint32 SelectT18CombinedTest(TMarkerSet markers = AvailableMarkers);
// The NTD test of one of the two components (0: none).
qint32 SelectNTDTest(bool secondComponent, bool weightKnown, bool scanDated);

} // namespace ossira5
