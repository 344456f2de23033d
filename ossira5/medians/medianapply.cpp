/*
 * Checks a proposed curve, then replaces the marker's list in force with it, first in the database
 * and then in the settings in memory. The keys and configuration row are looked up before the
 * transaction, so the expected refusals return an outcome without a write. Inside it the old list
 * is ended before the new one is appended, and a throw at any step abandons them together. The
 * tables belong to the data module and every lookup moves their current row, so values needed
 * later are copied first and rows are found again before they are edited.
 */
#include "medianapply.h"

#include "core/changelog.h"
#include "medianfits.h"

#include "core/dm.h"
#include "core/markers.h"
#include "core/tablepasswords.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/privatefiles.h"

#include <stdexcept>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::LocateOptions;
using platform::db::Query;
using platform::db::Table;

namespace {

const LocateOptions kNoCase{true, false};

bool locateConfig(Dataset& config, const QString& section, const QString& entry) {
    return config.locate(QStringList{"Section", "Entry"}, QVariantList{section, entry}, kNoCase);
}

// The level when it lies in its settings limits, else none.
QVariant levelWithin(const QVariant& level, int min, int max) {
    if (level.isNull())
        return {};
    const double v = level.toDouble();
    // Both limits count as inside: with limits 3 and 10, a level of 10 is kept and 10.5 becomes
    // null.
    return v >= min && v <= max ? level : QVariant();
}

// Changes only the settings in memory, so it is called after the commit; a rolled back list must
// not appear as applied. A number outside 1 to 7 changes nothing.
void setMarkerApplied(TConfig& s, int marker, int list) {
    switch (marker) {
    case 1: s.MedianListAFP = list; s.MedianAppliedAFP = true; break;
    case 2: s.MedianListHCG = list; s.MedianAppliedHCG = true; break;
    case 3: s.MedianListuE3 = list; s.MedianApplieduE3 = true; break;
    case 4: s.MedianListPAPP = list; s.MedianAppliedPAPP = true; break;
    case 5: s.MedianListFB1st = list; s.MedianAppliedFB1st = true; break;
    case 6: s.MedianListFB2nd = list; s.MedianAppliedFB2nd = true; break;
    case 7: s.MedianListInh = list; s.MedianAppliedInh = true; break;
    default: break;
    }
}

// Another workstation applied a list of the marker after this one had read
// the list it replaces: nothing is written.
struct ListTaken {};

// Ends a dataset's pending edit without writing it and reads it again.
void reread(Dataset& d) {
    // A dataset that was closed stays closed; there is no edit to end and no row to read again.
    if (!d.active())
        return;
    // The pending edit is cancelled first, so the refresh starts from browse state and the
    // abandoned values are not kept.
    if (d.state() != platform::db::DataSetState::Browse)
        d.cancel();
    d.refresh();
}

} // namespace

