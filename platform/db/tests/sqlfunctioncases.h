/*
 * Constant tables of SQL expressions with their expected results as text, plus a small table with
 * filters to run on it. A test loops over an array, runs each expression and compares the tagged
 * result string, so a new case is one more line and needs no new test code. The filter part
 * belongs together: the inserted rows, the column names, the expected ids and the resolver
 * describe the same table t, and a change to one row can change the ids of several filters.
 */
#pragma once
// The cases of the SQL functions of the common dialect, run on both engines:
// each gives the same result on the server unless it says otherwise.
#include <QString>
#include <cstddef>
#include <optional>

namespace dbtest {

// One expression and its result as tagged text. The tag makes the type part of the check: "int:12"
// and "text:12" are different results, so a function returning the right digits in the wrong type
// fails.
struct FunctionCase {
    const char* expression;
    const char* expected;               // "type:value", "null" or "error:message"
    // Null means that `expected` holds for the server too.
    const char* serverExpected = nullptr; // where the server's dialect differs
};

// The quarters are tested on both sides of a boundary: 31 March gives 1 and 1 April gives 2. The
// other cases fix which forms count as a date: a blank or a T before the time, and a time with or
// without seconds and milliseconds.
inline constexpr FunctionCase kDatePartCases[] = {
    {"YEAR('2024-02-29')", "int:2024"},
    {"MONTH('2024-02-29')", "int:2"},
    {"DAYOFMONTH('2024-02-29')", "int:29"},
    {"MONTH('2024-02-29 13:45:10.123')", "int:2"},
    {"DAYOFMONTH('2024-02-29T23:59:59.999')", "int:29"},
    {"YEAR('2024-02-29 13:45')", "int:2024"},
    {"YEAR('2024-02-29 13:45:10')", "int:2024"},
    {"QUARTER('2024-01-01')", "int:1"},
    {"QUARTER('2024-03-31')", "int:1"},
    {"QUARTER('2024-04-01')", "int:2"},
    {"QUARTER('2024-09-30')", "int:3"},
    {"QUARTER('2024-10-01 00:00:00.000')", "int:4"},
    {"QUARTER('2024-12-31')", "int:4"},
};

// Combined with every invalid argument below, so 5 functions and 12 arguments make 60 expressions.
// The arguments are SQL source, quotes included; 20240229 has none on purpose and arrives as a
// number, which is not a date either.
inline constexpr const char* kDatePartFunctions[] = {"YEAR", "MONTH", "DAYOFMONTH", "QUARTER", "WEEK"};
// Each gives NULL in every date part function.
inline constexpr const char* kInvalidDateArguments[] = {
    "NULL", "'2023-02-29'", "'2024-13-01'", "'2024-04-31'", "''", "'garbage'", "'2024-2-9'", "20240229",
    "'2024-02-29 25:00:00.000'", "'2024-02-29X10:00'", "'2024-02-29 10:00:00.1234'", "'2024-02-29 '"};

// Weeks change on Sunday and the first one may be short. With Sunday as 0 for the weekday of 1
// January, the number is (day of year + that weekday - 1) / 7 + 1 in whole numbers. 29 February
// 2024 is day 60 of a year beginning on Monday: 60 / 7 + 1 = 9. 31 December 2000 is day 366 after
// a Saturday start: 371 / 7 + 1 = 54.
inline constexpr FunctionCase kWeekCases[] = {
    {"WEEK('2023-01-01')", "int:1"},  // a Sunday
    {"WEEK('2023-01-07')", "int:1"},  // Saturday
    {"WEEK('2023-01-08')", "int:2"},  // Sunday
    {"WEEK('2022-01-01')", "int:1"},  // a Saturday: week 1 is one day long
    {"WEEK('2022-01-02')", "int:2"},
    {"WEEK('2022-12-31')", "int:53"},
    {"WEEK('2024-02-29 08:00:00.000')", "int:9"},
    {"WEEK('2024-12-31')", "int:53"},
    {"WEEK('2000-12-31')", "int:54"}, // leap year beginning on a Saturday
};

// The type name is quoted here because these expressions go to the engine untranslated. A value
// that can't be converted or doesn't fit gives NULL, but an unknown type name is an error even
// when the value is NULL. Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2.
inline constexpr FunctionCase kConvertCases[] = {
    {"CONVERT(42, 'SQL_CHAR')", "text:42"},
    {"CONVERT(-7, 'SQL_VARCHAR')", "text:-7"},
    {"CONVERT(2.5, 'SQL_CHAR')", "text:2.5"},
    {"CONVERT(0.1 + 0.2, 'SQL_CHAR')", "text:0.30000000000000004", "text:0.3"}, // the server adds exact decimals
    {"CONVERT(1000000.0, 'SQL_CHAR')", "text:1000000"},
    {"CONVERT(0.0001, 'SQL_CHAR')", "text:0.0001"},
    {"CONVERT(1e-8, 'SQL_CHAR')", "text:1e-08"},
    {"CONVERT('abc', 'SQL_CHAR')", "text:abc"},
    {"CONVERT(NULL, 'SQL_CHAR')", "null"},
    {"CONVERT(42, 'sql_char')", "text:42"},
    {"CONVERT('12', 'SQL_INTEGER')", "int:12"},
    {"CONVERT(' 7 ', 'SQL_INTEGER')", "int:7"},
    {"CONVERT(2.9, 'SQL_INTEGER')", "int:2"},
    {"CONVERT(-2.9, 'SQL_INTEGER')", "int:-2"},
    {"CONVERT('3.7', 'SQL_INTEGER')", "int:3"},
    {"CONVERT('abc', 'SQL_INTEGER')", "null"},
    {"CONVERT(1e30, 'SQL_INTEGER')", "null"},
    {"CONVERT(NULL, 'SQL_INTEGER')", "null"},
    {"CONVERT(3, 'SQL_DOUBLE')", "real:3"},
    {"CONVERT('2.5', 'SQL_DOUBLE')", "real:2.5"},
    {"CONVERT('1.25', 'SQL_NUMERIC')", "real:1.25"},
    {"CONVERT('x', 'SQL_DOUBLE')", "null"},
    {"CONVERT('2024-02-29 10:11:12.000', 'SQL_DATE')", "text:2024-02-29"},
    {"CONVERT('2024-02-29', 'SQL_DATE')", "text:2024-02-29"},
    {"CONVERT('2023-02-29', 'SQL_DATE')", "null"},
    {"CONVERT('2024-02-29', 'SQL_TIMESTAMP')", "text:2024-02-29 00:00:00.000"},
    {"CONVERT('2024-02-29T10:11', 'SQL_TIMESTAMP')", "text:2024-02-29 10:11:00.000"},
    {"CONVERT('2024-02-29 10:11:12.5', 'SQL_TIMESTAMP')", "text:2024-02-29 10:11:12.500"},
    {"CONVERT(1, 'SQL_BLOB')", "error:CONVERT: unknown type 'SQL_BLOB'"},
    {"CONVERT(NULL, 'CHAR')", "error:CONVERT: unknown type 'CHAR'"},
};

// SQLite's built-in functions map ASCII only, so the umlauts show that the layer's own are in use.
// The result can be longer than the input, as ß becomes SS. A range check off by one would show in
// the ASCII cases: subtracting 32 from ` (96) gives @ (64).
inline constexpr FunctionCase kCaseMappingCases[] = {
    {"UPPER('straße äöü é')", "text:STRASSE ÄÖÜ É"},
    {"LOWER('ÄÖÜ ÉÈ Abc')", "text:äöü éè abc"},
    {"UPPER(NULL)", "null"},
    {"LOWER(NULL)", "null"},
    {"UPPER(12)", "text:12"},
    // ASCII alone, with the characters next to the letters' ranges
    {"UPPER('o''Neil-Smith @az[`{ 9')", "text:O'NEIL-SMITH @AZ[`{ 9"},
    {"LOWER('O''NEIL-Smith @AZ[`{ 9')", "text:o'neil-smith @az[`{ 9"},
    {"UPPER('')", "text:"},
};

// The common dialect as written in the suite's queries.
inline constexpr FunctionCase kDialectCase = {
    "LTRIM(RTRIM(CONVERT(YEAR('2024-02-29'), SQL_CHAR))) || '.' || CONVERT(TRUE, SQL_CHAR) || CONVERT(false, sql_char)",
    "text:2024.10"};

// The table of the filter cases.
inline constexpr const char* kFilterTableRows[] = {
    "INSERT INTO t VALUES(1, NULL, 'Anna', 1, 1.5)",
    "INSERT INTO t VALUES(2, 40101, 'O''Brien', 0, 2.5)",
    "INSERT INTO t VALUES(3, 40102, NULL, 1, NULL)",
    "INSERT INTO t VALUES(4, 40101, 'anna', NULL, -1)",
};
// The id column is left out, so a filter can't name it; conditions on id come in through
// FilterCase::prefix.
inline constexpr const char* kFilterColumns[] = {"ZProtocol", "Name", "Available", "Value"};

struct FilterCase {
    const char* filter;
    // In ascending order, because the query sorts by id and the joined text is compared as a
    // whole.
    const char* ids; // comma-separated
    // Plain SQL put before the translated filter as it is, so it has to end with its own AND.
    const char* prefix = "";
};

// NULL in a filter tests for a missing value, but other comparisons follow SQL: ZProtocol<>40101
// finds row 3 and not row 1, whose value is NULL. The case with a prefix needs the translated OR
// in parentheses. Without them AND would bind first, and row 2 would come back through
// ZProtocol=40101, giving 1,2,4 instead of 1,4.
inline constexpr FilterCase kFilterCases[] = {
    {"ZProtocol=NULL", "1"},
    {"ZProtocol<>NULL", "2,3,4"},
    {"ZProtocol=NULL OR ZProtocol=40101", "1,2,4"},
    {"ZProtocol=NULL OR ZProtocol=40101", "1,4", "id <> 2 AND "},
    {"ZProtocol<>40101", "3"},
    {"Available=true", "1,3"},
    {"Available=FALSE", "2"},
    {"Name='O''Brien'", "2"},
    {"Name<>'Anna'", "2,4"},
    {"Value>=1.5 AND NOT Name=NULL", "1,2"},
    {"Value<0", "4"},
    {"Value=-1", "4"},
    {"(ZProtocol=40101 OR ZProtocol=NULL) AND Available<>NULL", "1,2"},
    {"NOT (ZProtocol=40101 OR ZProtocol=NULL)", "3"},
};

// The filter tests' column names, without regard to case.
inline std::optional<QString> resolveFilterColumn(const QString& field) {
    // The spelling of the list is returned, not that of the filter: "zprotocol" gives "ZProtocol".
    for (const char* column : kFilterColumns)
        if (field.compare(QLatin1StringView(column), Qt::CaseInsensitive) == 0)
            return QLatin1StringView(column).toString();
    return std::nullopt;
}

} // namespace dbtest
