#pragma once
// The whole calculation of one examination record from its current rows.
#include "db/dataset.h"

namespace ossira5 {

// The record's rows and the model tables the calculation reads.
struct TRecordDatasets {
    platform::db::Dataset& patient;
    platform::db::Dataset& preg;
    platform::db::Dataset& mark;
    platform::db::Dataset& scan;
    platform::db::Dataset& risk;
    platform::db::Dataset& medLists;
    platform::db::Dataset& weightRegr;
    platform::db::Dataset& ntMedians;
    platform::db::Dataset& tests;
    platform::db::Dataset& calcs;
};

// In the order of the recalculation: the medians, MoMs and corrected MoMs of
// the marker row, the NT MoM of the scan row, then the age, biochemical,
// combined, trisomy 18, corresponding-age and NTD risks of the risk row; each
// row is posted after its part. Database errors pass out.
void CalcRecordRisks(const TRecordDatasets& d);

} // namespace ossira5
