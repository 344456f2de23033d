#pragma once
// The lot history of one marker without its window: its list, the change of
// one cell of every lot row equal to the chosen one through the lot rules,
// and the deletion of those rows by statement.
#include <QString>
#include <QVariant>
#include <memory>

namespace platform::db {
class Query;
}

namespace harvel {

class TDM;

// The values of a lot row that identify it (TDatensatz); a null value is an empty cell.
struct TDatensatz {
    QVariant Marker_ID, Marker, StartDate, EndDate, LOTNumber, Instrument, Unit;
};

// The columns of the history, in the list's order.
const QStringList& HistoryColumns();
// The live list of the marker's lots.
std::unique_ptr<platform::db::Query> MarkerHistoryQuery(TDM& dm, int markerId);
// The identifying values of the current row of a history list.
TDatensatz RowValues(platform::db::Query& list);
// The value an edit text stands for in a column: an empty text or "NULL"
// (any case) is no value; the date columns read the text as a date (false:
// not a date).
bool ValueOfEditText(const QString& column, const QString& text, QVariant& value);
// Sets `column` to `value` in every lot row equal to `row`, each posted
// through the lot grid's table and so through the lot rules (the order of
// the marker's dates, the dates not in the future, the unit against the
// medians, the unit's and instrument's ids). The first row the rules refuse
// stops the change (the rules showed why) and keeps its stored values; the
// rows posted before it stay changed. The grid's table is left on the row it
// stood on, with its filter. Throws std::invalid_argument for a column that is
// not one of the history's.
struct TLotCellSave {
    qint64 Changed = 0;   // rows posted
    bool Refused = false; // a row refused by the rules
};
TLotCellSave SaveLotCell(TDM& dm, const TDatensatz& row, const QString& column, const QVariant& value);
// Deletes every lot row equal to `row`; the rows deleted.
qint64 DeleteLotRows(TDM& dm, const TDatensatz& row);

} // namespace harvel
