#pragma once
// The lot history of one marker without its window: its list, and the change
// of one cell or the deletion of rows, by statement on every lot row equal to
// the chosen one. These changes bypass the lot rules.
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
// Sets `column` to `value` in every lot row equal to `row`; the rows changed.
// Throws std::invalid_argument for a column that is not one of the history's.
qint64 UpdateLotCell(TDM& dm, const TDatensatz& row, const QString& column, const QVariant& value);
// Deletes every lot row equal to `row`; the rows deleted.
qint64 DeleteLotRows(TDM& dm, const TDatensatz& row);

} // namespace harvel
