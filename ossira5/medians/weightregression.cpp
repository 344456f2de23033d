/*
 * Builds the statement that selects weights and MoMs of one marker, fits A + B / weight to such
 * points, and puts a fitted curve in force as the marker's new weight list. Applying is the
 * delicate part: it closes the active list, appends its successor and moves the configuration
 * entry in one transaction. The settings and risk parameters in memory follow only after the
 * commit, so a failure leaves them on the old list. Expected obstacles come back as an outcome in
 * the result, while errors are thrown with the name of the operation in front.
 */
#include "weightregression.h"

#include "core/changelog.h"
#include "medianfits.h"

#include "calc/calcglobals.h"
#include "calc/regression.h"
#include "core/dm.h"
#include "core/markers.h"
#include "db/connectionlost.h"
#include "db/table.h"
#include "shell/privatefiles.h"

#include <stdexcept>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::LocateOptions;

// The order of the lines is fixed: columns, join, conditions on the MoM and the weight, trimester,
// exclusions, dates. Both weight limits are included. A date that is set appears as a placeholder,
// which the caller has to bind before running the statement. A marker without a short name throws,
// because no column could be named.
QStringList WeightQueryLines(const TMeasurementSelection& selection, int marker, int minWeight, int maxWeight) {
    const QString s = MarkerShortName(marker, false);
    if (s.isEmpty())
        throw std::invalid_argument("weight measurements: no marker " + std::to_string(marker));
    const QString mom = s + QStringLiteral("MoM");
    QStringList lines{QStringLiteral("SELECT  p4.weight,"),
                      QStringLiteral("p3.") + mom,
                      QStringLiteral("FROM  Ospatmark p3, Ospatpreg p4"),
                      QStringLiteral("WHERE  p3.patpreg_id=p4.patpreg_id"),
                      QStringLiteral("AND p3.%1 IS NOT NULL").arg(mom),
                      QStringLiteral("AND p3.%1<>0").arg(mom),
                      QStringLiteral("AND p4.weight IS NOT NULL"),
                      QStringLiteral("AND p4.weight>=%1").arg(minWeight),
                      QStringLiteral("AND p4.weight<=%1").arg(maxWeight)};
    // The free beta-hCG MoMs of one trimester only: the first- and
    // second-trimester lists correct MoMs of different medians.
    if (marker == 5 || marker == 6)
        lines << QStringLiteral("AND p3.FBTrimester=%1").arg(marker - 4);
    // The false leaves out the race condition, which this selection does not offer. The own
    // criteria are not part of these lines and are added separately.
    lines << ExclusionLines(selection, false);
    if (selection.Exclude.Own)
        lines << OwnExclusionLine();
    lines << DateLines(selection);
    return lines;
}

// The state in the result tells whether the points determined a curve; ApplyWeightRegression
// refuses one that is not fitted.
TFitResult FitWeightRegression(const TFitPoints& points) {
    TFitResult r;
    FitCurve(points, fit::Reciprocal, r);
    return r;
}

// One point per whole kilogram, both limits included. A weight at which the function has no value
// is drawn as 0, so the number of points depends on the limits alone.
std::vector<std::pair<double, double>> WeightCurve(const QString& code, const TFitResult& c, int minWeight,
                                                   int maxWeight) {
    std::vector<std::pair<double, double>> points;
    for (int w = minWeight; w <= maxWeight; ++w)
        points.emplace_back(w, EvalRegression(code, c.A, c.B, c.C, c.D, c.E, w).value_or(0.0));
    return points;
}

// A list that was reciprocal already keeps its descriptive text, whatever its wording; any other
// gets the standard one. The code is compared without regard to case and outer blanks, so " rec "
// counts as reciprocal and is written back as "Rec".
TWeightListFunction NewWeightListFunction(const QString& replacedFunction, const QString& replacedFunctionFull) {
    const QString reciprocal = QStringLiteral("Rec");
    const bool wasReciprocal = replacedFunction.trimmed().compare(reciprocal, Qt::CaseInsensitive) == 0;
    return {reciprocal, wasReciprocal ? replacedFunctionFull : QStringLiteral("A + B / weight")};
}

