#pragma once
// Keeps the first- and second-trimester free beta-hCG median lists (FB1 and
// FB2) on one list number, and points every marker row to the free beta-hCG
// list that was valid when its pregnancy was entered.
#include <QDate>
#include <QString>

namespace platform::db {
class Connection;
class Dataset;
} // namespace platform::db

namespace ossira5 {

struct TConfig;

struct TFBPatchResult {
    enum Outcome {
        Aligned,        // the lagging series was copied up and the rows reassigned
        NothingToAlign, // both active numbers are equal
        Refused,        // a guard failed: nothing changed (see Reason)
    } outcome = NothingToAlign;
    QString Lagging;   // FB1 or FB2
    int From = 0, To = 0;
    int RowsReassigned = 0;
    QString Reason;
};

// Runs the patch on `connection` with its median lists `medianLists`
// (OsMedlists, open) and configuration `config` (OsConfig, open): when the active numbers ActMedian / FB1st and FB2nd
// differ, the lagging series' highest list is closed (End `today`) and
// copied up to the leading series' highest number (the copy at that number
// actual, those between ending `today`), both entries get that number and
// every OsPatMark row's FBMedianList becomes the list of its trimester valid
// at its pregnancy's creation (else sampling) date. Nothing is done unless
// both configuration rows and the lagging list exist and the leading number
// is above the lagging one. Everything is written in one transaction: an
// error rolls it all back and passes out. After the commit `settings` holds
// the common number for both trimesters.
TFBPatchResult RunFBMedianPatch(platform::db::Connection& connection, platform::db::Dataset& medianLists,
                                platform::db::Dataset& config, TConfig& settings, const QDate& today);

} // namespace ossira5