TMedianApplyResult ApplyMedianList(TDM& dm, int marker, const TMedianData& data, bool withPercentiles,
                                   const QDateTime& now, const std::optional<QString>& logUser) {
    // For a marker outside 1 to 7 the day range is empty, so only the function code and the state
    // of the fit are tested here.
    if (const QString defect = CurveDefect(data.Function, data.Fit, MarkerDayRange(marker, Settings));
        !defect.isEmpty())
        throw std::invalid_argument("apply the new median list: " + defect.toStdString());
    TMedianApplyResult result;
    Table& lists = dm.TblMedList;
    Table& perc = dm.TblMedPerc;
    Table& config = dm.TblConfig;
    lists.checkBrowseMode();
    if (!lists.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true}))
        return result;

    // What the new list takes over from the one it replaces.
    const int newList = lists["MedianList"].asInteger() + 1;
    // These values and the bookmark are taken while the old list is the current row; the search
    // for a collision below may move away from it.
    const QString analyte = lists["Analyte"].asString();
    const platform::db::Bookmark actual = lists.bookmark();
    QVariantMap kept;
    for (const char* f : {"AnalyteDisplay", "Unit", "DateMin", "DateMax", "ShowLowPercentile", "ShowMidPercentile",
                          "ShowHighPercentile", "LowPercentile", "MidPercentile", "HighPercentile"})
        kept[QLatin1String(f)] = lists[QLatin1String(f)].value();
    result.NewList = newList;
    result.Analyte = analyte;
    result.ConfigEntry = MarkerShortName(marker, true);

    // Found here only to refuse early. The row is located again inside the transaction, because it
    // can disappear in between.
    if (!locateConfig(config, QStringLiteral("ActMedian"), result.ConfigEntry)) {
        result.outcome = TMedianApplyResult::ConfigMissing;
        return result;
    }
    if (!perc.active())
        perc.open();
    // The same keys are tested as are written later: number and analyte for the list, and also the
    // week for each percentile row. The weekly search ends at the first key that is taken.
    const bool listTaken = lists.locate(QStringList{"MedianList", "Analyte"}, QVariantList{newList, analyte}, kNoCase);
    bool percTaken = false;
    if (withPercentiles)
        for (int w = data.FirstWeek; w <= data.LastWeek && !percTaken; ++w)
            percTaken = perc.locate(QStringList{"MedianList", "Analyte", "Week"},
                                    QVariantList{newList, data.Analyte, w}, kNoCase);
    if (listTaken || percTaken) {
        result.outcome = TMedianApplyResult::Collision;
        return result;
    }

    const TConfig& s = Settings;
    platform::shell::PausePoint("median-apply-read");
    try {
        dm.OssiraConnection.inTransaction([&] {
            // Returns to the list being replaced, since the collision search used the same table.
            lists.gotoBookmark(actual);
            lists.edit();
            // The number is claimed under the lock of the list it replaces,
            // from that row as stored now: a workstation that applied a list
            // of the marker since has ended the row, and this one stops.
            if (!lists["Actual"].asBoolean() || lists["MedianList"].asInteger() + 1 != newList)
                throw ListTaken{};
            // The old list ends at the same moment the new one starts, so their periods meet
            // without a gap or an overlap.
            lists["End"].setValue(now);
            lists["Actual"].setValue(false);
            lists.post();

            // Clears Actual on every list of the analyte, including any other row still marked. It
            // has to run before the new list is appended, or it would clear the new row's mark
            // too. Only the row edited above gets an End.
            Query closeAll(&dm.OssiraConnection, QStringLiteral("qryUpdateMedList"));
            closeAll.setSql(QStringLiteral("UPDATE OsMedLists SET Actual=false WHERE Analyte=:Analyte"));
            closeAll.setParam(QStringLiteral("Analyte"), analyte);
            ExecuteWithStatementPasswords(closeAll);

            lists.append();
            lists["Marker_ID"].setValue(marker);
            lists["MedianList"].setValue(newList);
            lists["Analyte"].setValue(analyte);
            lists["AnalyteDisplay"].setValue(kept["AnalyteDisplay"]);
            lists["Unit"].setValue(kept["Unit"]);
            lists["Function"].setValue(data.Function);
            lists["FunctionFull"].setValue(data.FunctionFull);
            lists["A"].setValue(data.Fit.A);
            lists["B"].setValue(data.Fit.B);
            lists["C"].setValue(data.Fit.C);
            lists["Start"].setValue(now);
            lists["Actual"].setValue(true);
            lists["DateMin"].setValue(kept["DateMin"]);
            lists["DateMax"].setValue(kept["DateMax"]);
            for (const char* f : {"ShowLowPercentile", "ShowMidPercentile", "ShowHighPercentile"})
                lists[QLatin1String(f)].setValue(kept[QLatin1String(f)]);
            // A level taken over from the old list is stored as null when it no longer lies within
            // the current settings limits.
            lists["LowPercentile"].setValue(levelWithin(kept["LowPercentile"], s.MinLowPercentile, s.MaxLowPercentile));
            lists["MidPercentile"].setValue(levelWithin(kept["MidPercentile"], s.MinMidPercentile, s.MaxMidPercentile));
            lists["HighPercentile"].setValue(
                levelWithin(kept["HighPercentile"], s.MinHighPercentile, s.MaxHighPercentile));
            lists.post();

            // The throw leaves the transaction, so the new list is not kept without the
            // configuration entry that names it.
            if (!locateConfig(config, QStringLiteral("ActMedian"), result.ConfigEntry))
                throw std::runtime_error("the configuration row ActMedian / " + result.ConfigEntry.toStdString() +
                                         " is gone");
            config.edit();
            config["IntValue"].setValue(newList);
            config.post();

            if (withPercentiles)
                for (int w = data.FirstWeek; w <= data.LastWeek; ++w) {
                    // Arrays are indexed from the first week: with FirstWeek 14, week 16 is read
                    // from index 2. A week without measurements gets its row as well, with a count
                    // of 0.
                    const size_t i = data.at(w);
                    perc.append();
                    perc["MedianList"].setValue(newList);
                    perc["Analyte"].setValue(data.Analyte);
                    perc["Week"].setValue(w);
                    perc["LowPercentile"].setValue(data.Low[i]);
                    perc["MidPercentile"].setValue(data.Mid[i]);
                    perc["HighPercentile"].setValue(data.High[i]);
                    perc["RecCount"].setValue(data.Counts[i]);
                    perc["MoM"].setValue(data.MoM[i]);
                    perc.post();
                }

            // A missing row here does not stop the change; it is only reported in the result. A
            // missing ActMedian row does stop it.
            if (locateConfig(config, QStringLiteral("Startup"), QStringLiteral("MediansAvailable"))) {
                config.edit();
                config["BoolValue"].setValue(true);
                config.post();
            } else {
                result.MediansAvailableMissing = true;
            }
            // The line is built from NewList and Analyte, which were put into the result before
            // the transaction began.
            if (logUser)
                LogChangesInTransaction(dm.OssiraConnection, {MedianChangeLine(now, *logUser, result)},
                                        EarlierChangeLog::Copy);
            platform::shell::PausePoint("median-apply-commit");
        });
    } catch (...) {
        // Each dataset is reread in its own try, so a failure in one neither skips the others nor
        // replaces the error that led here.
        for (Dataset* d : std::initializer_list<Dataset*>{&lists, &perc, &config}) {
            try {
                reread(*d);
            } catch (...) {
            }
        }
        try {
            // Throws the original exception again so that the handlers can sort it by type. They
            // are tried in order, so the general one comes last.
            throw;
        } catch (const ListTaken&) {
            // Losing the race to another workstation gives the same outcome as a number found
            // taken before the transaction.
            result.outcome = TMedianApplyResult::Collision;
            return result;
        } catch (const platform::db::DiskFullError& full) {
            // A full disk is told as one.
            platform::db::rethrowUnder(QStringLiteral("apply the new median list"), full);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("apply the new median list: ") + e.what());
        }
    }
    // Reads the lists as committed and leaves the new list as the current row.
    lists.refresh();
    lists.locate(QStringList{"MedianList", "Analyte"}, QVariantList{newList, analyte}, kNoCase);
    setMarkerApplied(Settings, marker, newList);
    result.outcome = TMedianApplyResult::Applied;
    platform::shell::PausePoint("median-apply-committed");
    if (logUser) {
        try {
            // The change is already committed, so a failure here is put into LogError and the
            // outcome stays Applied.
            CompletePendingChangeLog(dm.OssiraConnection);
        } catch (const std::exception& e) {
            result.LogError = QString::fromLocal8Bit(e.what());
        }
    }
    return result;
}

QString MedianChangeLine(const QDateTime& when, const QString& user, const TMedianApplyResult& r) {
    // For list 12 the text reads "New list = 12".
    return ChangeLogLine(when, user, QStringLiteral("Medians"), r.Analyte,
                         QStringLiteral("New list = %1").arg(r.NewList));
}

} // namespace ossira5
