#pragma once
// SQL functions of the common dialect for the local engine, registered on each
// connection. They read the layer's storage forms: a date is the text
// 'yyyy-MM-dd', a date-time 'yyyy-MM-dd HH:mm:ss.zzz' (a 'T' in place of the
// blank, and a time without milliseconds or seconds, are read as well).
//
//   YEAR(x), MONTH(x), DAYOFMONTH(x)  the parts of the date
//   QUARTER(x)                        1 to 4
//   WEEK(x)                           the week of the year: week 1 is the week
//                                     holding 1 January, a week begins on a
//                                     Sunday. This gives 1 to 53, and 54 for
//                                     31 December of a leap year that begins on
//                                     a Saturday (2000, 2028).
//     All five give NULL for NULL and for anything that is not a valid date or
//     date-time.
//   CONVERT(x, type)                  type is the text 'SQL_CHAR' or
//                                     'SQL_VARCHAR' (the text of x: integers
//                                     without decimals, reals in their shortest
//                                     exact form), 'SQL_INTEGER' (an integer; reals
//                                     are truncated), 'SQL_DOUBLE' or
//                                     'SQL_NUMERIC' (a real), 'SQL_DATE' (the date
//                                     text 'yyyy-MM-dd') or 'SQL_TIMESTAMP' (the
//                                     date-time text 'yyyy-MM-dd HH:mm:ss.zzz').
//                                     NULL stays NULL; a value that cannot be
//                                     converted gives NULL; an unknown type is an
//                                     SQL error.
//   UPPER(x), LOWER(x)                case mapping of the whole of Unicode, in
//                                     place of SQLite's ASCII-only built-ins.
#include <sqlcipher/sqlite3.h>

namespace platform::db {

// Throws DbError("register SQL functions", ErrEngine, ...) when the engine
// refuses a function.
void registerSqliteFunctions(sqlite3* db);

} // namespace platform::db
