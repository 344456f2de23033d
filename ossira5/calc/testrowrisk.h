#pragma once
// The risk of one OsTests row: its parameter set loaded into the current set
// of its syndrome and size, and its analytes' corrected MoMs read by name.
#include "db/dataset.h"

#include <QString>
#include <optional>

namespace ossira5 {

struct TTestRowSources {
    platform::db::Dataset& markerRow;
    platform::db::Dataset* scanRow; // null: analytes are read from the marker row only
    platform::db::Dataset& calcs;
};

// The corrected MoM of an analyte name: the column name + "CorrMoM" of the
// marker row, else of the scan row (null reads as 0); nullopt when neither
// has the column or the name is empty.
std::optional<double> AnalyteMoM(const QString& name, platform::db::Dataset& markerRow, platform::db::Dataset* scanRow);

enum class TFirstAnalyte {
    ByName,   // every analyte by its name
    AlwaysNT, // a one-analyte row uses the scan row's NTCorrMoM
};

// The risk N of the current row of `tests` for `mode` (riskmode) and the
// prior N: by NumberOfAnalytes 1 (LoadLRParams1 mode 0, no gestational age,
// the result made whole), 2, 3 or 4; 0 for any other number, an analyte that
// cannot be read, or a risk that cannot be computed. The set goes into
// T21LRSet1 .. T21LRSet4 or T18LRSet1 .. T18LRSet4.
qint32 TestRowRisk(quint8 mode, double prior, platform::db::Dataset& tests, const TTestRowSources& sources,
                   TFirstAnalyte first = TFirstAnalyte::ByName);

} // namespace ossira5
