/*
 * Brings the FB1 and FB2 series of OsMedlists to one highest list number and then moves the marker
 * rows onto the lists that result. RunFBMedianPatch does its checks before the first write, then
 * copies lists, sets the active numbers and reassigns marker rows inside one transaction. The
 * reassignment has to come last because it reads the validity periods the copying has just
 * changed. The helpers share the cursors of `lists` and `config` and leave them on whichever row
 * they touched last, so a row is located again before it is read or edited.
 */
#include "fbpatch.h"

#include "core/settings.h"
#include "core/tablepasswords.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "db/query.h"
#include "db/table.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace ossira5 {

using platform::db::Connection;
using platform::db::Dataset;
using platform::db::Query;

namespace {

bool locateEntry(Dataset& config, const QString& entry) {
    return config.locate(QStringList{"Section", "Entry"}, QVariantList{QStringLiteral("ActMedian"), entry},
                         platform::db::LocateOptions{true, false});
}

// The highest list number of the series; 0 without a list.
int MaxMedianListOf(Connection& c, const QString& code) {
    Query q(&c, QStringLiteral("MaxMedianListOf"));
    q.beforeOpen = EnableQueryEncryption;
    // MAX without GROUP BY returns one row even when no list matches, so "no list" arrives as NULL
    // in that row; the caller's test for 0 depends on it reading as 0.
    q.setSql(QStringLiteral("SELECT MAX(MedianList) AS MaxMedlist FROM OsMedlists WHERE Analyte = :code"));
    q.setParam(QStringLiteral("code"), code);
    q.open();
    return q.isEmpty() ? 0 : q.field(QStringLiteral("MaxMedlist")).asInteger();
}

struct TListValidity {
    int List = 0;
    std::optional<QDateTime> Start, End;
    // Both bounds are inclusive and a missing one is open. FBLists sets them at midnight, so a
    // list ending 10 March still covers 10 March 00:00 but not 09:00 that day, which falls to a
    // later list.
    bool validAt(const QDateTime& t) const { return (!Start || *Start <= t) && (!End || t <= *End); }
};

// The lists of the series FB1 (index 0) and FB2 (1), in ascending number.
std::array<std::vector<TListValidity>, 2> FBLists(Dataset& lists) {
    std::array<std::vector<TListValidity>, 2> series;
    for (lists.first(); !lists.eof(); lists.next()) {
        const QString code = lists[QStringLiteral("Analyte")].asString().trimmed().toUpper();
        // Analytes outside the two series get -1 and are skipped; trimming and upper-casing let
        // "fb1 " count as FB1.
        const int t = code == QLatin1String("FB1") ? 0 : code == QLatin1String("FB2") ? 1 : -1;
        if (t < 0)
            continue;
        TListValidity v;
        v.List = lists[QStringLiteral("MedianList")].asInteger();
        if (!lists[QStringLiteral("Start")].isNull())
            v.Start = QDateTime(lists[QStringLiteral("Start")].asDate(), QTime(0, 0));
        if (!lists[QStringLiteral("End")].isNull())
            v.End = QDateTime(lists[QStringLiteral("End")].asDate(), QTime(0, 0));
        series[static_cast<size_t>(t)].push_back(v);
    }
    // ReassignFBMedianLists walks each series from the back and needs the highest number there.
    for (auto& s : series)
        std::sort(s.begin(), s.end(), [](const TListValidity& a, const TListValidity& b) { return a.List < b.List; });
    return series;
}

bool locateList(Dataset& lists, const QString& code, int list) {
    return lists.locate(QStringList{"Analyte", "MedianList"}, QVariantList{code, list},
                        platform::db::LocateOptions{true, false});
}

// Closes the list `from` of `code` and copies it up to `to` (the last one actual).
void CopyFBMedianList(Dataset& lists, const QString& code, int from, int to, const QDate& today) {
    if (!locateList(lists, code, from))
        throw std::runtime_error("copy the free beta-hCG list " + code.toStdString() + " " + std::to_string(from) +
                                 ": the list is gone");
    lists.edit();
    lists[QStringLiteral("Actual")].setValue(false);
    lists[QStringLiteral("End")].setValue(today);
    lists.post();
    // The values are held in a map because append() moves the cursor off the source row.
    // MedianList, Actual and End are left out since each copy gets its own; Start is carried over,
    // so the copies cover the same past as their source.
    QVariantMap kept;
    for (const char* f : {"Analyte", "AnalyteDisplay", "Unit", "Function", "FunctionFull", "A", "B", "C", "D", "E",
                          "Start", "ShowLowPercentile", "LowPercentile", "ShowMidPercentile", "MidPercentile",
                          "ShowHighPercentile", "HighPercentile", "Marker_ID"})
        kept[QLatin1String(f)] = lists[QLatin1String(f)].value();
    // From 3 to 5, list 4 is written as not actual and ending today, while list 5 is actual and
    // gets no End.
    for (int i = from + 1; i <= to; ++i) {
        // `from` was the highest number when queried, so a hit here means the numbering is not as
        // assumed; throwing makes the transaction undo the copies already posted.
        if (locateList(lists, code, i))
            throw std::runtime_error("copy the free beta-hCG list " + code.toStdString() + " to " +
                                     std::to_string(i) + ": the number is taken");
        lists.append();
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            lists[it.key()].setValue(it.value());
        lists[QStringLiteral("MedianList")].setValue(i);
        lists[QStringLiteral("Actual")].setValue(i == to);
        if (i < to)
            lists[QStringLiteral("End")].setValue(today);
        lists.post();
    }
}

void WriteFBActiveLists(Dataset& config, int n) {
    for (const QString& entry : {QStringLiteral("FB1st"), QStringLiteral("FB2nd")}) {
        if (!locateEntry(config, entry))
            throw std::runtime_error("write ActMedian / " + entry.toStdString() + ": the row is gone");
        config.edit();
        config[QStringLiteral("IntValue")].setValue(n);
        config.post();
    }
}

// The trimester of a marker row: FBTrimester 1 or 2, else by the weeks at
// sampling (8..13 first, 14..22 second); 0 for none.
int TrimesterOf(const QVariant& fbTrimester, const QVariant& gawSample) {
    const int t = fbTrimester.isNull() ? 0 : fbTrimester.toInt();
    if (t == 1 || t == 2)
        return t;
    if (gawSample.isNull())
        return 0;
    const int w = gawSample.toInt();
    // Weeks 13 and 14 fall on either side of the boundary, giving 1 and 2; weeks 7 and 23 give 0,
    // and the marker row is then left alone.
    return w >= 8 && w <= 13 ? 1 : w >= 14 && w <= 22 ? 2 : 0;
}

int ReassignFBMedianLists(Connection& c, Dataset& lists) {
    const auto series = FBLists(lists);
    struct TPreg {
        QVariant GAWSample;
        std::optional<QDateTime> Reference;
    };
    // Loaded once and keyed by PatPreg_ID, so the pass over the marker table needs no query per
    // row.
    QHash<qint64, TPreg> pregs;
    {
        Query q(&c, QStringLiteral("FBPregs"));
        q.beforeOpen = EnableQueryEncryption;
        q.setForwardOnly(true);
        q.setSql(QStringLiteral("SELECT PatPreg_ID, GAWSample, CreatedDate, SampleDate FROM OsPatPreg"));
        q.open();
        for (; !q.eof(); q.next()) {
            TPreg p;
            p.GAWSample = q.field(QStringLiteral("GAWSample")).value();
            // The creation date wins over the sampling date; with neither, Reference stays empty
            // and the pregnancy's marker rows are skipped.
            if (!q.field(QStringLiteral("CreatedDate")).isNull())
                p.Reference = q.field(QStringLiteral("CreatedDate")).asDateTime();
            else if (!q.field(QStringLiteral("SampleDate")).isNull())
                p.Reference = QDateTime(q.field(QStringLiteral("SampleDate")).asDate(), QTime(0, 0));
            pregs.insert(q.field(QStringLiteral("PatPreg_ID")).value().toLongLong(), p);
        }
    }
    // Opened on the connection that holds the transaction, so these edits are rolled back along
    // with the list and configuration changes.
    platform::db::Table marks(&c, QStringLiteral("FBPatchPatMark"), QStringLiteral("OsPatMark.adt"));
    marks.afterOpen = TableAfterOpenEncryption;
    marks.open();
    int changed = 0;
    for (marks.first(); !marks.eof(); marks.next()) {
        const auto preg = pregs.constFind(marks[QStringLiteral("PatPreg_ID")].value().toLongLong());
        if (preg == pregs.constEnd() || !preg->Reference)
            continue;
        const int t = TrimesterOf(marks[QStringLiteral("FBTrimester")].value(), preg->GAWSample);
        if (t == 0)
            continue;
        const auto& valid = series[static_cast<size_t>(t - 1)];
        // The highest valid number wins, which matters because copies share their source's Start.
        // With 3 and 4 ending today and 5 open, a pregnancy from last month matches all three and
        // gets 5. If no list is valid, the row keeps its number.
        for (auto it = valid.rbegin(); it != valid.rend(); ++it) {
            if (!it->validAt(*preg->Reference))
                continue;
            platform::db::Field& f = marks[QStringLiteral("FBMedianList")];
            // Rows that already hold the right number are not posted, so the returned count covers
            // real changes only.
            if (f.isNull() || f.asInteger() != it->List) {
                marks.edit();
                f.setValue(it->List);
                marks.post();
                ++changed;
            }
            break;
        }
    }
    return changed;
}

} // namespace

