/*
 * Reads and writes fields of a record row by name, moving the row from browse to edit state before
 * a write, and can detach its calculated-field handler for the length of a scope.
 */
#include "calc/windows/gadialog_fields.h"

#include "db/field.h"

namespace ossira5::gadialog {

using platform::db::Dataset;
using platform::db::DataSetState;

void EnsureEditing(Dataset& row) {
    if (row.state() == DataSetState::Browse)
        row.edit();
}

void SetField(Dataset& row, const char* name, const QVariant& value) {
    EnsureEditing(row);
    row[QLatin1String(name)].setValue(value);
}

void ClearFields(Dataset& row, std::initializer_list<const char*> names) {
    EnsureEditing(row);
    for (const char* name : names)
        row[QLatin1String(name)].clear();
}

qint32 IntOf(Dataset& row, const char* name) {
    return row[QLatin1String(name)].asInteger();
}

QString TextUnlessZero(Dataset& row, const char* name) {
    const platform::db::Field& f = row[QLatin1String(name)];
    if (f.isNull() || f.asFloat() == 0)
        return {};
    return QString::number(f.asFloat(), 'g', 15);
}

HeldCalcFields::HeldCalcFields(Dataset& row) : m_row(row), m_handler(std::move(row.onCalcFields)) {
    // Moving a handler out need not leave the source empty, so it is emptied explicitly. A handler
    // attached meanwhile is overwritten at the end.
    m_row.onCalcFields = nullptr;
}

HeldCalcFields::~HeldCalcFields() { m_row.onCalcFields = std::move(m_handler); }

} // namespace ossira5::gadialog
