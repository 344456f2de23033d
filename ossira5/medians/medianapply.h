#pragma once
// Putting a proposed median curve in force: the marker's actual list closed,
// the new list with its weekly percentiles appended, the marker's active
// list in the configuration, all in one transaction.
#include "mediandata.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ossira5 {

class TDM;

struct TMedianApplyResult {
    enum Outcome {
        Applied,
        NoActualList,   // the marker has no actual list
        ConfigMissing,  // no ActMedian row of the marker: nothing written
        Collision,      // the new number is taken: nothing written
    } outcome = NoActualList;
    int NewList = 0;
    QString Analyte;              // the code of the replaced list (FB1, AFP, ..)
    QString ConfigEntry;          // ActMedian entry of the marker
    bool MediansAvailableMissing = false; // Startup / MediansAvailable has no row
    // Set when the change log's line is kept with the change but could not
    // be written into the log file after the commit (the next start does).
    QString LogError;
};

// Applies the proposal of `data` as list (actual list + 1) of `marker` on the
// data module's median lists (TblMedList, open, may stand on any row), their
// percentiles (TblMedPerc, opened when closed) and its configuration. With
// `withPercentiles` (a calculated proposal) one OsMedPerc row per week is
// written. The closed list, the new list, the percentile rows, the active list
// and MediansAvailable are written together or not at all: a database error
// rolls everything back, the datasets are reread and the error passes out
// with "apply the new median list" in its message. Before anything is written
// the configuration row is looked for and the new list's keys (OsMedlists
// number and analyte; OsMedPerc number, analyte and week) are checked to be
// free. After the commit the settings in memory name the new list.
// A curve that gives no median on some day the marker's list is used
// (CurveDefect) is refused with std::invalid_argument before anything is
// read or written. With `logUser` the change log's line (MedianChangeLine, by that user at
// `now`) is written in the same transaction (LogChangesInTransaction).
TMedianApplyResult ApplyMedianList(TDM& dm, int marker, const TMedianData& data, bool withPercentiles,
                                   const QDateTime& now, const std::optional<QString>& logUser = std::nullopt);

// The log line of an applied list.
QString MedianChangeLine(const QDateTime& when, const QString& user, const TMedianApplyResult& result);

} // namespace ossira5