// A failed check comes back as Refused with a Reason, whereas an error during writing is thrown to
// the caller.
TFBPatchResult RunFBMedianPatch(Connection& connection, Dataset& lists, Dataset& config, TConfig& settings,
                                const QDate& today) {
    TFBPatchResult r;
    config.checkBrowseMode();
    if (!locateEntry(config, QStringLiteral("FB1st")) || !locateEntry(config, QStringLiteral("FB2nd"))) {
        r.outcome = TFBPatchResult::Refused;
        r.Reason = QStringLiteral("the configuration has no ActMedian / FB1st or FB2nd");
        return r;
    }
    // The check above left the cursor on FB2nd, so FB1st must be found again before its value is
    // read.
    locateEntry(config, QStringLiteral("FB1st"));
    const int id1 = config[QStringLiteral("IntValue")].asInteger();
    locateEntry(config, QStringLiteral("FB2nd"));
    const int id2 = config[QStringLiteral("IntValue")].asInteger();
    if (id1 == id2)
        return r;
    // The active numbers decide which series lags, but the copying runs between the highest list
    // numbers. With active 5 and 3 and highest 6 and 4, FB2 lags, gains lists 5 and 6, and both
    // entries become 6.
    const QString lagging = id1 > id2 ? QStringLiteral("FB2") : QStringLiteral("FB1");
    const QString leading = id1 > id2 ? QStringLiteral("FB1") : QStringLiteral("FB2");
    r.Lagging = lagging;
    lists.checkBrowseMode();
    r.From = MaxMedianListOf(connection, lagging);
    r.To = MaxMedianListOf(connection, leading);
    // Highest numbers can contradict the active ones, hence the test that To exceeds From. The
    // numbers came from a separate query, so the last test confirms that `lists` itself can reach
    // the source row.
    if (r.From == 0 || r.To == 0 || r.To <= r.From || !locateList(lists, lagging, r.From)) {
        r.outcome = TFBPatchResult::Refused;
        r.Reason = QStringLiteral("the free beta-hCG lists %1 %2 and %3 %4 cannot be aligned")
                       .arg(lagging).arg(r.From).arg(leading).arg(r.To);
        return r;
    }
    try {
        connection.inTransaction([&] {
            CopyFBMedianList(lists, lagging, r.From, r.To, today);
            WriteFBActiveLists(config, r.To);
            r.RowsReassigned = ReassignFBMedianLists(connection, lists);
        });
    } catch (...) {
        // An exception can leave either dataset in the middle of an edit or append; that is
        // cancelled first, then the refresh replaces rows the rollback has undone.
        for (Dataset* d : {&lists, &config}) {
            if (d->state() != platform::db::DataSetState::Browse)
                d->cancel();
            d->refresh();
        }
        throw;
    }
    lists.refresh();
    config.refresh();
    // Set only once the transaction has succeeded, so after an error the settings still hold their
    // former numbers.
    settings.MedianListFB1st = settings.MedianListFB2nd = r.To;
    r.outcome = TFBPatchResult::Aligned;
    return r;
}

} // namespace ossira5
