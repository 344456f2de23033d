#pragma once
// Small field operations of the gestational-age dialog on the record rows.
#include "db/dataset.h"

#include <QString>
#include <QVariant>
#include <initializer_list>

namespace ossira5::gadialog {

// Puts the row into edit state when it is in browse state (a row in edit or
// insert state stays there).
void EnsureEditing(platform::db::Dataset& row);
// Sets a field (data or calculated) of the row, putting it into edit state first.
void SetField(platform::db::Dataset& row, const char* name, const QVariant& value);
// Clears (nulls) the fields.
void ClearFields(platform::db::Dataset& row, std::initializer_list<const char*> names);
// The field's value as a whole number, 0 when it is empty.
qint32 IntOf(platform::db::Dataset& row, const char* name);
// The field's value as an edit of the dialog shows it: empty for 0 (or an
// empty field).
QString TextUnlessZero(platform::db::Dataset& row, const char* name);

// Holds the row's calculated-field handler back for its lifetime and attaches
// the one it found again at the end.
class HeldCalcFields {
public:
    explicit HeldCalcFields(platform::db::Dataset& row);
    ~HeldCalcFields();
    HeldCalcFields(const HeldCalcFields&) = delete;
    HeldCalcFields& operator=(const HeldCalcFields&) = delete;

private:
    platform::db::Dataset& m_row;
    platform::db::Dataset::Event m_handler;
};

} // namespace ossira5::gadialog
