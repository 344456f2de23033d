#pragma once
// Table definitions written as text, one table a file:
//
//   # comment
//   table OsPatient
//   Pat_ID       autoinc
//   LastName     char 40
//   Remark       memo
//   index PRIMARY unique Pat_ID
//   index IXNAME nocase LastName;FirstName
//   index UPLASTNAME upper LastName
//
// Column types: char <width>, memo, short, integer, autoinc, double, logical,
// date, timestamp, binary. Index options: unique, nocase, desc, upper (the keys
// of text fields are the upper-cased texts).
#include "db/tabledef.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace suite::database {

// Throws std::runtime_error naming the source and line of a fault.
std::vector<platform::db::TableDef> parseSchema(const QString& text, const QString& source);

// The tables of the default database (from the compiled-in schema files).
QStringList schemaTableNames();
// The definition of one of them, by name without regard to case; throws std::runtime_error when unknown.
platform::db::TableDef schemaTable(const QString& name);

} // namespace suite::database
