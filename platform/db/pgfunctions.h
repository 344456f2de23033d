#pragma once
// What the server engine creates in a database (in its current schema) when it
// first opens it: the SQL functions of the common dialect, with the results of
// the local engine's functions (sqlitefunctions.h), and the types the engine's
// tables use.
//
//   YEAR, MONTH, DAYOFMONTH, QUARTER, WEEK (x)  for a date, a timestamp, or the
//       stored text of one; NULL for NULL and for anything that is not a valid
//       date. WEEK: week 1 holds 1 January, a week begins on a Sunday.
//   convert_sql_char, _integer, _double, _date, _timestamp (x)  the targets of
//       CONVERT(x, SQL_...) (see pgsqltext.h), and convert(x, 'type') for a
//       type given as a value (text result; an unknown type is an error).
//   UPPER(x), LOWER(x)  case mapping of the whole of Unicode (ICU). They stand
//       before the server's own in the search path the engine sets.
//   logical             the domain of Boolean columns: smallint 0/1.
//   nocase              the collation of case-insensitive indexes and
//       comparisons: ICU, nondeterministic, case ignored, accents not.
//   layer_table_changes, layer_note_table_change()  the change count of each
//       table whose reads are kept across holds, and the statement trigger
//       function that counts its writes.
//   layer_value_counts, layer_value_counted  the counts of rows by stretches
//       of a column's values that the counted tables' triggers keep, and the
//       columns counted (see pgcounts.cpp).
#include <QString>

namespace platform::db {

// The script; it replaces older versions of the functions (CREATE OR REPLACE).
QString pgFunctionsScript();

// Set as the comment of parse_stored_datetime(text) by the script: the engine
// runs the script only when a database does not carry this version yet.
inline constexpr const char* kPgFunctionsVersion = "platform/db server functions 3";

} // namespace platform::db
