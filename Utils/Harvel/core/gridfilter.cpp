/*
 * Turns the pick in one grid column into a condition, keeps it in the shared GridFilterParts and
 * applies all the kept conditions to both lot tables. A new pick replaces just its own slot, so
 * the other columns keep filtering.
 */
#include "gridfilter.h"

#include "datamain.h"
#include "harvelglobals.h"

#include "db/sqltext.h"
#include "db/table.h"

namespace harvel {

bool FilterSlotOfColumn(int gridColumn, QString& fieldName, int& slot) {
    switch (gridColumn) {
    case 1: fieldName = QStringLiteral("Marker"); slot = 0; return true;
    case 2: fieldName = QStringLiteral("Unit"); slot = 1; return true;
    case 5: fieldName = QStringLiteral("LotNumber"); slot = 2; return true;
    case 6: fieldName = QStringLiteral("Instrument"); slot = 3; return true;
    // fieldName and slot keep their former values here, so check the result before using them.
    default: return false;
    }
}

QString FilterCondition(const QString& fieldName, FilterPick pick, const QString& value) {
    switch (pick) {
    case FilterPick::Value: return fieldName + QStringLiteral(" = ") + platform::db::quoteSqlString(value);
    case FilterPick::Empty: return fieldName + QStringLiteral("= NULL");
    case FilterPick::NotEmpty: return fieldName + QStringLiteral("<> NULL");
    case FilterPick::All:
    case FilterPick::Clear: return {};
    }
    return {};
}

QString CombineFilterParts(const std::array<QString, 4>& parts) {
    QStringList used;
    for (const QString& p : parts)
        if (!p.isEmpty())
            used << p;
    if (used.size() <= 1)
        return used.isEmpty() ? QString() : used.front();
    // For example, "Marker = 'AFP'" and "Unit= NULL" give "(Marker = 'AFP') AND (Unit= NULL)".
    return QStringLiteral("(") + used.join(QStringLiteral(") AND (")) + QStringLiteral(")");
}

void BuildGridFilter(TDM& dm, const QString& fieldName, int slot, FilterPick pick, const QString& value) {
    if (slot < 0 || slot >= static_cast<int>(GridFilterParts.size()))
        return;
    GridFilterParts[static_cast<size_t>(slot)] = FilterCondition(fieldName, pick, value);
    const QString text = CombineFilterParts(GridFilterParts);
    for (platform::db::Table* t : {&dm.tbl_OsLots, &dm.tbl_Print_Lots}) {
        // Filtering is off while the text changes, and comes back on unless the last condition was
        // removed.
        t->setFiltered(false);
        t->setFilter(text);
        t->setFiltered(!text.isEmpty());
    }
}

} // namespace harvel
