#pragma once
// The first-run set-up of the shared database: the unit table with its
// conversion factors, the reminder table, the export history, the key, ids
// and indexes of the lot table, the marker list flag and names, the
// instrument names, uniform texts in the existing lots, and the two
// configuration rows, the last of which marks the set-up as done.
//
// Every step looks first (table, column, index, row) and changes only what is
// missing or differs, each in one transaction: a set-up that failed halfway
// completes at the next start, and a second run changes nothing. The tables
// are changed where they are, under their password; nothing is decrypted.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace harvel {

class TDM;

// A unit row of SDBUnits.
struct UnitRow {
    int idUnit;
    int markerId;
    int idUnitOM; // the unit of measure: 1 ng/ml .. 11 pg/ml
    const char* unit;
    double conv;
};
// The 32 unit rows.
const std::vector<UnitRow>& UnitRows();
// The canonical spellings of the units of measure, by their id (1 to 11).
const QStringList& UnitsOfMeasure();
// The unit-of-measure id of a unit text as the set-up spells it (any case);
// 0 for another text.
int UnitOfMeasureId(const QString& unit);

// The shared database's instrument numbers, with these meanings whatever the
// rows of Analyzer are: 1 "KORVENTA 1", 2 "KORVENTA 1000", 3 "KORVENTA 2000",
// 4 "KORVENTA 2000 XPi", 6 "unknown"; every other instrument is 5 ("Other").
inline constexpr int kOtherInstrumentId = 5;
inline constexpr int kUnknownInstrumentId = 6;
const std::vector<std::pair<int, const char*>>& InstrumentIds();
// The number of an instrument's name (in any case; an empty name is unknown).
int InstrumentIdOf(const QString& instrument);
// The name of a number; empty for a number that is none of them.
QString InstrumentNameOf(int id);

// True when OsConfig holds the row SDB / Harvel2.
bool SetupDone(TDM& dm);
// Runs every set-up step, then writes the configuration rows. Errors of the
// database leave it (naming the step); what is done stays done.
void RunSetup(TDM& dm);
// For tests: called with each step's name before it runs; a throw stops the set-up there.
extern std::function<void(const QString& step)> SetupStepHook;

// The check of every activation: the set-up when it is not done yet, then
// the lot tables are opened; `setTitle` gives the lot grid's column titles 0
// to 5 (section ColumnTitles of the language file).
void InstallReminderDatabase(TDM& dm, const std::function<void(int column, const QString& title)>& setTitle);

} // namespace harvel
