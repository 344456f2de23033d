#include "lotrules.h"

#include "datamain.h"
#include "harvelglobals.h"
#include "setup.h"

#include "db/query.h"
#include "db/table.h"
#include "ui/dialogs.h"

#include <cmath>
#include <memory>
#include <vector>

namespace harvel {

using namespace platform::db;
using platform::ui::Button;
using platform::ui::Dialogs;

namespace {

struct LotDates {
    QVariant id;
    QDate start, end;
};

std::vector<LotDates> lotsOf(TDM& dm, int markerId, const QString& order) {
    auto q = dm.NewQuery();
    q->setSql(QStringLiteral("SELECT ID_OsLot, StartDate, EndDate FROM OsLots WHERE Marker_ID = :m ORDER BY ") + order);
    q->setParam(QStringLiteral("m"), markerId);
    TDM::AttachQueryHook(*q);
    q->open();
    std::vector<LotDates> lots;
    for (q->first(); !q->eof(); q->next())
        lots.push_back({q->field("ID_OsLot").value(), q->field("StartDate").asDate(), q->field("EndDate").asDate()});
    return lots;
}

// The position of the edited lot among its marker's lots; -1 for a new lot.
int positionOf(const std::vector<LotDates>& lots, const QVariant& id) {
    if (id.isNull())
        return -1;
    for (size_t i = 0; i < lots.size(); ++i)
        if (lots[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int fail(int code, const char* key, const char* defaultText) {
    Dialogs::message(Lang(QStringLiteral("Messages"), QLatin1String(key), QString::fromUtf8(defaultText)));
    return code;
}

QString medianColumn(int markerId) {
    switch (markerId) {
    case 1: return QStringLiteral("AFPMedian");
    case 2: return QStringLiteral("HCGMedian");
    case 3: return QStringLiteral("UE3Median");
    case 4: return QStringLiteral("PAPPMedian");
    case 5:
    case 6: return QStringLiteral("FBMedian");
    case 7: return QStringLiteral("InhMedian");
    default: return {};
    }
}

void refuse(Table& lots, const QString& operation) {
    lots.cancel();
    ScrollAllowed = false;
    throw PostRefused(operation);
}

// The claim of a lot's save on its marker, held from the check of the dates
// to the end of the write (see LotClaimName).
using LotClaim = std::shared_ptr<std::unique_ptr<TableLock>>;

// The marker a LotMarkerClaim of this workstation holds (0: none).
int g_heldMarker = 0;

// The marker's claim; nothing when this workstation holds it already. Another
// workstation's claim shows the message and refuses `operation`.
std::unique_ptr<TableLock> claimMarker(TDM& dm, int markerId, const QString& operation) {
    if (markerId != 0 && markerId == g_heldMarker)
        return nullptr;
    try {
        return dm.AdsConnection.engine().lockTable(LotClaimName(markerId), true);
    } catch (const DbError& e) {
        if (e.code() != ErrLockFailed)
            throw;
        Dialogs::message(QStringLiteral("Another workstation is saving a lot of this marker at this moment. The lot "
                                        "was not saved: save it again in a moment."));
        throw PostRefused(operation);
    }
}

void beforePost(TDM& dm, const LotClaim& claim) {
    Table& lots = dm.tbl_OsLots;
    const QString op = QStringLiteral("post the lot");
    claim->reset();
    const QVariant markerId = lots.field("Marker_ID").value();
    // The lot typed stays, to be saved again, when another workstation holds the marker.
    *claim = claimMarker(dm, markerId.toInt(), op);
    if (ValidateLotRecord(dm) != 0) {
        claim->reset();
        refuse(lots, op);
    }
    const QString unit = lots.field("Unit").asString();
    dm.tbl_OsMarkers.locate(QStringLiteral("Marker_ID"), markerId);
    dm.tbl_Units.locate(QStringLiteral("Unit"), unit);
    if (lots.state() == DataSetState::Edit && unit != lots.field("Unit").oldValue().toString()) {
        if (dm.tbl_Units.locate(QStringList{"Marker_ID", "Unit"}, QVariantList{markerId, unit}) &&
            !CheckUnitAgainstMedians(dm, markerId.toInt(), dm.tbl_Units.field("conv").asFloat())) {
            const Button answer = Dialogs::question(
                Lang(QStringLiteral("MessageDialog"), QStringLiteral("M1"),
                     QStringLiteral("Unit not in line with your medians. Are you sure you want to save?")),
                {}, Button::Yes | Button::Cancel);
            if (answer != Button::Yes) {
                claim->reset();
                refuse(lots, op);
            }
        }
    }
    LotEditMarker = 0;
}

} // namespace

int ValidateLotRecord(TDM& dm, const QDate& today) {
    Table& lots = dm.tbl_OsLots;
    const QString marker = lots.field("Marker").asString().trimmed();
    const QString unit = lots.field("Unit").asString().trimmed();
    const QString instrument = lots.field("Instrument").asString().trimmed();
    const QDate start = lots.field("StartDate").asDate();
    const QDate end = lots.field("EndDate").asDate();
    const bool inserting = lots.state() == DataSetState::Insert;
    if (marker.isEmpty() || unit.isEmpty() || instrument.isEmpty() || instrument == QLatin1String("unknown") ||
        (!start.isValid() && !inserting))
        return fail(2, "M2", "Please enter marker, unit, instrument, start date");
    const int markerId = lots.field("Marker_ID").asInteger();
    const QVariant id = lots.findField(QStringLiteral("ID_OsLot")) ? lots.field("ID_OsLot").value() : QVariant();

    if (LotEditMarker == 1) {
        if (!end.isValid()) {
            // The latest end date of the marker's other lots.
            QDate latest;
            for (const LotDates& l : lotsOf(dm, markerId, QStringLiteral("EndDate")))
                if (l.id != id && l.end.isValid() && (!latest.isValid() || l.end > latest))
                    latest = l.end;
            if (latest.isValid() && start.isValid() && latest >= start)
                return fail(3, "M3", "Startdate must be > than start- and enddate of previous lot");
        } else {
            // A lot's own dates are checked whatever other lots its marker has.
            if (start.isValid() && end <= start)
                return fail(1, "M4", "Startdate needs to be < Enddate");
            const auto list = lotsOf(dm, markerId, QStringLiteral("EndDate"));
            if (list.size() > 1) {
                const int at = positionOf(list, id);
                if (at > 0 && list[at - 1].end.isValid() && start.isValid() && list[at - 1].end >= start)
                    return fail(3, "M3", "Startdate needs to be > Enddate of previous lot");
            }
        }
    } else if (LotEditMarker == 2 || LotEditMarker == 3) {
        const auto list = lotsOf(dm, markerId, QStringLiteral("StartDate"));
        const int at = positionOf(list, id);
        if (!end.isValid()) {
            for (const LotDates& l : list)
                if (l.id != id && !l.end.isValid())
                    return fail(6, "M6", "Only one Lot may have an empty EndDate");
        } else if (start.isValid() && end <= start) {
            return fail(1, "M7", "Startdate must not be > Enddate");
        }
        if (list.size() > 1 && at >= 0) {
            if (at > 0) {
                const LotDates& previous = list[at - 1];
                if (end.isValid() && previous.end.isValid() && previous.end >= end)
                    return fail(4, "M15", "Enddate must not be < Enddate of previous lot");
                if (LotEditMarker == 3 && previous.end.isValid() && start.isValid() && previous.end >= start)
                    return fail(3, "M3", "Startdate must be greater than the Enddate of the previous lot");
            }
            if (at + 1 < static_cast<int>(list.size())) {
                // An open lot must be its marker's latest.
                const LotDates& next = list[at + 1];
                if (!end.isValid() || (next.start.isValid() && next.start <= end))
                    return fail(5, "M9", "Enddate must be < then next startdate");
            }
        }
    }
    int result = 0;
    if (start.isValid() && start > today)
        result = fail(7, "M29", "Startdate must not be in the future");
    if (end.isValid() && end > today)
        result = fail(8, "M30", "Enddate must not be in the future");
    return result;
}

std::optional<int> ExpectedMedianExponent(int markerId) {
    // Inhibin A in ng/ml, the unit of the program's inhibin medians, limits
    // and report (0.17 ng/ml at 16 weeks), not pg/ml.
    static const int exponents[] = {1, 4, 0, 0, 1, 1, -1};
    if (markerId < 1 || markerId > 7)
        return std::nullopt;
    return exponents[markerId - 1];
}

bool UnitPlausible(int markerId, double averageMedian, double conv) {
    const auto expected = ExpectedMedianExponent(markerId);
    // A small average is compared like any other (inhibin A's medians are
    // below 1 ng/ml): only no positive median leaves nothing to compare.
    if (!expected || !(averageMedian > 0))
        return true;
    const double v = averageMedian * conv;
    if (!(v > 0))
        return false; // a factor that is not positive turns every median into nothing sensible
    // The exponent names the decade of the median in the standard unit: a
    // median within a factor of ten of that decade is plausible. Comparing the
    // rounded logarithm alone would question the right unit of a median in
    // the upper half of its decade (AFP 38 ng/ml at 16 weeks), while the
    // mistakes the check is for are factors of a thousand (ng/ml for pg/ml,
    // IU/ml for mIU/ml).
    const double exponent = std::log10(v);
    return exponent >= *expected - 1 && exponent < *expected + 2;
}

std::optional<double> AverageRecentMedian(TDM& dm, int markerId, const QDate& today) {
    const QString column = medianColumn(markerId);
    if (column.isEmpty())
        return std::nullopt;
    QString sql = QStringLiteral("SELECT AVG(M.%1) AS Median FROM OsPatMark M, OsPatPreg P "
                                 "WHERE M.PatPreg_ID = P.PatPreg_ID AND P.SampleDate > :since AND M.%1 > 0")
                      .arg(column);
    if (markerId == 5 || markerId == 6)
        sql += QStringLiteral(" AND M.FBTrimester = :trimester");
    auto q = dm.NewQuery();
    q->setSql(sql);
    // At most two whole months from the sample date to today.
    q->setParam(QStringLiteral("since"), today.addMonths(-3));
    if (markerId == 5 || markerId == 6)
        q->setParam(QStringLiteral("trimester"), markerId - 4);
    TDM::AttachQueryHook(*q);
    q->open();
    const QVariant average = q->isEmpty() ? QVariant() : q->fields().front()->value();
    if (average.isNull())
        return std::nullopt;
    return average.toDouble();
}

bool CheckUnitAgainstMedians(TDM& dm, int markerId, double conv, const QDate& today) {
    const auto average = AverageRecentMedian(dm, markerId, today);
    return !average || UnitPlausible(markerId, *average, conv);
}

bool CheckUnitAgainstMedians(TDM& dm) {
    return CheckUnitAgainstMedians(dm, dm.tbl_OsMarkers.field("Marker_ID").asInteger(), dm.tbl_Units.field("conv").asFloat());
}

QString LotClaimName(int markerId) { return QStringLiteral("OsLots marker %1").arg(markerId); }

LotMarkerClaim::LotMarkerClaim(TDM& dm, int markerId)
    : m_lock(claimMarker(dm, markerId, QStringLiteral("save the lot"))), m_previous(g_heldMarker) {
    g_heldMarker = markerId;
}

LotMarkerClaim::~LotMarkerClaim() { g_heldMarker = m_previous; }

void BindLotRules(TDM& dm) {
    for (Table* lots : {&dm.tbl_OsLots, &dm.tbl_Print_Lots}) {
        const LotClaim claim = std::make_shared<std::unique_ptr<TableLock>>();
        lots->beforePost = [&dm, claim](Dataset&) { beforePost(dm, claim); };
        lots->afterPost = [claim](Dataset&) {
            claim->reset();
            ExportAttempted = true;
            LotEditMarker = 0;
        };
        // A write that failed after the check gives the claim back with the edit.
        lots->afterCancel = [claim](Dataset&) { claim->reset(); };
        lots->beforeScroll = [](Dataset& ds) {
            if (!ScrollAllowed)
                throw PostRefused("move in " + ds.name());
        };
        lots->beforeOpen = [](Dataset&) { ScrollAllowed = true; };
    }
    // The unit and instrument ids follow the texts chosen in the grid.
    Table& lots = dm.tbl_OsLots;
    auto passwords = lots.afterOpen;
    lots.afterOpen = [passwords, &dm](Dataset& ds) {
        if (passwords)
            passwords(ds);
        if (Field* unit = ds.findField(QStringLiteral("Unit")))
            unit->onChange = [&ds](Field& f) {
                const int id = UnitOfMeasureId(f.asString().trimmed());
                ds.field(QStringLiteral("ID_Unit")).setValue(id ? QVariant(id) : QVariant());
            };
        if (Field* instrument = ds.findField(QStringLiteral("Instrument")))
            instrument->onChange = [&ds](Field& f) {
                ds.field(QStringLiteral("ID_Instrument")).setValue(InstrumentIdOf(f.asString()));
            };
    };
}

} // namespace harvel
