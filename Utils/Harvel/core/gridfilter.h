#pragma once
// The filter row of the lot grid: each filterable column holds one condition,
// and the conditions of all columns together filter the lot tables.
#include <QString>
#include <array>

namespace harvel {

class TDM;

// What the user picked in a column's filter list.
enum class FilterPick { Value, Empty, NotEmpty, All, Clear };

// The filtered field and the slot of a grid column (the row indicator is
// column 0): 1 "Marker" 0, 2 "Unit" 1, 5 "LotNumber" 2, 6 "Instrument" 3;
// false for the other columns.
bool FilterSlotOfColumn(int gridColumn, QString& fieldName, int& slot);

// The condition of one pick: a value gives field = 'value' (quotes doubled),
// "(Empty)" field= NULL, "(Not empty)" field<> NULL; "(All)" and "(Clear
// filter)" none.
QString FilterCondition(const QString& fieldName, FilterPick pick, const QString& value = {});

// The filter text of the slots: one condition alone, several bracketed and
// joined by ") AND (" in slot order, none empty.
QString CombineFilterParts(const std::array<QString, 4>& parts);

// Stores the pick's condition in its slot of GridFilterParts and filters
// tbl_OsLots and tbl_Print_Lots by the combined text.
void BuildGridFilter(TDM& dm, const QString& fieldName, int slot, FilterPick pick, const QString& value = {});

} // namespace harvel
