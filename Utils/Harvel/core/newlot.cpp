/*
 * Reads what a new lot can be filled from and saves the lot together with the closing of the
 * marker's open one. The reads for one marker share a helper that opens a query with the marker as
 * its parameter. The save checks the date, claims the marker, compares the date with the stored
 * lots and has a doubtful unit confirmed, all before anything is written. It then appends through
 * tbl_OsLots, whose events apply the lot rules, and closes the open lot by statement inside the
 * same transaction.
 */
#include "newlot.h"

#include "datamain.h"
#include "harvelglobals.h"
#include "lotrules.h"
#include "setup.h"

#include "core/tablepasswords.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/dialogs.h"

namespace harvel {

using namespace platform::db;
using platform::ui::Button;
using platform::ui::Dialogs;

namespace {

// The statement must name its marker parameter :m; the query comes back already open.
std::unique_ptr<Query> select(TDM& dm, const QString& sql, int markerId) {
    auto q = dm.NewQuery();
    q->setSql(sql);
    q->setParam(QStringLiteral("m"), markerId);
    TDM::AttachQueryHook(*q);
    q->open();
    return q;
}

// MAX over no rows still gives one row holding null, so callers test the date for validity and not
// the query for rows.
QDate firstDate(TDM& dm, const QString& sql, int markerId) {
    auto q = select(dm, sql, markerId);
    return q->isEmpty() ? QDate() : q->fields().front()->asDate();
}

} // namespace

LatestLot LatestLotOf(TDM& dm, int markerId) {
    auto q = select(dm, QStringLiteral("SELECT ID_Unit, ID_Instrument, LOTNumber FROM OsLots WHERE Marker_ID = :m ORDER BY StartDate"),
                    markerId);
    LatestLot latest;
    if (q->isEmpty())
        return latest;
    // The rows ascend by StartDate, so the last one is the latest lot.
    q->last();
    latest.idUnit = q->field("ID_Unit").value();
    latest.idInstrument = q->field("ID_Instrument").value();
    latest.lotNumber = q->field("LOTNumber").asString();
    return latest;
}

std::vector<MarkerUnit> UnitsOfMarker(TDM& dm, int markerId) {
    // The id handed out is ID_UnitOM, which SaveNewLot stores in the lot's ID_Unit; the ID_Unit of
    // this table only sets the order.
    auto q = select(dm, QStringLiteral("SELECT ID_UnitOM, Unit, conv FROM SDBUnits WHERE Marker_ID = :m ORDER BY ID_Unit"), markerId);
    std::vector<MarkerUnit> units;
    for (q->first(); !q->eof(); q->next())
        units.push_back({q->field("ID_UnitOM").asInteger(), q->field("Unit").asString(), q->field("conv").asFloat()});
    return units;
}

QStringList InstrumentNames(TDM& dm) {
    auto q = dm.NewQuery();
    q->setSql(QStringLiteral("SELECT Name FROM Analyzer ORDER BY Analyzer_ID"));
    TDM::AttachQueryHook(*q);
    q->open();
    QStringList names;
    for (q->first(); !q->eof(); q->next())
        names << q->field("Name").asString();
    return names;
}

SaveOutcome SaveNewLot(TDM& dm, const NewLot& lot) {
    const auto message = [](const char* key, const char* text) {
        Dialogs::message(Lang(QStringLiteral("Messages"), QLatin1String(key), QLatin1String(text)));
    };
    if (!lot.start.isValid()) {
        message("M34", "Please enter a valid date");
        return SaveOutcome::InvalidDate;
    }
    // The order of the marker's lots is checked and kept under its claim,
    // held until the transaction below has ended.
    std::optional<LotMarkerClaim> claim;
    // While this claim lives, the post below finds its marker already held by this workstation and
    // takes no second lock. The optional lets the claim outlive the try block, and every return
    // releases it.
    try {
        claim.emplace(dm, lot.markerId);
    } catch (const PostRefused&) {
        return SaveOutcome::Refused;
    }
    const QDate maxStart = firstDate(dm, QStringLiteral("SELECT MAX(StartDate) AS MaxStartDate FROM OsLots WHERE Marker_ID = :m"), lot.markerId);
    // An equal date is refused too: with a latest start of 10 March, the earliest accepted start
    // is 11 March.
    if (maxStart.isValid() && lot.start <= maxStart) {
        message("M12", "Startdate not in sorting order");
        return SaveOutcome::NotInOrder;
    }
    // MAX passes over null end dates, so an open lot does not block the new one here.
    const QDate maxEnd = firstDate(dm, QStringLiteral("SELECT MAX(EndDate) AS MaxEndDate FROM OsLots WHERE Marker_ID = :m"), lot.markerId);
    if (maxEnd.isValid() && lot.start <= maxEnd) {
        message("M3", "Startdate must be greater than the Enddate of the previous lot");
        return SaveOutcome::NotAfterPreviousEnd;
    }
    // Stays 0 when the unit is not among the marker's units; the median check is then skipped and
    // ID_Unit is stored as null.
    int idUnitOM = 0;
    for (const MarkerUnit& u : UnitsOfMarker(dm, lot.markerId))
        if (u.unit == lot.unit) {
            idUnitOM = u.idUnitOM;
            // The post event puts its own unit question only for edited rows, so an appended lot
            // is asked about here. Cancelling leaves the table untouched.
            if (!CheckUnitAgainstMedians(dm, lot.markerId, u.conv) &&
                Dialogs::question(Lang(QStringLiteral("MessageDialog"), QStringLiteral("M2"),
                                       QStringLiteral("Please check if your unit is correct")),
                                  {}, Button::Ok | Button::Cancel) != Button::Ok)
                return SaveOutcome::UnitCancelled;
            break;
        }
    Table& lots = dm.tbl_OsLots;
    try {
        dm.AdsConnection.inTransaction([&] {
            // Read before the append, because the new row has no end date either and would match
            // this condition.
            auto open = select(dm, QStringLiteral("SELECT ID_OsLot FROM OsLots WHERE Marker_ID = :m AND EndDate IS NULL"), lot.markerId);
            const QVariant openLot = open->isEmpty() ? QVariant() : open->field("ID_OsLot").value();
            open->close();
            if (!lots.active())
                lots.open();
            lots.append();
            lots.field("Marker").setValue(lot.marker);
            lots.field("Marker_ID").setValue(lot.markerId);
            lots.field("StartDate").setValue(lot.start);
            lots.field("LOTNumber").setValue(lot.lotNumber);
            // A listed instrument in its own spelling whatever the case typed;
            // any other name as typed, with the number of "Other".
            const int instrumentId = InstrumentIdOf(lot.instrument);
            lots.field("Instrument").setValue(instrumentId == kOtherInstrumentId ? lot.instrument.trimmed()
                                                                                 : InstrumentNameOf(instrumentId));
            lots.field("Unit").setValue(lot.unit);
            // Both ids are set after the texts, since the change events of Unit and Instrument
            // write these fields themselves and would otherwise overwrite them.
            lots.field("ID_Instrument").setValue(instrumentId);
            lots.field("ID_Unit").setValue(idUnitOM ? QVariant(idUnitOM) : QVariant());
            // A refusal by the lot rules leaves the transaction as PostRefused, so the open lot
            // below is not closed for a lot that was not stored.
            lots.post();
            if (openLot.isValid()) {
                auto close = dm.NewQuery();
                close->setSql(QStringLiteral("UPDATE OsLots SET EndDate = :d WHERE ID_OsLot = :id"));
                // A lot starting on 1 April closes the open one on 31 March. As the new start is
                // later than every stored start, this end cannot fall before the open lot's own
                // start.
                close->setParam(QStringLiteral("d"), lot.start.addDays(-1));
                close->setParam(QStringLiteral("id"), openLot);
                if (DbAlias.toUpper() == QLatin1String("OSSIRA5"))
                    ossira5::SetStatementPasswords(*close);
                close->execSql();
            }
        });
    } catch (const PostRefused&) {
        // A failed check has already cancelled the append and shown its message; this covers a row
        // still being edited.
        if (lots.state() != DataSetState::Browse)
            lots.cancel();
        return SaveOutcome::Refused;
    } catch (...) {
        if (lots.active() && lots.state() != DataSetState::Browse)
            lots.cancel();
        // The row the rolled-back transaction took with it is not shown.
        if (lots.active())
            lots.refresh();
        throw;
    }
    // The closing went past the table as a statement, so the grid shows the new end date only
    // after rereading.
    lots.refresh();
    return SaveOutcome::Saved;
}

} // namespace harvel
