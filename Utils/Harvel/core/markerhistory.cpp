/*
 * Lists, changes and deletes lot rows that the caller identifies by their visible values instead
 * of a key. RowValues takes those values from the current list row, and whereOf turns them into
 * the WHERE clause shared by the cell change and the deletion. The change resolves that clause to
 * keys and posts row after row through tbl_OsLots, so the events bound by BindLotRules run,
 * steered by the globals LotEditMarker and ScrollAllowed. The deletion is a single statement that
 * does not pass through that table.
 */
#include "markerhistory.h"

#include "datamain.h"
#include "harvelglobals.h"
#include "lotrules.h"

#include "db/query.h"
#include "db/table.h"
#include "ui/datetext.h"

#include <optional>

#include <stdexcept>

namespace harvel {

using namespace platform::db;

namespace {

// "col = :pN", or "col IS NULL" for an empty value, for each identifying column.
QString whereOf(const TDatensatz& row, QVariantList& values) {
    // The order here must match HistoryColumns, because the loop pairs value and column by index.
    const QVariant parts[] = {row.Marker_ID, row.Marker, row.StartDate, row.EndDate, row.LOTNumber, row.Instrument, row.Unit};
    QStringList conditions;
    const QStringList& columns = HistoryColumns();
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant& v = parts[i];
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty())) {
            conditions << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(columns[i]);
            // Marker_ID and the two dates keep only the null test; the comparison with an empty
            // text is for the text columns.
            if (i == 2 || i == 3 || i == 0)
                conditions.last() = columns[i] + QStringLiteral(" IS NULL");
        } else {
            // The number in the name is the column index, so names can have gaps: with only
            // EndDate empty they run w0, w1, w2, w4, w5, w6, while values holds six entries in
            // that order.
            conditions << QStringLiteral("%1 = :w%2").arg(columns[i]).arg(i);
            values << v;
        }
    }
    return conditions.join(QStringLiteral(" AND "));
}

} // namespace

const QStringList& HistoryColumns() {
    static const QStringList columns{"Marker_ID", "Marker", "StartDate", "EndDate", "LOTNumber", "Instrument", "Unit"};
    return columns;
}

std::unique_ptr<Query> MarkerHistoryQuery(TDM& dm, int markerId) {
    auto q = dm.NewQuery();
    q->setSql(QStringLiteral("SELECT Marker_ID, Marker, StartDate, EndDate, LotNumber, Instrument, Unit FROM OsLots "
                             "WHERE Marker_ID = :m ORDER BY StartDate"));
    q->setParam(QStringLiteral("m"), markerId);
    TDM::AttachQueryHook(*q);
    return q;
}

TDatensatz RowValues(Query& list) {
    const auto v = [&](const char* name) { return list.field(QLatin1String(name)).value(); };
    return {v("Marker_ID"), v("Marker"), v("StartDate"), v("EndDate"), v("LotNumber"), v("Instrument"), v("Unit")};
}

bool ValueOfEditText(const QString& column, const QString& text, QVariant& value) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
        value = QVariant();
        return true;
    }
    if (column.compare(QLatin1String("StartDate"), Qt::CaseInsensitive) == 0 ||
        column.compare(QLatin1String("EndDate"), Qt::CaseInsensitive) == 0) {
        // The picker's ISO text, or a date typed in the workstation's order.
        const QDate d = platform::ui::dateFromTypedText(t, platform::ui::workstationDateFormat());
        if (d.isValid())
            value = d;
        return d.isValid();
    }
    if (column.compare(QLatin1String("Marker_ID"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int id = t.toInt(&ok);
        // The value is written even when the number does not parse, so the caller must test the
        // result before using it; a failed date leaves value untouched.
        value = id;
        return ok;
    }
    value = t;
    return true;
}

TLotCellSave SaveLotCell(TDM& dm, const TDatensatz& row, const QString& column, const QVariant& value) {
    QString target;
    for (const QString& c : HistoryColumns())
        if (c.compare(column, Qt::CaseInsensitive) == 0)
            target = c;
    if (target.isEmpty())
        throw std::invalid_argument(("change a lot: no such column " + column).toStdString());
    QVariantList values;
    const QString where = whereOf(row, values);
    // The keys are collected before the first write, since changing an identifying column stops a
    // row from matching the clause.
    std::vector<QVariant> keys;
    {
        auto q = dm.NewQuery();
        q->setSql(QStringLiteral("SELECT ID_OsLot FROM OsLots WHERE %1 ORDER BY ID_OsLot").arg(where));
        // Names and values are paired by position, because the names may skip numbers.
        const QStringList names = q->paramNames();
        for (int i = 0; i < values.size(); ++i)
            q->setParam(names.at(i), values[i]);
        TDM::AttachQueryHook(*q);
        q->open();
        for (q->first(); !q->eof(); q->next())
            keys.push_back(q->field(QStringLiteral("ID_OsLot")).value());
    }
    Table& lots = dm.tbl_OsLots;
    if (!lots.active())
        lots.open();
    // The grid's table is moved to each row with its filter off, and put back afterwards.
    ScrollAllowed = true;
    const bool filtered = lots.filtered();
    const std::optional<Bookmark> at = lots.isEmpty() ? std::nullopt : std::optional<Bookmark>(lots.bookmark());
    // Runs after success and failure alike. A refused check leaves ScrollAllowed false, which
    // would make the scroll event throw on the way back to the bookmark, so it is set again first.
    const auto restore = [&] {
        ScrollAllowed = true;
        LotEditMarker = 0;
        if (lots.state() != DataSetState::Browse)
            lots.cancel();
        if (filtered != lots.filtered())
            lots.setFiltered(filtered);
        if (at && lots.bookmarkValid(*at))
            lots.gotoBookmark(*at);
    };
    TLotCellSave result;
    try {
        if (filtered)
            lots.setFiltered(false);
        // Selects the date checks of ValidateLotRecord: 1 tests the start against earlier lots, 2
        // tests the end against the neighbouring lots, and 0 skips the order checks but keeps
        // those for required fields and future dates.
        const int editMarker = target == QLatin1String("StartDate") ? 1 : target == QLatin1String("EndDate") ? 2 : 0;
        for (const QVariant& key : keys) {
            if (!lots.locate(QStringLiteral("ID_OsLot"), key))
                throw std::runtime_error("change a lot: the lot " + key.toString().toStdString() + " is gone");
            lots.edit();
            lots.field(target).setValue(value);
            // Set anew for each row, because the post events put it back to 0.
            LotEditMarker = editMarker;
            try {
                lots.post();
            } catch (const PostRefused&) {
                // If the second of three rows is refused, Changed is 1 and Refused is true. When
                // another workstation holds the marker's claim the row is still in edit here, and
                // restore cancels it.
                result.Refused = true;
                break;
            }
            ++result.Changed;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return result;
}

// Identical rows cannot be told apart by these values, so they are deleted together. The lot rules
// are not consulted.
qint64 DeleteLotRows(TDM& dm, const TDatensatz& row) {
    QVariantList values;
    const QString where = whereOf(row, values);
    return ExecuteOnMain(dm, QStringLiteral("DELETE FROM OsLots WHERE ") + where, values);
}

} // namespace harvel
