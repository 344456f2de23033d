#pragma once
// The new-lot wizard's work without its window: what it offers for a marker
// (its latest lot, its units) and the save of a new lot, which closes the
// marker's open lot the day before the new one starts.
#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>

namespace harvel {

class TDM;

struct LatestLot {
    QVariant idUnit, idInstrument;
    QString lotNumber; // empty when the marker has no lot
};
// The marker's lot with the latest start date.
LatestLot LatestLotOf(TDM& dm, int markerId);

struct MarkerUnit {
    int idUnitOM = 0;
    QString unit;
    double conv = 1;
};
// The units of a marker in the unit table's order.
std::vector<MarkerUnit> UnitsOfMarker(TDM& dm, int markerId);

// The instruments (Name of every Analyzer row), in the table's order.
QStringList InstrumentNames(TDM& dm);

struct NewLot {
    int markerId = 0;
    QString marker;
    QDate start; // invalid: the date text did not read as a date
    QString lotNumber, instrument, unit;
};

enum class SaveOutcome { Saved, InvalidDate, NotInOrder, NotAfterPreviousEnd, UnitCancelled, Refused };

// Saves the lot: the date must be valid (M34), later than every start date
// (M12) and every end date (M3) of the marker's lots; a unit out of line with
// the recent medians is confirmed by the user (MessageDialog/M2). The new row
// passes the lot rules on its post; it and the closing of the open lot (end
// date the day before) are one transaction. Messages are shown here.
SaveOutcome SaveNewLot(TDM& dm, const NewLot& lot);

} // namespace harvel