namespace {

const LocateOptions kNoCase{true, false};

// Another workstation applied a regression of the marker after this one had
// read the list it replaces: nothing is written.
struct ListTaken {};

// The settings entry and the parameter analyte of a marker.
int paramAnalyteOf(int marker) {
    // The parameter order is not the marker order: marker 4 is at 5, while 5 and 6 are at 3 and 4.
    // An unknown marker gives -1, which is no index into Params.
    switch (marker) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 5;
    case 5: return 3;
    case 6: return 4;
    case 7: return 6;
    default: return -1;
    }
}

// Changes the settings in memory only; the stored entry is written inside the transaction of
// ApplyWeightRegression. An unknown marker changes nothing.
void setActiveWeightList(TConfig& s, int marker, int list) {
    switch (marker) {
    case 1: s.WeightRegrListAFP = list; break;
    case 2: s.WeightRegrListHCG = list; break;
    case 3: s.WeightRegrListuE3 = list; break;
    case 4: s.WeightRegrListPAPP = list; break;
    case 5: s.WeightRegrListFB1st = list; break;
    case 6: s.WeightRegrListFB2nd = list; break;
    case 7: s.WeightRegrListInh = list; break;
    default: break;
    }
}

} // namespace

// First everything is read and checked without writing, then the rows are written in one
// transaction, and last the memory is brought in line. Without an active list for the marker the
// result returns with nothing written. The change is logged only when logUser is given.
TWeightApplyResult ApplyWeightRegression(TDM& dm, int marker, const TFitResult& fit, const QDate& today,
                                         const std::optional<QString>& logUser, const QDateTime& now) {
    // A curve the points did not determine is refused before any table is touched.
    if (const TFitState state = FitState(fit); state != TFitState::Fitted)
        throw std::invalid_argument("apply the new weight regression: " + FitStateText(state).toStdString());
    TWeightApplyResult r;
    platform::db::Table& lists = dm.TblWeightRegr;
    platform::db::Table& config = dm.TblConfig;
    lists.checkBrowseMode();
    if (!lists.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true}))
        return r;
    // The search for a taken number below moves the table, so the row to be closed is remembered
    // here.
    const platform::db::Bookmark current = lists.bookmark();
    const QString analyte = lists["Analyte"].asString();
    r.AnalyteDisplay = lists["AnalyteDisplay"].asString();
    // The successor of the active list: 1 becomes 2. This is only a proposal until it is checked
    // again inside the transaction.
    r.NewList = lists["WeightRegrList"].asInteger() + 1;
    // These values are copied now, because after the append the fields belong to the new, empty
    // row.
    QVariantMap kept;
    for (const char* f : {"AnalyteDisplay", "Unit"})
        kept[QLatin1String(f)] = lists[QLatin1String(f)].value();
    // The window fits the reciprocal curve A + B / weight: the new list carries
    // that code whatever the replaced list's curve was, or the risk calculation
    // would evaluate A and B under another function.
    const TWeightListFunction function =
        NewWeightListFunction(lists["Function"].asString(), lists["FunctionFull"].asString());
    kept[QStringLiteral("Function")] = function.Function;
    // A reciprocal list without a descriptive text passes on an empty field, not an empty string.
    kept[QStringLiteral("FunctionFull")] =
        lists["FunctionFull"].isNull() && function.FunctionFull.isEmpty() ? QVariant() : QVariant(function.FunctionFull);
    const QString entry = MarkerShortName(marker, true);
    // Used twice: before the transaction to report a missing row as an outcome, and inside it
    // because the row may have gone in the meantime.
    auto locateEntry = [&] {
        return config.locate(QStringList{"Section", "Entry"}, QVariantList{QStringLiteral("ActWeightRegr"), entry},
                             kNoCase);
    };
    if (!locateEntry()) {
        r.outcome = TWeightApplyResult::ConfigMissing;
        return r;
    }
    // Any list of this analyte with the number counts, active or not.
    if (lists.locate(QStringList{"WeightRegrList", "Analyte"}, QVariantList{r.NewList, analyte}, kNoCase)) {
        r.outcome = TWeightApplyResult::Collision;
        return r;
    }
    platform::shell::PausePoint("weight-apply-read");
    try {
        dm.OssiraConnection.inTransaction([&] {
            if (!locateEntry())
                throw std::runtime_error("the configuration row ActWeightRegr / " + entry.toStdString() + " is gone");
            config.edit();
            config["IntValue"].setValue(r.NewList);
            config.post();
            lists.gotoBookmark(current);
            lists.edit();
            // The number is claimed under the lock of the list it replaces,
            // from that row as stored now (see ApplyMedianList).
            if (!lists["Actual"].asBoolean() || lists["WeightRegrList"].asInteger() + 1 != r.NewList)
                throw ListTaken{};
            // The old list is closed before the new one is appended, and both carry the same day
            // as End and Start.
            lists["Actual"].setValue(false);
            lists["End"].setValue(today);
            lists.post();
            lists.append();
            lists["Marker_ID"].setValue(marker);
            lists["Analyte"].setValue(analyte);
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                lists[it.key()].setValue(it.value());
            lists["WeightRegrList"].setValue(r.NewList);
            lists["Start"].setValue(today);
            lists["A"].setValue(fit.A);
            lists["B"].setValue(fit.B);
            lists["Actual"].setValue(true);
            lists.post();
            // Logged in the same transaction, so a rollback takes the entry with it and no change
            // is recorded that did not happen.
            if (logUser)
                LogChangesInTransaction(dm.OssiraConnection, {WeightChangeLine(now, *logUser, r)});
            platform::shell::PausePoint("weight-apply-commit");
        });
    } catch (...) {
        // The rollback undoes the rows in the database, but the tables may still be in edit or
        // insert state and hold the abandoned values. Each is cancelled and read again. An error
        // in this clean-up is swallowed, or it would replace the one that caused it.
        for (Dataset* d : std::initializer_list<Dataset*>{&lists, &config}) {
            try {
                if (d->state() != platform::db::DataSetState::Browse)
                    d->cancel();
                d->refresh();
            } catch (...) {
            }
        }
        // Thrown again to be sorted by type. A list taken by another workstation is an ordinary
        // outcome. The full disk is caught before the general case, which would reduce it to its
        // message text.
        try {
            throw;
        } catch (const ListTaken&) {
            r.outcome = TWeightApplyResult::Collision;
            return r;
        } catch (const platform::db::DiskFullError& full) {
            // A full disk is told as one.
            platform::db::rethrowUnder(QStringLiteral("apply the new weight regression"), full);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("apply the new weight regression: ") + e.what());
        }
    }
    // From here on the change is committed. The table is left on the new list, and the settings
    // and parameters are set to the same number and coefficients.
    lists.refresh();
    lists.locate(QStringList{"WeightRegrList", "Analyte"}, QVariantList{r.NewList, analyte}, kNoCase);
    setActiveWeightList(Settings, marker, r.NewList);
    TParamRec& p = Params[static_cast<size_t>(paramAnalyteOf(marker))][kind::WeightRegr];
    p.K1 = fit.A;
    p.K2 = fit.B;
    r.outcome = TWeightApplyResult::Applied;
    platform::shell::PausePoint("weight-apply-committed");
    // The new list is in force whatever happens here, so a failure to complete the log is reported
    // in LogError and the outcome stays Applied.
    if (logUser) {
        try {
            CompletePendingChangeLog(dm.OssiraConnection);
        } catch (const std::exception& e) {
            r.LogError = QString::fromLocal8Bit(e.what());
        }
    }
    return r;
}

// Needs a result whose AnalyteDisplay and NewList are filled in. For AFP and list 2 the line ends
// in "[Weight regression].[AFP] New list = 2".
QString WeightChangeLine(const QDateTime& when, const QString& user, const TWeightApplyResult& r) {
    return ChangeLogLine(when, user, QStringLiteral("Weight regression"), r.AnalyteDisplay,
                         QStringLiteral("New list = %1").arg(r.NewList));
}

} // namespace ossira5
