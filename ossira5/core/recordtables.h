#pragma once
// The calculated and lookup fields of the examination record tables
// (OsPatient, OsPatPreg, OsPatMark, OsPatScan, OsPatRisks, OsPatBirth,
// OspatMisc), defined once in a table and added to the record datasets before
// they open. The values of the calculated fields are computed by the datasets'
// calculated-field handlers; the small computations that need nothing but the
// record's own columns are here as plain functions for those handlers.
#include "db/table.h"

#include <QString>
#include <optional>
#include <span>

namespace ossira5 {

// The lookup tables the record's lookup fields read.
enum class RecordLookup {
    None,     // a calculated field
    Origin,   // OsOrigin
    GaMethod, // OsGamethod
    Refer,    // OsRefer
    YesNo,    // OsYesNo
    Nasal,    // OsNasal
    Tests,    // OsTests
};

// The open lookup datasets, one per lookup table. Every table whose record
// fields read a lookup table needs that dataset.
struct RecordLookupSets {
    platform::db::Dataset* origin = nullptr;
    platform::db::Dataset* gaMethod = nullptr;
    platform::db::Dataset* refer = nullptr;
    platform::db::Dataset* yesNo = nullptr;
    platform::db::Dataset* nasal = nullptr;
    platform::db::Dataset* tests = nullptr;

    platform::db::Dataset* get(RecordLookup which) const;
};

// One calculated or lookup field of a record table.
struct RecordFieldDef {
    const char* table; // the record table, as its schema names it
    const char* name;
    platform::db::FieldType type;
    int size; // width of a text field, 0 otherwise
    RecordLookup lookup = RecordLookup::None;
    const char* keyField = nullptr;     // lookup: the column of the record row
    const char* lookupKey = nullptr;    // lookup: the key column of the lookup table
    const char* lookupResult = nullptr; // lookup: the column shown
    const char* displayFormat = nullptr;
};

// Every calculated and lookup field of the seven record tables.
std::span<const RecordFieldDef> recordFieldDefs();

// The lookup table a RecordLookup stands for ("OsOrigin", ...); empty for None.
QString recordLookupTableName(RecordLookup which);

// Adds the calculated and lookup fields of `table` (identified by its table
// name) with their display formats. Throws DbError when the table is not a
// record table, is open, lacks a lookup dataset it needs, or already has one of
// the fields; nothing is added then.
void addRecordFields(platform::db::Table& table, const RecordLookupSets& lookups);

// A gestational age in whole days as weeks and days of the week: days div 7
// and days mod 7 (both truncate toward zero, so a negative count gives a
// negative week and day). No split (nullopt) for 0, which means "not known".
struct WeeksDays {
    int weeks = 0;
    int days = 0;
    bool operator==(const WeeksDays&) const = default;
};
std::optional<WeeksDays> splitGestationalDays(int days);

// The patient's display name _NameVorname: first name, a blank, last name,
// cut to the field's width.
QString nameVorname(const QString& firstName, const QString& lastName);

} // namespace ossira5
